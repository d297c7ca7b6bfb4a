// linkora-cli: the gateway from a shell or a cron job, on the program's core without windows.

#include "cli/CliCommands.h"
#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int main(int argc, char* argv[])
{
#ifdef Q_OS_UNIX
    // Qt's own event dispatcher instead of GLib's: nothing here needs GLib's main loop,
    // and Qt's wakes with fewer system calls and keeps timers to the microsecond, which
    // a long log's poll feels.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentificators::OrganizationName));
    QCoreApplication::setApplicationName(QStringLiteral("linkora-cli"));
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
#ifdef Q_OS_UNIX
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
#else
    const bool terminal = false;
#endif
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunCli(arguments, out, err, terminal);
}
