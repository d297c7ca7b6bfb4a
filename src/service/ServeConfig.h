#pragma once
// The service's configuration file: the command line's long options as KEY=VALUE lines
// in an INI file (QSettings' INI format), so that a systemd unit needs nothing but the
// file's name. Options given on the command line win over the file's. Lines starting
// with ';' or '#' are comments.

#include <QString>
#include <QStringList>

// The file's settings as command-line arguments ("--port=/dev/ttyUSB0", "--demo"), keys
// in the file's order of the known ones. A key not in known, or a flag with a value other
// than true/false, yes/no, 1/0, is refused with the reason in error; so is a file that
// cannot be read.
QStringList ConfigArguments(const QString& path, const QStringList& known, const QStringList& flags, QString& error);
