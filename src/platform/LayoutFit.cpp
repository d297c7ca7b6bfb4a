#include "platform/LayoutFit.h"

#include <QtGlobal>
#include <algorithm>

TLayoutFit FitLayout(const QRect& workArea, const QSize& layout, const QMargins& around, double devicePixelRatio)
{
    TLayoutFit fit;
    const int roomWidth = workArea.width() - around.left() - around.right();
    const int roomHeight = workArea.height() - around.top() - around.bottom();
    // The window must be smaller than the work area, as a centred window is placed.
    if (roomWidth > layout.width() && roomHeight > layout.height())
        return fit;
    if (layout.isEmpty() || roomWidth <= 1 || roomHeight <= 1) {
        fit.Scale = 0.0;
        fit.TooSmall = true;
        return fit;
    }
    // One pixel is kept free, and one more for the rounding of the parts' edges.
    fit.Scale = std::min(double(roomWidth - 2) / layout.width(), double(roomHeight - 2) / layout.height());
    fit.Scale = std::clamp(fit.Scale, 0.0, 1.0);
    fit.TooSmall = fit.Scale * devicePixelRatio < MinimumLegibleScale;
    return fit;
}

int ScaledLength(int length, double scale)
{
    return qRound(length * scale);
}
