/*
 * Draws the maker's logo into a pixmap and shows it on a white frame. DrawDefaultLogo fills a 137
 * x 59 picture with the grey background and hands PaintMakerLogo a layout of three bars, the name
 * and the motto. The constructor keeps that picture as image 0 of ImageList_Logo, then masks out
 * the grey so the white panel shows around the drawing.
 */
#include "app/widgets/FrameLogo.h"

#include <QBitmap>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const QColor LogoBackground(212, 208, 200);
const QColor LogoBlue(0, 102, 204);
} // namespace

TFrame_Logo::TFrame_Logo(QWidget* parent)
    : QFrame(parent)
    , Image_LOGO(new QLabel(this))
{
    setObjectName(QStringLiteral("Frame_Logo"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    Image_LOGO->setObjectName(QStringLiteral("Image_LOGO"));
    Image_LOGO->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image_LOGO);

    ImageList_Logo << DrawDefaultLogo();
    // The list's background colour marks what the panel shows through.
    QPixmap picture = ImageList_Logo.first();
    // Only pixels of exactly LogoBackground become transparent. This layout leaves Smooth false,
    // so shape and text edges are not blended with the grey and no grey fringe is left around
    // them.
    picture.setMask(picture.createMaskFromColor(LogoBackground, Qt::MaskInColor));
    Image_LOGO->setPixmap(picture);
}

QPixmap TFrame_Logo::DrawDefaultLogo()
{
    QPixmap image(ImageWidth, ImageHeight);
    image.fill(LogoBackground);
    QPainter painter(&image);
    TLogoLayout layout;
    // The bars rise from left to right and all end at y = 40 (10 + 30, 18 + 22, 26 + 14), so they
    // share one baseline.
    layout.Bars[0] = QRect(6, 10, 6, 30);
    layout.Bars[1] = QRect(15, 18, 6, 22);
    layout.Bars[2] = QRect(24, 26, 6, 14);
    layout.NamePixels = 19;
    layout.NameBox = QRect(34, 12, 101, 28);
    layout.MottoPixels = 10;
    layout.MottoBox = QRect(6, 42, 129, 14);
    layout.MottoColour = QColor(64, 64, 64);
    layout.Motto = QStringLiteral("1-Wire / Modbus RTU");
    PaintMakerLogo(painter, layout);
    return image;
}

void PaintMakerLogo(QPainter& painter, const TLogoLayout& layout)
{
    painter.setRenderHint(QPainter::Antialiasing, layout.Smooth);
    // Text antialiasing is a hint separate from Antialiasing, so for hard edges it has to be
    // switched off on its own.
    if (!layout.Smooth)
        painter.setRenderHint(QPainter::TextAntialiasing, false);
    // With no pen, each bar fills exactly its rectangle and gets no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(LogoBlue);
    for (const QRect& bar : layout.Bars)
        painter.drawRect(bar);

    QFont name(QStringLiteral("Arial"));
    name.setPixelSize(layout.NamePixels);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(LogoBlue);
    painter.drawText(layout.NameBox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZOTRANO"));

    QFont motto(QStringLiteral("Arial"));
    motto.setPixelSize(layout.MottoPixels);
    painter.setFont(motto);
    painter.setPen(layout.MottoColour);
    painter.drawText(layout.MottoBox, Qt::AlignLeft | Qt::AlignVCenter, layout.Motto);
}
