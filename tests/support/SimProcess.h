#pragma once
// The built programs as child processes, for tests and benchmarks alike: the gateway
// simulator on a pseudo-terminal, and linkora-cli or linkora-tool run on a port. Every
// wait has a deadline, so a fault fails the caller instead of hanging it, and whatever
// was started is ended again.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// Where the built programs are: the environment first (ctest names them there), else
// where this build put them.
QString SimulatorBinary();
QString CliBinary();
QString ToolBinary();

// One running linkora-gateway-sim. It brings its own temporary folder for scenario files
// and links; the destructor kills the process, waits for it and removes the folder.
class TSimProcess
{
public:
    static constexpr int StartDeadlineMs = 10000;
    static constexpr int StopDeadlineMs = 10000;

    explicit TSimProcess(const QString& binary = SimulatorBinary());
    ~TSimProcess();
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // Starts the simulator with args (it serves a new pseudo-terminal unless told
    // otherwise) and reads the path it prints. The path is read line by line: a reply
    // split over two reads is waited for until the line is whole or the deadline passed.
    bool Start(const QStringList& args, int deadlineMs = StartDeadlineMs);

    // A file in the simulator's own folder, such as a scenario or the place of --link.
    QString FilePath(const QString& name) const;
    // Writes content to FilePath(name); empty when it could not be written.
    QString WriteFile(const QString& name, const QByteArray& content);

    // Ends it as Ctrl+C does and returns its exit code; -1 when it crashed or outlived the deadline.
    int Interrupt(int deadlineMs = StopDeadlineMs);
    // Asks it to end (SIGTERM), as the desktop does; the same result as Interrupt.
    int Terminate(int deadlineMs = StopDeadlineMs);
    // Ends it at once, like a gateway that vanishes: no goodbye, the link stays behind.
    bool Kill(int deadlineMs = StopDeadlineMs);
    bool Running() const;
    qint64 ProcessId() const;

    QString Path; // the pseudo-terminal it serves
    QString Errors; // its standard error, collected when it ended
    QString Failure; // why Start failed

private:
    int Finish(int deadlineMs);

    QString FBinary;
    QTemporaryDir FDir;
    QProcess FProcess;
};

// A built program run to its end.
struct TProgramRun
{
    int Code = -1; // -1: it did not start, crashed or outlived the deadline (then it was killed)
    QString Out;
    QString Err;
};

TProgramRun RunProgram(const QString& binary, const QStringList& args, int deadlineMs,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
// linkora-cli with `command` on the given port, then the remaining arguments.
TProgramRun RunCliOnPort(const QString& command, const QString& port, const QStringList& args, int deadlineMs);

// Starts a program and returns once it runs or the deadline passed; the caller owns the
// process and waits for its end.
bool StartProgram(QProcess& process, const QString& binary, const QStringList& args, int deadlineMs,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
// Ends a program the caller started: asks it to stop and, past the deadline, kills it.
void EndProgram(QProcess& process, int deadlineMs = TSimProcess::StopDeadlineMs);
// Reads one whole line of a running program's standard output; empty at the deadline.
QByteArray ReadLine(QProcess& process, int deadlineMs);
// Waits while the program runs until done holds or the deadline passed, gathering its
// standard error into err; whether done holds at the end.
bool WaitWhileRunning(QProcess& process, QString& err, const std::function<bool()>& done, int deadlineMs);
// The samples a recorder log holds so far: its lines after the seven of the header.
int LogDataLines(const QString& csvPath);
