#include "platform/widgets/WindowPlace.h"

#include "platform/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <utility>

namespace {
QScreen* ScreenOf(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The available area of the screen the main window is on (the primary screen's without one).
QRect MainScreenArea(const QWidget* mainWindow)
{
    const QScreen* screen = ScreenOf(mainWindow);
    return screen ? screen->availableGeometry() : QRect();
}

// The outer rectangle of a window whose inside is centred on centre: the frame's corner
// goes where a frameless window's would, as the windows were always centred.
QRect OuterRectCentredOn(const QWidget* window, const QPoint& centre)
{
    return QRect(
        centre - QPoint(window->width() / 2, window->height() / 2), window->size().grownBy(WindowFrameMargins(window)));
}

// Gives the window the outer rectangle frame: its corner and, inside the frame, its size.
void SetOuterRect(QWidget* window, const QRect& frame)
{
    const QSize inside = frame.size().shrunkBy(WindowFrameMargins(window));
    if (inside != window->size())
        window->resize(inside.expandedTo(window->minimumSize()));
    window->move(frame.topLeft());
}

// Keeps the window's size and place whenever it is hidden (closed by the user, or with
// the main window).
class TPlaceKeeper : public QObject
{
public:
    static constexpr const char* ObjectName = "WindowPlaceKeeper";

    TPlaceKeeper(QWidget* window, QString name)
        : QObject(window)
        , FName(std::move(name))
    {
        setObjectName(QString::fromLatin1(ObjectName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            RememberWindowPlace(static_cast<QWidget*>(watched), FName);
        return false;
    }

private:
    QString FName;
};
} // namespace

QMargins DrawnFrameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
        frame.bottom() - inside.bottom());
}

QMargins WindowFrameMargins(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (window->isVisible() && window->frameGeometry() != window->geometry())
        return DrawnFrameMargins(window);
    return AssumedWindowFrame;
}

void CentreOnOwner(QWidget* window, const QWidget* owner)
{
    const QRect area = MainScreenArea(owner);
    const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
    SetOuterRect(window, FitIntoArea(OuterRectCentredOn(window, centre), area));
}

void CentreOnScreen(QWidget* window, const QWidget* owner)
{
    const QRect area = MainScreenArea(owner);
    SetOuterRect(window, FitIntoArea(OuterRectCentredOn(window, area.center()), area));
}

void RestoreWindowPlace(QWidget* window, const QString& name, const QWidget* mainWindow)
{
    QRect remembered;
    if (const std::optional<QRect> kept = ReadWindowPlace(name))
        remembered = QRect(kept->topLeft(), kept->size().grownBy(WindowFrameMargins(window)));
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    const QRect byDefault = OuterRectCentredOn(
        window, mainWindow ? mainWindow->frameGeometry().center() : MainScreenArea(mainWindow).center());
    SetOuterRect(window, PlaceRememberedWindow(remembered, areas, byDefault, MainScreenArea(mainWindow)));
    if (!window->findChild<QObject*>(QString::fromLatin1(TPlaceKeeper::ObjectName), Qt::FindDirectChildrenOnly))
        new TPlaceKeeper(window, name);
}

void RememberWindowPlace(const QWidget* window, const QString& name)
{
    WriteWindowPlace(name, QRect(window->pos(), window->size()));
}
