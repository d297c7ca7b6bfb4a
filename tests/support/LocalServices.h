#pragma once
// Servers a test or benchmark starts for itself on localhost: a free port to give them,
// the programs found where Debian installs them, and a mosquitto broker of its own.

#include <QProcess>
#include <QString>

// A local TCP port nobody listens on right now; 0 when none could be had.
quint16 FreeTcpPort();
// A program on the search path, or in the system folders (/usr/sbin) a user's path may
// leave out; empty when it is not installed.
QString FindProgram(const QString& name);

// mosquitto on its own port without persistence: restarted, it has forgotten every
// retained message.
class TMosquittoBroker
{
public:
    static constexpr int StartDeadlineMs = 20000;

    ~TMosquittoBroker() { Stop(); }
    // extra replaces "allow_anonymous true" in the configuration (a password file, say).
    bool Start(const QString& folder, quint16 port, const QString& extra = QString());
    void Stop();

    quint16 Port = 0;

private:
    QProcess FProcess;
};
