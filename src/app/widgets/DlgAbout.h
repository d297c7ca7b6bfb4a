#pragma once
// The about dialog: the application's identity and the maker's contact data, with the
// e-mail and web addresses as links the desktop opens.

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPixmap>

class QPushButton;

// A label shown as a link: underlined blue text, red while pressed, the hand cursor;
// a click asks the desktop to open its target.
class TiHyperLink : public QLabel
{
    Q_OBJECT
public:
    explicit TiHyperLink(QWidget* parent = nullptr);

    void SetLink(const QString& caption, const QString& target);
    QString Target() const { return FTarget; }
    bool Pressed() const { return FPressed; }

    static const QColor LinkColour;
    static const QColor PressedColour;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Paint(const QColor& colour);

    QString FTarget;
    bool FPressed = false;
};

class TdlgAboutZotrano : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 364;
    static constexpr int ClientHeight = 422;
    static constexpr int LogoWidth = 240;
    static constexpr int LogoHeight = 53;

    explicit TdlgAboutZotrano(QWidget* owner = nullptr);

    // Centres the dialog on its owner and shows it modally.
    int ShowCentred();

    QList<QPixmap> CompressedImageList1;
    QWidget* Panel1 = nullptr;
    QLabel* Img_Logo = nullptr;
    QLabel* Lb_AppName = nullptr;
    QLabel* Lb_AppVer = nullptr;
    QLabel* Lb_Date = nullptr;
    QLabel* Lb_AppDescription = nullptr;
    QLabel* Lb_CompanyName = nullptr;
    QLabel* Lb_AddrStreet = nullptr;
    QLabel* Lb_AddrCity = nullptr;
    QLabel* Lb_AddrState = nullptr;
    QLabel* Lb_Phone = nullptr;
    TiHyperLink* iHyperLink1 = nullptr;
    TiHyperLink* iHyperLink2 = nullptr;
    QLabel* Lb_Copyright = nullptr;
    QPushButton* SevBtn_OK = nullptr;

    static QPixmap DrawLogo();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
};
