// The program and linkora-cli beside their peers, every figure in one run, on one
// simulated gateway with wire time on (a pseudo-terminal served from a thread of this
// process, so that it can count the replies):
//   - processor time per poll: the program's window polling at 10 ms and `linkora-cli log`
//     at 28 ms, each against a libmodbus poller at the same pace reading the same seven
//     blocks; all of them in child processes, their time taken from /proc;
//   - polls kept while the polling thread stalls 40 ms every 525 ms: the Modbus master in
//     this process against the libmodbus poller with the same stalls;
//   - `linkora-cli channels` (as a table and as JSON, and `info`) at 115200 and 9600 Bd against four mbpoll calls,
//     libmodbus reading the four blocks in one process, and the wire time of the blocks;
//   - start-up to the window shown and peak resident memory: linkora-tool against an
//     empty QMainWindow (bench_peer_window), and that window with one label, on the
//     platform given (offscreen without a display; run under xvfb-run for an X server);
//   - system calls in 10 s while idle with the port closed, counted by strace when it is
//     installed.
// Runs are interleaved; the figures are medians.
//
// usage: bench_peer [--runs N] [--cli PATH] [--tool PATH] [--quick]
//   --quick: fewer runs and shorter windows, for a look rather than a figure.
// The benchmark starts itself as the pollers: --child-program PTY MS and
// --child-modbus PTY MS BAUD SECONDS STALL_EVERY_MS STALL_MS.

#include "../tests/support/Child.h"
#include "BenchSupport.h"
#include "ProgramWindow.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"
#include "SimThread.h"
#include "comm/ModbusKomunikator.h"
#include "comm/widgets/FrameKomunikace.h"
#include "platform/AfComPort.h"
#include "sim/GatewaySimulator.h"
#include "ui/widgets/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int ReplyBytes = 205;
constexpr int RequestBytes = 8;
constexpr int BitsPerChar = 10; // 8N1
constexpr int StallEveryMs = 525;
constexpr int StallMs = 40;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double WireMs(int blocks, int baud)
{
    return blocks * (RequestBytes + ReplyBytes) * BitsPerChar * 1000.0 / baud;
}

// ---- the peers ---------------------------------------------------------------------

modbus_t* OpenModbus(const char* device, int baud, int timeoutMs)
{
    modbus_t* ctx = modbus_new_rtu(device, baud, 'N', 8, 1);
    if (!ctx)
        return nullptr;
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(
        ctx, static_cast<uint32_t>(timeoutMs / 1000), static_cast<uint32_t>(timeoutMs % 1000) * 1000);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return nullptr;
    }
    // A reply the last poller left on the line would otherwise be taken for the answer to
    // the first request, and every later reply read one request late, already complete.
    modbus_flush(ctx);
    return ctx;
}

timespec Add(timespec t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A plain libmodbus poller: one block of the seven per tick on an absolute schedule, so
// a tick missed while stalled is caught up at once. With seconds > 0 it stops then and
// prints what it kept; otherwise it runs until it is ended.
int ChildModbus(const char* device, int ms, int baud, int seconds, int stallEvery, int stallMs)
{
    modbus_t* ctx = OpenModbus(device, baud, std::max(ms, 100));
    if (!ctx) {
        std::fprintf(stderr, "libmodbus: cannot open %s: %s\n", device, modbus_strerror(errno));
        return 1;
    }
    uint16_t words[100];
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const timespec end = Add(start, static_cast<long>(seconds) * 1000000000L);
    timespec next = start;
    timespec nextStall = Add(start, static_cast<long>(stallEvery) * 1000000L);
    int kept = 0;
    int sent = 0;
    for (int i = 0;; ++i) {
        next = Add(next, static_cast<long>(ms) * 1000000L);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (seconds > 0 && !Before(now, end))
            break;
        if (stallEvery > 0 && !Before(now, nextStall)) {
            SleepMs(stallMs);
            nextStall = Add(nextStall, static_cast<long>(stallEvery) * 1000000L);
        }
        ++sent;
        if (modbus_read_registers(ctx, BlockStart[static_cast<size_t>(i) % BlockStart.size()], 100, words) == 100)
            ++kept;
    }
    std::printf("kept %d sent %d due %d\n", kept, sent, seconds * 1000 / ms);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}

// The program's main window on the port, connected at 115200 Bd, polling until it is ended.
int ChildProgram(int argc, char** argv, const QString& port, int ms)
{
    QTemporaryDir sandbox;
    UseSandboxFolders(sandbox);
    UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    auto form = OpenWindowOnPort(port, ms);
    if (!form)
        return 1;
    form->SetSaveSettingsOnDestroy(false);
    auto* panel = Child<TFrame_Komunikace>(form.get(), "Frame_Komunikace1");
    panel->ComboBox_BaudRate->setCurrentIndex(13);
    form->Frame_Komunikace1ComboBox_BaudRateChange();
    panel->CheckBox_Connect->setChecked(true);
    if (!panel->IsConnected()) {
        std::fprintf(stderr, "the program could not connect to %s\n", qPrintable(port));
        return 1;
    }
    return app.exec();
}

// ---- children and their cost -----------------------------------------------------------

struct TCost
{
    double CpuPerPollMs = 0;
    int Polls = 0;
};

// Starts a poller, lets it settle, and takes its processor time per reply of the
// simulator over the window.
bool MeasurePoller(TSimThread& sim, const QString& program, const QStringList& args, const QProcessEnvironment& env,
    int settleMs, int windowMs, TCost& cost)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    SleepMs(settleMs);
    const double cpu0 = ProcessCpuMs(p.processId());
    const int replies0 = sim.Replies();
    SleepMs(windowMs);
    const double cpu1 = ProcessCpuMs(p.processId());
    const int replies1 = sim.Replies();
    const bool running = p.state() == QProcess::Running;
    EndProgram(p, 5000);
    sim.WaitIdle();
    cost.Polls = replies1 - replies0;
    if (!running || cost.Polls <= 0) {
        std::fprintf(stderr, "%s %s: no polls in the window\n", qPrintable(program), qPrintable(args.join(' ')));
        return false;
    }
    cost.CpuPerPollMs = (cpu1 - cpu0) / cost.Polls;
    return true;
}

