#pragma once
// linkora-cli: the program's work for scripts and service, without windows. Each
// sub-command runs to its end and returns the exit code.

#include <QStringList>

class QIODevice;

enum TCliExit : int { CliOk = 0, CliFailure = 1, CliUsage = 2 };

// Runs one command line (without the program name). out and err take the output and
// the messages; terminal decides whether long work draws a progress bar.
int RunCli(const QStringList& arguments, QIODevice& out, QIODevice& err, bool terminal);
