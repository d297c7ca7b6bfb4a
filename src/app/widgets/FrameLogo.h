#pragma once
// The maker's logo on a white panel; the main window shows one at its bottom-left corner.

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>

class QLabel;
class QPainter;

// Where the maker's mark (three bars), name and motto go in one picture of the logo; the
// main window's corner and the about dialog draw it at their own sizes.
struct TLogoLayout
{
    QRect Bars[3];
    int NamePixels = 0;
    QRect NameBox;
    int MottoPixels = 0;
    QRect MottoBox;
    QColor MottoColour;
    QString Motto;
    bool Smooth = false; // antialiased shapes; otherwise shapes and text drawn hard-edged
};
void PaintMakerLogo(QPainter& painter, const TLogoLayout& layout);

class TFrame_Logo : public QFrame
{
    Q_OBJECT
public:
    static constexpr int ImageWidth = 137;
    static constexpr int ImageHeight = 59;

    explicit TFrame_Logo(QWidget* parent = nullptr);

    // Images of the frame, 137 x 59 on the background RGB (212, 208, 200), which the
    // picture shows transparent. Image 0 is the picture.
    QList<QPixmap> ImageList_Logo;
    QLabel* Image_LOGO;

    static QPixmap DrawDefaultLogo();
};
