#pragma once
// The dialog service of the running program: standard Qt message boxes, the
// one-line input dialog and the system's file dialogs.

#include "platform/Dialogs.h"

#include <QString>

class QWidget;

class TQtDialogs final : public IDialogService
{
public:
    void Information(const QString& text) override;
    bool WarningYesNo(const QString& text) override;
    bool ConfirmOkCancel(const QString& text) override;
    void Error(const QString& text) override;
    void Warning(const QString& text) override;
    bool ConfirmYesNo(const QString& text) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString OpenFileName(const QString& caption, const QString& filter, const QString& initialPath) override;
    QString SaveFileName(const QString& caption, const QString& filter, const QString& initialPath) override;

private:
    static QWidget* Parent();
    static QString Caption();
};

// A filter written as "text|pattern|text|pattern" becomes Qt's "text (pattern);;...";
// a filter already in Qt's form passes unchanged.
QString QtFileFilter(const QString& filter);
