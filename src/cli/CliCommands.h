#pragma once
// linkora-cli: the program's work for scripts and service, without windows. Each
// sub-command runs to its end and returns the exit code.

#include <QStringList>

class QIODevice;

// 3: the gateway answered, but a channel or a line it reports is in error (channels
// --fail-on-error), so that a script can tell a failing sensor from a failing link.
enum TCliExit : int { CliOk = 0, CliFailure = 1, CliUsage = 2, CliChannelError = 3 };

// Runs one command line (without the program name). out and err take the output and
// the messages; terminal decides whether long work draws a progress bar.
int RunCli(const QStringList& arguments, QIODevice& out, QIODevice& err, bool terminal);
