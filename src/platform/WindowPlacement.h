#pragma once
// Where the main window opens: centred in the work area when it fits, otherwise
// maximized and sizeable so that a small screen still shows all of it.

#include <QRect>
#include <QSize>

struct TWindowPlacement
{
    bool Maximized = false;
    QRect Frame; // the outer rectangle when not maximized
};

// windowSize is the outer size, frame and caption included.
TWindowPlacement PlaceMainWindow(const QRect& workArea, const QSize& windowSize);