// A child with its standard output on a pipe, started without Qt so that wait4 can tell
// its peak resident memory.
struct TSpawned
{
    pid_t Pid = -1;
    int Out = -1;
};

TSpawned Spawn(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    TSpawned s;
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    std::vector<QByteArray> argStore {QFile::encodeName(program)};
    for (const QString& a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStore;
    for (const QString& e : env.toStringList())
        envStore.push_back(e.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return s;
    }
    s.Pid = pid;
    s.Out = fds[0];
    return s;
}

// One line of the child's output, or empty at the deadline.
QByteArray ReadLineFd(int fd, int deadlineMs)
{
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n') && clock.elapsed() < deadlineMs) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(deadlineMs - clock.elapsed())) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<int>(n));
    }
    return line.contains('\n') ? line.left(line.indexOf('\n')) : QByteArray();
}

// Waits for the child's end (killing it at the deadline); its peak resident memory in kB.
long Reap(const TSpawned& s, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    rusage usage {};
    int status = 0;
    while (wait4(s.Pid, &status, WNOHANG, &usage) == 0) {
        if (clock.elapsed() > deadlineMs) {
            kill(s.Pid, SIGKILL);
            wait4(s.Pid, &status, 0, &usage);
            break;
        }
        SleepMs(5);
    }
    close(s.Out);
    return usage.ru_maxrss;
}

struct TStartup
{
    double ShownMs = 0;
    long PeakKb = 0;
};

bool StartUntilShown(
    const QString& program, const QProcessEnvironment& env, TStartup& result, const QStringList& extra = {})
{
    QElapsedTimer clock;
    clock.start();
    const TSpawned s = Spawn(program, QStringList {QStringLiteral("--report-shown")} + extra, env);
    if (s.Pid < 0)
        return false;
    const QByteArray line = ReadLineFd(s.Out, 20000);
    result.ShownMs = clock.nsecsElapsed() / 1e6;
    result.PeakKb = Reap(s, 20000);
    return line.startsWith("shown");
}

// The system calls strace counts in a process over ms; -1 when it could not.
long CountSyscalls(const QString& strace, qint64 pid, int ms, const QString& out)
{
    QProcess p;
    p.start(strace,
        {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("-o"), out,
            QStringLiteral("-p"), QString::number(pid)});
    if (!p.waitForStarted(5000))
        return -1;
    SleepMs(ms);
    kill(static_cast<pid_t>(p.processId()), SIGINT);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.last() == "total")
            return fields[3].toLong();
    }
    return 0;
}

// ---- the rows ------------------------------------------------------------------------

struct TRow
{
    QString Figure;
    QString Ours;
    QString Peer;
    QString Ratio;
};

QString Ms(double v, int decimals = 1)
{
    return QStringLiteral("%1 ms").arg(v, 0, 'f', decimals);
}

QString Times(double a, double b)
{
    return b > 0 ? QStringLiteral("%1x").arg(a / b, 0, 'f', 1) : QStringLiteral("-");
}

