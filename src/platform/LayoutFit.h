#pragma once
// How large a window drawn with a fixed layout is shown on a screen: as drawn where it
// fits the work area, otherwise shrunk as a whole, positions, sizes and fonts alike, to
// the largest size that fits. Scaling up is left to the system's own display scale.

#include <QMargins>
#include <QRect>
#include <QSize>

// Below this many device pixels per pixel of the layout its 11-pixel texts would be
// drawn less than 8 device pixels high: too small to read.
constexpr double MinimumLegibleScale = 0.75;

struct TLayoutFit
{
    // The factor on the layout's lengths: 1 where the layout fits as drawn, otherwise
    // the largest factor with which it fits.
    double Scale = 1.0;
    // Even shrunk to fit, the layout would be too small to read on this screen.
    bool TooSmall = false;
};

// layout: the part drawn to scale; around: what the window adds around it that is not
// scaled (frame, caption, menu bar), as margins; devicePixelRatio: of the screen.
TLayoutFit FitLayout(const QRect& workArea, const QSize& layout, const QMargins& around, double devicePixelRatio);

// One length of the layout at the given scale.
int ScaledLength(int length, double scale);
