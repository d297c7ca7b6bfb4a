#pragma once
// Every message box, input box and file dialog of the program goes through this
// interface. The program installs the Qt implementation; tests install a scripted
// one that records what was asked and answers as told, so nothing modal blocks.

#include <QString>

class IDialogService
{
public:
    virtual ~IDialogService() = default;

    virtual void Information(const QString& text) = 0;
    // Warning with Yes and No buttons; true for Yes.
    virtual bool WarningYesNo(const QString& text) = 0;
    // Confirmation with OK and Cancel buttons; true for OK.
    virtual bool ConfirmOkCancel(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
    // Warning with an OK button only. The defaults keep older services working with
    // the nearest box they have.
    virtual void Warning(const QString& text) { Information(text); }
    // Confirmation (question icon) with Yes and No buttons; true for Yes.
    virtual bool ConfirmYesNo(const QString& text) { return WarningYesNo(text); }
    // One-line input; false when cancelled, value left as it was.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // File dialogs; an empty result means the user cancelled.
    virtual QString OpenFileName(const QString& caption, const QString& filter, const QString& initialPath) = 0;
    virtual QString SaveFileName(const QString& caption, const QString& filter, const QString& initialPath) = 0;
};

// The service in use. Without one installed, a quiet default that answers
// "No"/"Cancel" and logs to stderr serves (headless tools and core tests).
IDialogService& Dialogs();
// Installs a service (not owned); nullptr goes back to the default.
void SetDialogs(IDialogService* service);
