#pragma once
// Where the main window opens: centred in the work area when it fits, otherwise
// maximized and sizeable so that a small screen still shows all of it.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

struct TWindowPlacement
{
    bool Maximized = false;
    QRect Frame; // the outer rectangle when not maximized
};

// windowSize is the outer size, frame and caption included.
TWindowPlacement PlaceMainWindow(const QRect& workArea, const QSize& windowSize);

// Every other window the program opens lies wholly on a screen's available area. The
// rectangles below are outer ones (frame and caption included), in the desktop's
// coordinates.

// Moves a window into area, shrinking it first where it is larger than the area.
QRect FitIntoArea(const QRect& frame, const QRect& area);

// Where a window opens that remembers its place. On the screen that holds the larger part
// of the remembered rectangle, fitted into that screen's available area. When nothing is
// remembered (an invalid rectangle), or no screen shows any of it (its screen is gone),
// the window takes the remembered size, or else the default's, centred where the default
// is centred, fitted into fallbackArea (the main window's screen).
QRect PlaceRememberedWindow(
    const QRect& remembered, const QList<QRect>& availableAreas, const QRect& byDefault, const QRect& fallbackArea);

// The size and place of a window kept in the settings store for the next start: the
// position of its outer corner and the size of its inside, as the window reports them.
std::optional<QRect> ReadWindowPlace(const QString& window);
void WriteWindowPlace(const QString& window, const QRect& place);
