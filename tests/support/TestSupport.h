#pragma once
// Shared helpers for the tests: a scripted dialog service, hex helpers and a
// scripted slave on a virtual link.

#include "platform/Dialogs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>

// Records every dialog the code under test asks for and answers from a script.
// Unscripted questions get the cautious answer (No / Cancel / empty name).
class TRecordingDialogs : public IDialogService
{
public:
    TRecordingDialogs() { SetDialogs(this); }
    ~TRecordingDialogs() override { SetDialogs(nullptr); }

    void Information(const QString& text) override { Asked << QStringLiteral("info: ") + text; }
    bool WarningYesNo(const QString& text) override
    {
        Asked << QStringLiteral("warning: ") + text;
        return NextBool();
    }
    bool ConfirmOkCancel(const QString& text) override
    {
        Asked << QStringLiteral("confirm: ") + text;
        return NextBool();
    }
    void Error(const QString& text) override { Asked << QStringLiteral("error: ") + text; }
    void Warning(const QString& text) override { Asked << QStringLiteral("warning ok: ") + text; }
    bool ConfirmYesNo(const QString& text) override
    {
        Asked << QStringLiteral("question: ") + text;
        return NextBool();
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override
    {
        Asked << QStringLiteral("input: ") + caption + QStringLiteral(" / ") + prompt;
        if (Inputs.empty())
            return false;
        value = Inputs.front();
        Inputs.pop_front();
        return true;
    }
    QString OpenFileName(const QString& caption, const QString&, const QString&) override
    {
        Asked << QStringLiteral("open: ") + caption;
        return NextName();
    }
    QString SaveFileName(const QString& caption, const QString&, const QString&) override
    {
        Asked << QStringLiteral("save: ") + caption;
        return NextName();
    }

    QStringList Asked;
    std::deque<bool> Answers; // for WarningYesNo / ConfirmOkCancel / ConfirmYesNo
    std::deque<QString> Inputs; // for InputQuery
    std::deque<QString> FileNames; // for the file dialogs

private:
    bool NextBool()
    {
        if (Answers.empty())
            return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    QString NextName()
    {
        if (FileNames.empty())
            return {};
        QString n = FileNames.front();
        FileNames.pop_front();
        return n;
    }
};

// "01 03 00 00" -> bytes; spaces optional.
QByteArray Hex(const char* text);
QString ToHex(const QByteArray& bytes);
// Appends the Modbus CRC (low byte first).
QByteArray WithCrc(const QByteArray& frame);
// A full function-03 reply carrying the given words (at most 125).
QByteArray ReadReply(uint8_t slave, const QVector<uint16_t>& words);
