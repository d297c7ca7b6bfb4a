/*
 * Decides where windows open and keeps their rectangles in the settings store between starts.
 * PlaceRememberedWindow sends a remembered rectangle to the available area that shows most of it,
 * or else centres it on the default inside the fallback area, and FitIntoArea clamps the result
 * either way. The store holds four integers per window under the "Windows" key, named by the
 * window plus Left, Top, Width and Height.
 */
#include "platform/WindowPlacement.h"

#include "platform/Settings.h"

#include <algorithm>
#include <memory>

TWindowPlacement PlaceMainWindow(const QRect& workArea, const QSize& windowSize)
{
    TWindowPlacement p;
    // Strictly larger, so a window exactly as wide or as tall as the area is maximized. Example:
    // area 0,0 1920x1040 and window 800x600 give top 220 and left 560.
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

QRect FitIntoArea(const QRect& frame, const QRect& area)
{
    if (!area.isValid())
        return frame;
    QRect r(frame.topLeft(), frame.size().boundedTo(area.size()));
    // right() is the last pixel inside the area, hence the +1. An area 1920 wide starting at 0 and
    // a window 800 wide keep left within 0..1120. Bounding the size first keeps the upper limit
    // from falling below the lower one.
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    return r;
}

QRect PlaceRememberedWindow(
    const QRect& remembered, const QList<QRect>& availableAreas, const QRect& byDefault, const QRect& fallbackArea)
{
    if (remembered.isValid()) {
        const QRect* best = nullptr;
        qint64 bestShown = 0;
        for (const QRect& area : availableAreas) {
            const QRect shown = area.intersected(remembered);
            // The area is multiplied in 64 bits so a large rectangle cannot overflow int. The
            // strict > below keeps the first area on ties and never picks an area that shows
            // nothing.
            const qint64 size = shown.isValid() ? qint64(shown.width()) * shown.height() : 0;
            if (size > bestShown) {
                best = &area;
                bestShown = size;
            }
        }
        if (best)
            return FitIntoArea(remembered, *best);
    }
    QRect r(QPoint(), remembered.isValid() ? remembered.size() : byDefault.size());
    r.moveCenter(byDefault.center());
    return FitIntoArea(r, fallbackArea);
}

namespace {
constexpr const char* WindowsKey = "Windows";
} // namespace

std::optional<QRect> ReadWindowPlace(const QString& window)
{
    const std::unique_ptr<TRegistryKey> key = TRegistryKey::OpenRead(QString::fromLatin1(WindowsKey));
    if (!key)
        return std::nullopt;
    try {
        const QRect place(key->ReadInteger(window + QStringLiteral("Left")),
            key->ReadInteger(window + QStringLiteral("Top")), key->ReadInteger(window + QStringLiteral("Width")),
            key->ReadInteger(window + QStringLiteral("Height")));
        // A stored width or height of 0 or less gives an invalid rectangle, and the window falls
        // back to its default.
        if (place.isValid())
            return place;
    } catch (const ERegistryError&) {
        // Never kept, or kept by hand in another form: the window opens at its default.
    }
    return std::nullopt;
}

void WriteWindowPlace(const QString& window, const QRect& place)
{
    try {
        const std::unique_ptr<TRegistryKey> key = TRegistryKey::OpenWrite(QString::fromLatin1(WindowsKey));
        key->WriteInteger(window + QStringLiteral("Left"), place.left());
        key->WriteInteger(window + QStringLiteral("Top"), place.top());
        key->WriteInteger(window + QStringLiteral("Width"), place.width());
        key->WriteInteger(window + QStringLiteral("Height"), place.height());
        key->Flush();
    } catch (const std::exception&) {
        // A store that refuses keeps nothing; the window opens at its default next time.
    }
}
