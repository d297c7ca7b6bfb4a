/*
 * Runs the built programs as child processes under deadlines. TSimProcess wraps one simulator.
 * Start launches it with separate output channels and takes the first line of standard output as
 * the path it serves. Interrupt and Terminate end it through Finish, which gathers standard error
 * and the exit code, while Kill only ends it. The free functions run a program once to its end
 * (RunProgram, RunCliOnPort), or start and end one the caller keeps (StartProgram, EndProgram).
 * ReadLine and WaitWhileRunning poll a running process in short slices until a line arrives, a
 * condition holds or the deadline passes.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <csignal>
#include <sys/types.h>
#endif

namespace {
// The environment names the program when ctest runs; a benchmark started by hand finds
// it where this build put it.
QString Binary(const char* variable, const char* built)
{
    // An empty variable counts as unset, so a name exported blank still falls back to the built
    // path.
    const QString named = qEnvironmentVariable(variable);
    return named.isEmpty() ? QString::fromLocal8Bit(built) : named;
}
} // namespace

QString SimulatorBinary()
{
    return Binary("LINKORA_SIM_BIN", LINKORA_BUILT_SIM_BIN);
}

QString CliBinary()
{
    return Binary("LINKORA_CLI_BIN", LINKORA_BUILT_CLI_BIN);
}

QString ToolBinary()
{
    return Binary("LINKORA_TOOL_BIN", LINKORA_BUILT_TOOL_BIN);
}

TSimProcess::TSimProcess(const QString& binary)
    : FBinary(binary)
{
}

TSimProcess::~TSimProcess()
{
    // A process already ended by Interrupt, Terminate or Kill is left alone. One still running is
    // killed, and the destructor waits up to StopDeadlineMs so the child does not outlive the
    // QProcess.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(StopDeadlineMs);
    }
}

bool TSimProcess::Start(const QStringList& args, int deadlineMs)
{
    // Clears the results of an earlier Start first, so a failed call leaves no stale path, error
    // text or reason behind.
    Path.clear();
    Errors.clear();
    Failure.clear();
    // Both checks before launching only set Failure. Nothing has been started yet, so there is
    // nothing to end.
    if (FBinary.isEmpty() || !QFileInfo::exists(FBinary)) {
        Failure = QStringLiteral("the simulator is not at '%1' (set LINKORA_SIM_BIN)").arg(FBinary);
        return false;
    }
    if (!FDir.isValid()) {
        Failure = QStringLiteral("no temporary folder: %1").arg(FDir.errorString());
        return false;
    }
    // One deadline covers both the launch and the first line. With deadlineMs 10000 and a launch
    // that took 300 ms, ReadLine gets the remaining 9700 ms.
    const QDeadlineTimer deadline(deadlineMs);
    // Separate channels keep standard error out of the stdout line that carries the path, and
    // leave it readable for Errors.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(FBinary, args);
    if (!FProcess.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
        Failure = QStringLiteral("the simulator did not start: %1").arg(FProcess.errorString());
        return false;
    }
    const QByteArray line = ReadLine(FProcess, static_cast<int>(deadline.remainingTime()));
    // Trimming removes the line's newline and surrounding blanks, leaving only the path.
    Path = QString::fromLocal8Bit(line).trimmed();
    // An empty path means the deadline passed or the process ended first. Whatever it wrote on
    // standard error goes into both Errors and the message. The process is not stopped here.
    if (Path.isEmpty()) {
        Errors = QString::fromLocal8Bit(FProcess.readAllStandardError());
        Failure
            = QStringLiteral("the simulator printed no pseudo-terminal within %1 ms: %2").arg(deadlineMs).arg(Errors);
        return false;
    }
    return true;
}

QString TSimProcess::FilePath(const QString& name) const
{
    // The name is joined to the temporary folder's path; nothing checks that the file exists.
    return FDir.filePath(name);
}

QString TSimProcess::WriteFile(const QString& name, const QByteArray& content)
{
    QFile file(FilePath(name));
    // A partial write counts as failure too. On success the full path is returned, ready to hand
    // to the simulator.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return {};
    return file.fileName();
}

int TSimProcess::Finish(int deadlineMs)
{
    // Runs once the signal has been sent. A process that outlives deadlineMs is killed and given
    // StopDeadlineMs to go, and then -1 is returned without reading its standard error.
    if (!FProcess.waitForFinished(deadlineMs)) {
        FProcess.kill();
        FProcess.waitForFinished(StopDeadlineMs);
        return -1;
    }
    // Appended, not assigned, so text that Start collected stays ahead of what the process wrote
    // later.
    Errors += QString::fromLocal8Bit(FProcess.readAllStandardError());
    // A crash gives -1 whatever exitCode holds; only a normal exit reports its code.
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

int TSimProcess::Interrupt(int deadlineMs)
{
    // A process that is not running reports -1, just as a crash does.
    if (FProcess.state() == QProcess::NotRunning)
        return -1;
#ifdef Q_OS_UNIX
    ::kill(static_cast<pid_t>(FProcess.processId()), SIGINT);
#else
    // No SIGINT is sent here; the process gets the same end request that Terminate uses.
    FProcess.terminate();
#endif
    return Finish(deadlineMs);
}

int TSimProcess::Terminate(int deadlineMs)
{
    if (FProcess.state() == QProcess::NotRunning)
        return -1;
    FProcess.terminate();
    return Finish(deadlineMs);
}

bool TSimProcess::Kill(int deadlineMs)
{
    // Not running counts as success here, unlike Interrupt and Terminate. Otherwise the result is
    // only whether the process was gone within deadlineMs.
    if (FProcess.state() == QProcess::NotRunning)
        return true;
    FProcess.kill();
    return FProcess.waitForFinished(deadlineMs);
}

bool TSimProcess::Running() const
{
    return FProcess.state() != QProcess::NotRunning;
}

qint64 TSimProcess::ProcessId() const
{
    return FProcess.processId();
}

QByteArray ReadLine(QProcess& process, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!process.canReadLine()) {
        // Also gives up once the process has ended. A partial line with no newline is then not
        // returned.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return {};
        // A short slice, so that a line finished by a process that then ends is still seen.
        process.waitForReadyRead(static_cast<int>(qMin<qint64>(200, deadline.remainingTime())));
    }
    // The returned line still ends in its newline.
    return process.readLine();
}

bool StartProgram(QProcess& process, const QString& binary, const QStringList& args, int deadlineMs,
    const QProcessEnvironment& environment)
{
    // Set before start, because the environment is only read when the process launches.
    process.setProcessEnvironment(environment);
    process.start(binary, args);
    return process.waitForStarted(deadlineMs);
}

void EndProgram(QProcess& process, int deadlineMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Terminate first lets the program end by itself. Only past deadlineMs is it killed, with
    // StopDeadlineMs more to go.
    process.terminate();
    if (!process.waitForFinished(deadlineMs)) {
        process.kill();
        process.waitForFinished(TSimProcess::StopDeadlineMs);
    }
}

TProgramRun RunProgram(
    const QString& binary, const QStringList& args, int deadlineMs, const QProcessEnvironment& environment)
{
    QProcess p;
    TProgramRun r;
    // The timer starts before the launch, so waiting for the end gets only what the start left.
    // With deadlineMs 5000 and a 200 ms start, that is 4800 ms.
    const QDeadlineTimer deadline(deadlineMs);
    if (!StartProgram(p, binary, args, deadlineMs, environment)) {
        // Code stays -1 and Out stays empty when the program could not start.
        r.Err = p.errorString();
        return r;
    }
    if (!p.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
        p.kill();
        p.waitForFinished(TSimProcess::StopDeadlineMs);
        // On overrun, Code stays -1, output is not read, and Err holds only this message.
        r.Err = QStringLiteral("%1 still ran after %2 ms").arg(binary).arg(deadlineMs);
        return r;
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Output here is decoded as UTF-8, whereas the simulator's text above is decoded in the local
    // 8-bit encoding.
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TProgramRun RunCliOnPort(const QString& command, const QString& port, const QStringList& args, int deadlineMs)
{
    // The command comes first, then --port and the port, then the caller's arguments. For example,
    // command "x", port "/dev/pts/4" and args {"-n", "3"} run x --port /dev/pts/4 -n 3.
    return RunProgram(CliBinary(), QStringList {command, QStringLiteral("--port"), port} + args, deadlineMs);
}

bool WaitWhileRunning(QProcess& process, QString& err, const std::function<bool()>& done, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    // done is checked before each 100 ms wait, so a condition already true returns at once. The
    // loop also stops as soon as the state is not Running, which includes a process still
    // starting.
    while (!done() && clock.elapsed() < deadlineMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    // What a program that has ended wrote last.
    err += QString::fromUtf8(process.readAllStandardError());
    // done is asked once more, so a condition met by the last bytes read still counts.
    return done();
}

int LogDataLines(const QString& csvPath)
{
    QFile f(csvPath);
    // Counts newline bytes and subtracts seven. A log with 10 newlines holds 3 samples. A log with
    // only part of a header, or a file that cannot be opened, gives 0.
    return f.open(QIODevice::ReadOnly) ? std::max(0, int(f.readAll().count('\n')) - 7) : 0;
}
