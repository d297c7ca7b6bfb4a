#pragma once
// The command line's side of the dialog service: what the program shows in message
// boxes is kept for the terminal, questions are answered by --yes, and the one file a
// command works on stands in for the file dialog.

#include "gateway/GWYKomunikator.h"
#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>

class TCliDialogs : public IDialogService
{
public:
    // The service in use before is put back afterwards: a program or test that runs a
    // command in-process keeps its own.
    TCliDialogs();
    ~TCliDialogs() override;
    TCliDialogs(const TCliDialogs&) = delete;
    TCliDialogs& operator=(const TCliDialogs&) = delete;

    void Information(const QString& text) override { Notes << text; }
    bool WarningYesNo(const QString& text) override { return Answer(text); }
    bool ConfirmOkCancel(const QString& text) override { return Answer(text); }
    void Error(const QString& text) override { Errors << text; }
    void Warning(const QString& text) override { Errors << text; }
    bool ConfirmYesNo(const QString& text) override { return Answer(text); }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return FileName; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return FileName; }

    // The last error the program told, or fallback when it told none.
    QString LastErrorOr(const QString& fallback) const;
    // True when the program refused to queue a command, with the reason in error.
    bool Refused(TWriteRefusal refusal, QString& error) const;

    bool AssumeYes = false;
    QString FileName;
    QStringList Notes;
    QStringList Errors;
    QStringList Unanswered; // questions refused because --yes was not given

private:
    IDialogService* FPrevious;
    bool Answer(const QString& text);
};
