#pragma once
// Where the program's windows open beside the main window: wholly on the available area
// of the main window's screen, and, for the windows the user sizes and places, where
// they were at the end of the last run (the settings store, key Windows).

#include <QMargins>
#include <QRect>
#include <QString>

class QWidget;

// A single border and a caption: the frame the layouts were drawn for, assumed until the
// window manager has drawn the real one.
inline const QMargins AssumedWindowFrame(4, 30, 4, 4);

// The frame the window manager drew around a top-level window; none while it has drawn none.
QMargins DrawnFrameMargins(const QWidget* window);
// The frame a top-level window has: the one the window manager drew once it is shown,
// else the assumed one.
QMargins WindowFrameMargins(const QWidget* window);
// Centres a dialog on its owner's frame, or on the screen without one, kept on the owner's screen.
void CentreOnOwner(QWidget* window, const QWidget* owner);
// Centres a window on the owner's screen.
void CentreOnScreen(QWidget* window, const QWidget* owner);

// Gives a window the size and place kept under name, or centres it on the main window at
// its present size; kept on screen either way. From then on the window's size and place
// are kept whenever it is hidden.
void RestoreWindowPlace(QWidget* window, const QString& name, const QWidget* mainWindow);
// Keeps the window's size and place now (at the end of the run, while it is shown).
void RememberWindowPlace(const QWidget* window, const QString& name);
