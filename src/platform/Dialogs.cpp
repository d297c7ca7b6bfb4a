/*
 * Keeps the installed dialog service and falls back to a built-in quiet one. Dialogs hands out
 * whichever is current, and SetDialogs only stores the pointer, so an installed service must
 * outlive every call made through it.
 */
#include "platform/Dialogs.h"

#include <QtGlobal>

namespace {
class TQuietDialogs final : public IDialogService
{
public:
    void Information(const QString& text) override { qInfo("%s", qPrintable(text)); }
    // Every question is logged and answered with false, so a caller without an installed service
    // takes its No or Cancel path; input and file dialogs return nothing, as a cancel would.
    bool WarningYesNo(const QString& text) override
    {
        qWarning("%s", qPrintable(text));
        return false;
    }
    bool ConfirmOkCancel(const QString& text) override
    {
        qWarning("%s", qPrintable(text));
        return false;
    }
    void Error(const QString& text) override { qWarning("%s", qPrintable(text)); }
    void Warning(const QString& text) override { qWarning("%s", qPrintable(text)); }
    bool ConfirmYesNo(const QString& text) override
    {
        qWarning("%s", qPrintable(text));
        return false;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

TQuietDialogs gQuiet;
IDialogService* gCurrent = nullptr;
} // namespace

IDialogService& Dialogs()
{
    return gCurrent ? *gCurrent : static_cast<IDialogService&>(gQuiet);
}

void SetDialogs(IDialogService* service)
{
    gCurrent = service;
}