// Polls kept of those due while this thread sleeps in a timer slot now and then, as a busy
// window does: the master of the program and of the command line.
QString StallOurs(const QString& port, int seconds, int pollMs)
{
    TAfComPort comPort;
    TModbusKomunikator master(&comPort);
    comPort.SetBaudRate(115200);
    master.Open(port);
    master.SetPollInterval(pollMs);
    QElapsedTimer clock;
    clock.start();
    while (master.Counters().FRxCount == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    master.Counters().Reset();
    QTimer stall;
    stall.setTimerType(Qt::PreciseTimer);
    stall.setInterval(StallEveryMs);
    QObject::connect(&stall, &QTimer::timeout, [] { SleepMs(StallMs); });
    stall.start();
    clock.restart();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    stall.stop();
    master.SetTimerEnabled(false);
    clock.restart();
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const TCounterValues v = master.Counters().Values();
    master.Close();
    return QStringLiteral("%1 of %2, Err %3").arg(v.Rx).arg(seconds * 1000 / pollMs).arg(v.Err);
}

double LibmodbusChannelsMs(const QString& port, int baud)
{
    QElapsedTimer clock;
    clock.start();
    modbus_t* ctx = OpenModbus(QFile::encodeName(port).constData(), baud, 1000);
    if (!ctx)
        return -1;
    uint16_t words[100];
    bool ok = true;
    for (int b = 0; b < 4; ++b)
        ok = modbus_read_registers(ctx, BlockStart[static_cast<size_t>(b)], 100, words) == 100 && ok;
    modbus_close(ctx);
    modbus_free(ctx);
    return ok ? clock.nsecsElapsed() / 1e6 : -1;
}

double TimedRun(TSimThread& sim, const QString& program, const QStringList& args, bool& ok)
{
    sim.WaitIdle();
    QElapsedTimer clock;
    clock.start();
    const TProgramRun run = RunProgram(program, args, 60000);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (run.Code != 0) {
        std::fprintf(stderr, "%s %s failed (%d): %s\n", qPrintable(program), qPrintable(args.join(' ')), run.Code,
            qPrintable(run.Err.trimmed()));
        ok = false;
    }
    return ms;
}

void PrintTable(const std::vector<TRow>& rows)
{
    std::printf("\n%-58s %-22s %-40s %s\n", "Figure", "This project", "Peer", "Ratio");
    for (const TRow& r : rows)
        std::printf("%-58s %-22s %-40s %s\n", qPrintable(r.Figure), qPrintable(r.Ours), qPrintable(r.Peer),
            qPrintable(r.Ratio));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child-program") == 0)
        return ChildProgram(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 8 && std::strcmp(argv[1], "--child-modbus") == 0)
        return ChildModbus(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
            std::atoi(argv[7]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    int runs = quick ? 2 : 5;
    QString cli = CliBinary();
    QString tool = ToolBinary();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--cli"))
            cli = args[i + 1];
        else if (args[i] == QLatin1String("--tool"))
            tool = args[i + 1];
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString window = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_peer_window");
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    for (const QString& needed : {cli, tool, window}) {
        if (!QFileInfo::exists(needed)) {
            std::fprintf(stderr, "bench_peer: %s not found (--cli PATH, --tool PATH)\n", qPrintable(needed));
            return 1;
        }
    }
    QTemporaryDir work;
    const QProcessEnvironment env = SandboxEnvironment(work.path());
    const QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"),
        env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb on %1").arg(env.value(QStringLiteral("DISPLAY")))
                                                : QStringLiteral("default"));

    TSimThread sim;
    if (!sim.Begin()) {
        std::fprintf(stderr, "bench_peer: no pseudo-terminal: %s\n", qPrintable(sim.Error()));
        return 1;
    }
    const QString pty = sim.Path();
    std::printf("bench_peer: %d runs, simulator on %s with wire time, windows on %s, %d processors\n", runs,
        qPrintable(pty), qPrintable(platform), QThread::idealThreadCount());
    std::fflush(stdout);
    std::vector<TRow> rows;

    // Processor time per poll, interleaved: the program and the command line, each beside
    // libmodbus at its pace.
    {
        const int settle = 1000;
        const int window = quick ? 1000 : 1500;
        std::vector<double> program, peer10, log, peer28;
        const QString logFile = work.filePath(QStringLiteral("log.csv"));
        const QStringList logArgs {QStringLiteral("log"), logFile, QStringLiteral("--period"), QStringLiteral("1"),
            QStringLiteral("--port"), pty, QStringLiteral("--baud"), QStringLiteral("115200"),
            QStringLiteral("--poll-interval"), QStringLiteral("28")};
        for (int r = 0; r < runs; ++r) {
            TCost c;
            if (MeasurePoller(
                    sim, self, {QStringLiteral("--child-program"), pty, QStringLiteral("10")}, env, settle, window, c))
                program.push_back(c.CpuPerPollMs);
            if (MeasurePoller(sim, self,
                    {QStringLiteral("--child-modbus"), pty, QStringLiteral("10"), QStringLiteral("115200"),
                        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
                    env, settle, window, c))
                peer10.push_back(c.CpuPerPollMs);
            QFile::remove(logFile);
            if (MeasurePoller(sim, cli, logArgs, env, settle, window, c))
                log.push_back(c.CpuPerPollMs);
            if (MeasurePoller(sim, self,
                    {QStringLiteral("--child-modbus"), pty, QStringLiteral("28"), QStringLiteral("115200"),
                        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
                    env, settle, window, c))
                peer28.push_back(c.CpuPerPollMs);
        }
        rows.push_back({QStringLiteral("CPU per poll, program at 10 ms"), Ms(Median(program), 3),
            QStringLiteral("libmodbus ") + Ms(Median(peer10), 3), Times(Median(program), Median(peer10))});
        rows.push_back({QStringLiteral("CPU per poll, linkora-cli log at 28 ms"), Ms(Median(log), 3),
            QStringLiteral("libmodbus ") + Ms(Median(peer28), 3), Times(Median(log), Median(peer28))});
    }

    // Polls kept while the polling thread stalls.
    {
        const int seconds = quick ? 4 : 7;
        sim.WaitIdle();
        const QString ours = StallOurs(pty, seconds, 28);
        sim.WaitIdle();
        const TProgramRun peer = RunProgram(self,
            {QStringLiteral("--child-modbus"), pty, QStringLiteral("28"), QStringLiteral("115200"),
                QString::number(seconds), QString::number(StallEveryMs), QString::number(StallMs)},
            (seconds + 20) * 1000);
        const QStringList p = peer.Out.simplified().split(QLatin1Char(' '));
        const QString peerText
            = p.size() >= 6 ? QStringLiteral("libmodbus %1 of %2").arg(p[1], p[5]) : QStringLiteral("(failed)");
        rows.push_back({QStringLiteral("Polls kept, thread stalls %1 ms every %2 ms for %3 s (28 ms)")
                            .arg(StallMs)
                            .arg(StallEveryMs)
                            .arg(seconds),
            ours, peerText, QStringLiteral("-")});
    }

    // One-shot reads against mbpoll and libmodbus.
    for (const int baud : {115200, 9600}) {
        std::vector<double> channels, channelsJson, info, fourMbpoll, libmodbus;
        bool ok = true;
        for (int r = 0; r < runs; ++r) {
            const QStringList link {QStringLiteral("--port"), pty, QStringLiteral("--baud"), QString::number(baud)};
            channels.push_back(TimedRun(sim, cli, QStringList {QStringLiteral("channels")} + link, ok));
            channelsJson.push_back(TimedRun(sim, cli,
                QStringList {QStringLiteral("channels"), QStringLiteral("--format"), QStringLiteral("json")} + link,
                ok));
            info.push_back(TimedRun(sim, cli, QStringList {QStringLiteral("info")} + link, ok));
            if (!mbpoll.isEmpty()) {
                double sum = 0;
                for (int b = 0; b < 4; ++b)
                    sum += TimedRun(sim, mbpoll,
                        {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"),
                            QStringLiteral("-b"), QString::number(baud), QStringLiteral("-P"), QStringLiteral("none"),
                            QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-r"),
                            QString::number(BlockStart[static_cast<size_t>(b)]), QStringLiteral("-c"),
                            QStringLiteral("100"), QStringLiteral("-1"), pty},
                        ok);
                fourMbpoll.push_back(sum);
            }
            sim.WaitIdle();
            const double one = LibmodbusChannelsMs(pty, baud);
            if (one >= 0)
                libmodbus.push_back(one);
            else
                ok = false;
        }
        if (!ok)
            std::fprintf(stderr, "bench_peer: some runs at %d Bd failed; their times are in the medians\n", baud);
        const double floor4 = WireMs(4, baud);
        rows.push_back({QStringLiteral("linkora-cli channels, %1 Bd").arg(baud), Ms(Median(channels)),
            QStringLiteral("4 x mbpoll %1; libmodbus %2")
                .arg(mbpoll.isEmpty() ? QStringLiteral("(not installed)") : Ms(Median(fourMbpoll)),
                    Ms(Median(libmodbus))),
            QStringLiteral("%1 mbpoll").arg(Times(Median(channels), Median(fourMbpoll)))});
        rows.push_back({QStringLiteral("  wire floor of its 4 blocks"), Ms(floor4), QString(),
            QStringLiteral("%1 floor").arg(Times(Median(channels), floor4))});
        // JSON names the gateway by its versions: one block more than the table.
        rows.push_back({QStringLiteral("linkora-cli channels --format json, %1 Bd (5 blocks)").arg(baud),
            Ms(Median(channelsJson)), QStringLiteral("wire floor %1").arg(Ms(WireMs(5, baud))),
            QStringLiteral("%1 floor").arg(Times(Median(channelsJson), WireMs(5, baud)))});
        rows.push_back({QStringLiteral("linkora-cli info, %1 Bd (5 blocks)").arg(baud), Ms(Median(info)),
            QStringLiteral("wire floor %1").arg(Ms(WireMs(5, baud))),
            QStringLiteral("%1 floor").arg(Times(Median(info), WireMs(5, baud)))});
    }

    // Start-up and memory, interleaved.
    {
        std::vector<double> ourShown, peerShown, labelShown, ourKb, peerKb, labelKb;
        for (int r = 0; r < runs; ++r) {
            TStartup s;
            if (StartUntilShown(tool, env, s)) {
                ourShown.push_back(s.ShownMs);
                ourKb.push_back(s.PeakKb);
            }
            if (StartUntilShown(window, env, s)) {
                peerShown.push_back(s.ShownMs);
                peerKb.push_back(s.PeakKb);
            }
            if (StartUntilShown(window, env, s, {QStringLiteral("--label")})) {
                labelShown.push_back(s.ShownMs);
                labelKb.push_back(s.PeakKb);
            }
        }
        rows.push_back({QStringLiteral("Start-up to window shown (%1)").arg(platform), Ms(Median(ourShown)),
            QStringLiteral("empty QMainWindow ") + Ms(Median(peerShown)), Times(Median(ourShown), Median(peerShown))});
        // The empty window draws no text, so it never starts the font machinery that any
        // window with a word in it needs: this row tells that share apart.
        rows.push_back({QStringLiteral("  the same window with one label"), Ms(Median(labelShown)), QString(),
            QStringLiteral("%1 empty").arg(Times(Median(labelShown), Median(peerShown)))});
        rows.push_back({QStringLiteral("Peak resident memory at start"),
            QStringLiteral("%1 MB").arg(Median(ourKb) / 1024, 0, 'f', 1),
            QStringLiteral("empty QMainWindow %1 MB").arg(Median(peerKb) / 1024, 0, 'f', 1),
            Times(Median(ourKb), Median(peerKb))});
        rows.push_back({QStringLiteral("  the same window with one label"),
            QStringLiteral("%1 MB").arg(Median(labelKb) / 1024, 0, 'f', 1), QString(),
            QStringLiteral("%1 empty").arg(Times(Median(labelKb), Median(peerKb)))});
    }

    // Idle with the port closed: both programs at once, each under strace.
    if (strace.isEmpty()) {
        rows.push_back({QStringLiteral("Idle, port closed: system calls per 10 s"), QStringLiteral("(skipped:"),
            QStringLiteral("strace is not installed)"), QStringLiteral("-")});
    } else {
        QProcess ours;
        QProcess peer;
        for (QProcess* p : {&ours, &peer}) {
            p->setProcessEnvironment(env);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
        }
        ours.start(tool, {});
        peer.start(window, {QStringLiteral("--stay")});
        const bool started = ours.waitForStarted(10000) && peer.waitForStarted(10000);
        SleepMs(2000);
        long ourCalls = -1;
        long peerCalls = -1;
        if (started) {
            std::thread other([&] {
                peerCalls
                    = CountSyscalls(strace, peer.processId(), 10000, work.filePath(QStringLiteral("peer.strace")));
            });
            ourCalls = CountSyscalls(strace, ours.processId(), 10000, work.filePath(QStringLiteral("ours.strace")));
            other.join();
        }
        for (QProcess* p : {&ours, &peer})
            EndProgram(*p, 5000);
        rows.push_back({QStringLiteral("Idle, port closed: system calls per 10 s"),
            ourCalls < 0 ? QStringLiteral("(strace failed)") : QString::number(ourCalls),
            peerCalls < 0 ? QStringLiteral("(strace failed)") : QStringLiteral("empty QMainWindow %1").arg(peerCalls),
            QStringLiteral("-")});
    }

    PrintTable(rows);
    return 0;
}
