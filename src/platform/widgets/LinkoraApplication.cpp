/*
 * Routes exceptions that escape event delivery to one replaceable handler, and keeps the
 * application title and the house font and palette. notify wraps every event dispatch.
 * HandleCurrentException rethrows the exception in flight and passes it to the handler set by
 * SetOnException, or to an error box when no handler is set. The handler and title live in
 * function-local statics, so they exist before and apart from the application object.
 */
#include "platform/widgets/LinkoraApplication.h"

#include "platform/Dialogs.h"
#include "platform/widgets/HouseLook.h"

#include <QFont>
#include <QPalette>
#include <stdexcept>

namespace {
TLinkoraApplication::TExceptionHandler& Handler()
{
    static TLinkoraApplication::TExceptionHandler handler;
    return handler;
}

QString& TitleText()
{
    static QString title;
    return title;
}
} // namespace

TLinkoraApplication::TLinkoraApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    ApplyHouseLook(*this);
}

bool TLinkoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleCurrentException();
    }
    // Reached only after an exception, so that event counts as not handled.
    return false;
}

void TLinkoraApplication::SetOnException(TExceptionHandler handler)
{
    Handler() = std::move(handler);
}

void TLinkoraApplication::HandleCurrentException() noexcept
{
    // The handler shows a dialog; an error inside it must not take the program down.
    try {
        try {
            // Rethrowing recovers the caught exception's type. Outside a catch block there is
            // nothing to rethrow, and std::terminate is called.
            throw;
        } catch (const std::exception& e) {
            if (Handler())
                Handler()(e);
            else
                Dialogs().Error(QString::fromStdString(e.what()));
        } catch (...) {
            const std::runtime_error unknown("Unknown error.");
            if (Handler())
                Handler()(unknown);
            else
                Dialogs().Error(QString::fromLatin1(unknown.what()));
        }
    } catch (...) {
    }
}

QString TLinkoraApplication::Title()
{
    return TitleText();
}

void TLinkoraApplication::SetTitle(const QString& title)
{
    TitleText() = title;
}

void TLinkoraApplication::ApplyHouseLook(QApplication& app)
{
    app.setFont(FormFont());
    // The windows were drawn on the Windows button face, one shade lighter than Qt's own
    // window grey.
    QPalette palette = app.palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, ToColor(ClBtnFace));
    app.setPalette(palette);
}
