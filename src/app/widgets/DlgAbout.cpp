/*
 * Builds the about dialog once, at a fixed size: a white banner with a drawn logo, then the
 * program's name, version, date and description from the identity constants, and the maker's
 * contact data from the Branding table. TiHyperLink is a QLabel that turns red while the left
 * button is held. It opens its target through ShellOpen only when that button is released inside
 * it. ShowCentred centres the dialog on its owner and runs it modally, and hiding it puts focus
 * back on OK.
 */
#include "app/widgets/DlgAbout.h"
#include "platform/widgets/HouseLook.h"

#include "platform/AppIdentity.h"
#include "app/Branding.h"
#include "app/widgets/FrameLogo.h"
#include "platform/widgets/ShellOpen.h"
#include "platform/widgets/ControlHint.h"
#include "platform/widgets/WindowPlace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

// Blue at rest and red while the left button is held down; Paint switches between them.
const QColor TiHyperLink::LinkColour(0, 0, 238);
const QColor TiHyperLink::PressedColour(238, 0, 0);

namespace {
// Every text of the dialog uses FormFont at size 13; captions pass bold.
QFont AboutFont(bool bold = false)
{
    return FormFont(bold, 13);
}

// Creates a label owned by parent, so it is deleted with the dialog. It sits at a fixed height of
// 17 with the given x, y and width, and the object name lets it be found by name. Captions discard
// the returned pointer.
QLabel* Text(QWidget* parent, const char* name, const QString& text, int x, int y, int w, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(AboutFont(bold));
    label->setGeometry(x, y, w, 17);
    return label;
}
} // namespace

TiHyperLink::TiHyperLink(QWidget* parent)
    : QLabel(parent)
{
    QFont f = AboutFont();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    Paint(LinkColour);
}

// The caption shown and the target opened may differ: the e-mail link shows the address but opens
// it behind mailto:.
void TiHyperLink::SetLink(const QString& caption, const QString& target)
{
    setText(caption);
    FTarget = target;
    // The hint shows the target and has no long part.
    SetControlHint(this, target + QLatin1Char('|'));
}

// QLabel draws its text in the palette's WindowText colour, so changing that role recolours the
// caption.
void TiHyperLink::Paint(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void TiHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FPressed = true;
        Paint(PressedColour);
    }
    QLabel::mousePressEvent(event);
}

// A click needs a left press on this label and a left release inside its rectangle; releasing
// after dragging out cancels it. Every release clears the pressed state and restores the link
// colour.
void TiHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    Paint(LinkColour);
    QLabel::mouseReleaseEvent(event);
    // A target the desktop cannot open does nothing visible.
    if (click && !FTarget.isEmpty())
        ShellOpen(FTarget);
}

TdlgAboutZotrano::TdlgAboutZotrano(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("dlgAboutZotrano"));
    setFont(AboutFont());
    setFixedSize(ClientWidth, ClientHeight);
    FormCreate();
}

// The three bars share a bottom edge at y 44 (12+32, 22+22, 32+12) and shrink from left to right.
// The name box starts at x 50, right of the last bar, and the motto box overlaps the name box's
// lower 4 pixels.
QPixmap TdlgAboutZotrano::DrawLogo()
{
    // A plain drawn mark and the maker's name until the maker supplies a logo.
    QPixmap image(LogoWidth, LogoHeight);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TLogoLayout layout;
    layout.Smooth = true;
    layout.Bars[0] = QRect(8, 12, 8, 32);
    layout.Bars[1] = QRect(20, 22, 8, 22);
    layout.Bars[2] = QRect(32, 32, 8, 12);
    layout.NamePixels = 30;
    layout.NameBox = QRect(50, 4, 186, 36);
    layout.MottoPixels = 11;
    layout.MottoBox = QRect(52, 36, 186, 14);
    layout.MottoColour = QColor(90, 90, 90);
    layout.Motto = QStringLiteral("1-Wire / Modbus");
    PaintMakerLogo(painter, layout);
    return image;
}

