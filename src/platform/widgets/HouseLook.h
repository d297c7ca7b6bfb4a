#pragma once
// The face and colours every window of the program is drawn with.

#include "platform/SystemColours.h"

#include <QColor>
#include <QFont>

inline QColor ToColor(const TRgb& rgb)
{
    return QColor(rgb.R, rgb.G, rgb.B);
}

// The layout was drawn for an 8-point system font, 11 pixels high; Liberation Sans
// stands in for Arial where Arial is not installed.
inline QFont FormFont(bool bold = false, int pixelSize = 11)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
