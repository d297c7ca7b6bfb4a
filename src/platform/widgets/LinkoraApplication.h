#pragma once
// The application object: the one place where errors that nothing else caught end
// up, the application title, and the house font.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class TLinkoraApplication : public QApplication
{
    Q_OBJECT
public:
    TLinkoraApplication(int& argc, char** argv);

    // Errors thrown by event handlers reach the application-wide handler here.
    bool notify(QObject* receiver, QEvent* event) override;

    // The application-wide error handler (the main window's ApplicationEvents1Exception).
    // Without one, the error is shown in the standard error box.
    using TExceptionHandler = std::function<void(const std::exception&)>;
    static void SetOnException(TExceptionHandler handler);
    // Hands the exception being handled (call inside a catch block) to the handler.
    static void HandleCurrentException() noexcept;

    // Task-bar text and the caption of the program's message boxes.
    static QString Title();
    static void SetTitle(const QString& title);

    // The layout was drawn for an 8-point Arial-like face; Liberation Sans has the
    // same metrics, so the fixed positions hold on Linux too. The colours are the
    // Windows defaults it was drawn on.
    static void ApplyHouseLook(QApplication& app);
};

// Runs a slot's body and hands any error to the application-wide handler.
// Slots reached from widget or serial-port signals need this: those Qt libraries are
// built without exception support, so an error must never unwind through them.
template <typename F> void Guarded(F&& body) noexcept
{
    try {
        std::forward<F>(body)();
    } catch (...) {
        TLinkoraApplication::HandleCurrentException();
    }
}
