#include "platform/WindowPlacement.h"

TWindowPlacement PlaceMainWindow(const QRect& workArea, const QSize& windowSize)
{
    TWindowPlacement p;
    if (workArea.height() > windowSize.height() && workArea.width() > windowSize.width()) {
        const int top = workArea.top() + (workArea.height() - windowSize.height()) / 2;
        const int left = workArea.left() + (workArea.width() - windowSize.width()) / 2;
        p.Frame = QRect(QPoint(left, top), windowSize);
    } else {
        p.Maximized = true;
        p.Frame = workArea;
    }
    return p;
}
