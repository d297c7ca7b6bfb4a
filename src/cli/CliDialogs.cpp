/*
 * Installs itself as the dialog service for its lifetime and puts the previous service back when
 * destroyed. Messages are collected in lists, and questions are answered with AssumeYes, with
 * refused questions kept in Unanswered.
 */
#include "cli/CliDialogs.h"

TCliDialogs::TCliDialogs()
    : FPrevious(&Dialogs())
{
    SetDialogs(this);
}

TCliDialogs::~TCliDialogs()
{
    SetDialogs(FPrevious);
}

QString TCliDialogs::LastErrorOr(const QString& fallback) const
{
    return Errors.isEmpty() ? fallback : Errors.constLast();
}

bool TCliDialogs::Refused(TWriteRefusal refusal, QString& error) const
{
    if (refusal == TWriteRefusal::None)
        return false;
    error = WriteRefusalText(refusal);
    // A refusal with no text of its own reports the last error the program told, or a generic one.
    if (error.isEmpty())
        error = LastErrorOr(QStringLiteral("the command was refused"));
    return true;
}

bool TCliDialogs::Answer(const QString& text)
{
    if (!AssumeYes)
        Unanswered << text;
    return AssumeYes;
}