void TdlgAboutZotrano::FormCreate()
{
    setWindowTitle(QStringLiteral("About %1").arg(QString::fromLatin1(AppIdentificators::ApplicationName)));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, ClientWidth, 77);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    Img_Logo = new QLabel(Panel1);
    Img_Logo->setObjectName(QStringLiteral("Img_Logo"));
    Img_Logo->setAlignment(Qt::AlignCenter);
    Img_Logo->setGeometry(0, 0, ClientWidth, 77);
    CompressedImageList1 << DrawLogo();
    Img_Logo->setPixmap(CompressedImageList1.first());

    const int capX = 20;
    const int valX = 130;
    // Values start at x 130 and stop 16 short of the right edge.
    const int valW = ClientWidth - valX - 16;
    int y = 86;
    Text(this, "Lb_CapApp", QStringLiteral("Application:"), capX, y, 105, true);
    Lb_AppName = Text(this, "Lb_AppName", QString::fromLatin1(AppIdentificators::ApplicationName), valX, y, valW);
    y += 19;
    Text(this, "Lb_CapVer", QStringLiteral("Version:"), capX, y, 105, true);
    Lb_AppVer = Text(this, "Lb_AppVer", QString::fromLatin1(AppIdentificators::ApplicationVersion), valX, y, valW);
    y += 19;
    Text(this, "Lb_DateCap", QStringLiteral("Release date:"), capX, y, 105, true);
    Lb_Date = Text(this, "Lb_Date", QString::fromLatin1(AppIdentificators::ReleaseDate), valX, y, valW);
    y += 22;
    Lb_AppDescription = Text(this, "Lb_AppDescription", QString::fromLatin1(AppIdentificators::ApplicationDescription),
        capX, y, ClientWidth - 2 * capX);
    Lb_AppDescription->setWordWrap(true);
    Lb_AppDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lb_AppDescription->setFixedHeight(3 * 15);
    y += 3 * 15 + 4;

    Text(this, "Lb_CapContact", QStringLiteral("Contact:"), capX, y, 105, true);
    y += 19;
    Lb_CompanyName = Text(this, "Lb_CompanyName", QString::fromLatin1(Branding::CompanyName), capX, y, 320);
    y += 16;
    Lb_AddrStreet = Text(this, "Lb_AddrStreet", QString::fromLatin1(Branding::Street), capX, y, 320);
    y += 16;
    Lb_AddrCity = Text(this, "Lb_AddrCity", QString::fromLatin1(Branding::PostalCodeAndCity), capX, y, 320);
    y += 16;
    Lb_AddrState = Text(this, "Lb_AddrState", QString::fromLatin1(Branding::Country), capX, y, 320);
    y += 20;
    Text(this, "Lb_CapPhone", QStringLiteral("Phone:"), capX, y, 60);
    Lb_Phone = Text(this, "Lb_Phone", QString::fromLatin1(Branding::Phone), capX + 60, y, 250);
    y += 18;
    Text(this, "Lb_CapMail", QStringLiteral("E-mail:"), capX, y, 60);
    iHyperLink1 = new TiHyperLink(this);
    iHyperLink1->setObjectName(QStringLiteral("iHyperLink1"));
    iHyperLink1->setGeometry(capX + 60, y, 250, 17);
    const QString mail = QString::fromLatin1(Branding::Email);
    iHyperLink1->SetLink(mail, QStringLiteral("mailto:") + mail);
    y += 18;
    Text(this, "Lb_CapWeb", QStringLiteral("Web:"), capX, y, 60);
    iHyperLink2 = new TiHyperLink(this);
    iHyperLink2->setObjectName(QStringLiteral("iHyperLink2"));
    iHyperLink2->setGeometry(capX + 60, y, 250, 17);
    const QString web = QString::fromLatin1(Branding::Web);
    iHyperLink2->SetLink(web, web + QStringLiteral("/?userLang=en"));
    y += 22;
    Lb_Copyright = Text(this, "Lb_Copyright",
        QStringLiteral("Copyright \u00A9 %1 %2")
            .arg(QString::fromLatin1(Branding::CopyrightYears), QString::fromLatin1(Branding::CopyrightHolder)),
        capX, y, ClientWidth - 2 * capX);

    SevBtn_OK = new QPushButton(QStringLiteral("OK"), this);
    SevBtn_OK->setObjectName(QStringLiteral("SevBtn_OK"));
    SevBtn_OK->setDefault(true);
    // OK is 90 by 25, centred across the width and 12 above the bottom edge.
    SevBtn_OK->setGeometry((ClientWidth - 90) / 2, ClientHeight - 25 - 12, 90, 25);
    connect(SevBtn_OK, &QPushButton::clicked, this, &QDialog::accept);
}

// Centres only when the dialog has an owner widget, then runs it modally and returns exec's
// result.
int TdlgAboutZotrano::ShowCentred()
{
    if (QWidget* owner = parentWidget())
        CentreOnOwner(this, owner);
    return exec();
}

void TdlgAboutZotrano::hideEvent(QHideEvent* event)
{
    // The next opening starts with the default button, not the last focused control.
    SevBtn_OK->setFocus();
    QDialog::hideEvent(event);
}
