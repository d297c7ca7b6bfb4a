#pragma once
// The maker's logo on a white panel; the main window shows one at its bottom-left corner.

#include <QFrame>
#include <QList>
#include <QPixmap>

class QLabel;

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
