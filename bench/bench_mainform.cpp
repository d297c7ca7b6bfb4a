// Prints what the main window costs while it does its job:
//  - microseconds per ShowRegisterBlock of a channel block (call alone, and with the repaint);
//  - processor time per poll of the simulator at 115200 Bd over a pseudo-terminal, at the
//    poll interval --interval (default 30 ms: a block's reply takes 18 ms on the wire), for
//    the program with its window and for the floor: the master alone in this process,
//    without windows, on the same link, and for `linkora-cli log` at the same interval;
//    --repeat N rounds of runs (default 3), the least of each counted;
//  - processor use and resident memory while polling with the normal intervals;
//  - with --demo, the same again on the built-in simulated gateway, whose work is then
//    counted with the program's;
//  - per poll, how often the master was woken for bytes of a reply and which widgets
//    were painted.
//   bench_mainform [--seconds N] [--interval MS] [--repeat N] [--rounds N] [--sim PATH] [--hidden] [--demo]
// Each polling run lasts --seconds (default 20). --hidden polls with the window not shown,
// which leaves out the cost of painting. Without a display the window runs on the
// offscreen platform.

#include "../tests/support/Child.h"
#include "BenchSupport.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"
#include "comm/Pocitadlo.h"
#include "comm/widgets/FrameKomunikace.h"
#include "comm/widgets/FramePocitadlo.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/Wait.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {
void ChannelBlock(TRegisterBlock& words, int round)
{
    static const uint16_t families[10]
        = {0x2800, 0x1900, 0x2600, 0x0100, 0x1000, 0x2800, 0x1900, 0x2600, 0x4200, 0x2800};
    for (int k = 0; k < 10; ++k) {
        uint16_t* ch = words.data() + 10 * k;
        ch[0] = static_cast<uint16_t>(families[k] | k);
        ch[1] = static_cast<uint16_t>(0x1111 * (k + 1));
        ch[2] = static_cast<uint16_t>(round & 1);
        ch[3] = static_cast<uint16_t>(0xA5A5 - k);
        for (int v = 0; v < 5; ++v)
            ch[4 + v] = static_cast<uint16_t>(200 + round % 50 + 7 * v + k);
        ch[9] = static_cast<uint16_t>(round % 3 == 0 ? 0 : k % 3);
    }
}

double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts paint events by widget, to show which widgets repaint while nothing changes.
class TPaintCounter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (FCounting && event->type() == QEvent::Paint) {
            ++FTotal;
            ++FByWidget[QStringLiteral("%1 %2").arg(
                QString::fromLatin1(watched->metaObject()->className()), watched->objectName())];
        }
        return false;
    }
    void Start() { FCounting = true; }
    void Stop() { FCounting = false; }
    void Print(double seconds, int polls) const
    {
        std::printf("  paint events: %.1f per poll (%lld in all)", polls > 0 ? double(FTotal) / polls : 0.0, FTotal);
        std::vector<std::pair<qint64, QString>> top;
        for (const auto& [name, count] : FByWidget)
            top.emplace_back(count, name);
        std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const size_t shown = std::min<size_t>(top.size(), 8);
        for (size_t i = 0; i < shown; ++i)
            std::printf("%s %s %.2f/s", i == 0 ? ";" : ",", qPrintable(top[i].second), top[i].first / seconds);
        std::printf("\n");
    }

private:
    bool FCounting = false;
    qint64 FTotal = 0;
    std::map<QString, qint64> FByWidget;
};

struct TPollCost
{
    double CpuSeconds = 0;
    int Polls = 0;
    double PerPollMs() const { return Polls > 0 ? 1000.0 * CpuSeconds / Polls : 0.0; }
};

// The floor of a poll's cost: the master alone on the same link at the same interval, no
// window, its blocks taken as the window would take them and dropped.
bool PollFloor(const QString& portName, int interval, int seconds, TPollCost& cost)
{
    TAfComPort port(nullptr, QStringLiteral("AfComPort1"));
    TGWYKomunikator master(&port);
    TRegisterBlock words {};
    uint64_t sum = 0;
    master.SetOnBlock([&] {
        master.GetReplyWords(words);
        sum += words[0];
    });
    master.SetBaudIndex(13);
    master.SetPollInterval(interval);
    master.Open(portName);
    if (!port.Active())
        return false;
    Wait(3000);
    const TCounterValues counts0 = master.Counters().Values();
    const double cpu0 = CpuSeconds();
    Wait(static_cast<uint32_t>(seconds) * 1000);
    cost.CpuSeconds = CpuSeconds() - cpu0;
    const TCounterValues counts = master.Counters().Values();
    cost.Polls = counts.Tx - counts0.Tx;
    std::printf("floor: the master alone polling every %d ms: Tx = %d, Rx = %d, Err = %d\n", interval, counts.Tx,
        counts.Rx, counts.Err);
    master.Close();
    return sum != 0 || cost.Polls > 0;
}

// The command line's poll: `linkora-cli log` on the same link at the same interval, its
// processor time (all threads) over the same span. Its polls are the schedule's, which
// the master keeps even when held up, so they are counted from the interval.
bool PollCli(const QString& portName, int interval, int seconds, TPollCost& cost)
{
    QTemporaryDir dir;
    QProcess cli;
    if (!StartProgram(cli, CliBinary(),
            {QStringLiteral("log"), dir.filePath(QStringLiteral("log.csv")), QStringLiteral("--period"),
                QStringLiteral("1"), QStringLiteral("--port"), portName, QStringLiteral("--baud"),
                QStringLiteral("115200"), QStringLiteral("--poll-interval"), QString::number(interval)},
            5000))
        return false;
    Wait(3000);
    const double cpu0 = ProcessCpuMs(cli.processId());
    Wait(static_cast<uint32_t>(seconds) * 1000);
    const bool running = cli.state() == QProcess::Running;
    cost.CpuSeconds = (ProcessCpuMs(cli.processId()) - cpu0) / 1000.0;
    cost.Polls = seconds * 1000 / interval;
    EndProgram(cli, 5000);
    if (!running)
        std::fprintf(stderr, "linkora-cli log ended early: %s\n", cli.readAllStandardError().constData());
    return running;
}

// Connects at 115200 Bd (with the normal intervals, or every interval ms) and reports what
// polling costs in the steady state after the first cycle.
bool Poll(QApplication& app, const TStartupOptions& options, int seconds, bool hidden, const QString& gateway,
    TPollCost* cost = nullptr)
{
    QObject demoOwner;
    auto form = CreateMainWindow(options, &demoOwner);
    form->SetSaveSettingsOnDestroy(false);
    if (!hidden)
        form->show();
    Wait(300);
    TFrame_Komunikace* panel = Child<TFrame_Komunikace>(form, "Frame_Komunikace1");
    panel->ComboBox_BaudRate->setCurrentIndex(13);
    form->Frame_Komunikace1ComboBox_BaudRateChange();
    panel->CheckBox_Connect->setChecked(true);
    if (!panel->IsConnected()) {
        std::fprintf(stderr, "could not connect to %s\n", qPrintable(gateway));
        return false;
    }
    // Each wake-up of the master for bytes of a reply costs a turn of the event loop.
    TAfComPort* port = form->ComPort();
    qint64 notifications = 0;
    QObject::connect(port, &TAfComPort::DataRecv, port, [&notifications] { ++notifications; });
    TPaintCounter paints;
    app.installEventFilter(&paints);
    // The first cycle fills every box; measure the steady state after it.
    Wait(3000);
    const long rssBefore = ResidentKb();
    const TCounterValues counts0 = form->Communicator()->Counters().Values();
    const qint64 notifications0 = notifications;
    paints.Start();
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Wait(static_cast<uint32_t>(seconds) * 1000);
    const double cpu = CpuSeconds() - cpu0;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    paints.Stop();
    app.removeEventFilter(&paints);
    const long rss = ResidentKb();
    const TCounterValues counts = form->Communicator()->Counters().Values();
    const int polls = counts.Tx - counts0.Tx;
    const int replies = counts.Rx - counts0.Rx;
    std::printf("polling %s at 115200 Bd for %d s (poll interval %d ms, window %s)\n", qPrintable(gateway), seconds,
        form->Communicator()->PollInterval(), hidden ? "hidden" : "shown");
    std::printf("  %s, %s, %s\n", qPrintable(panel->Frame_Pocitadlo1->Label_Tx->text()),
        qPrintable(panel->Frame_Pocitadlo1->Label_Rx->text()),
        qPrintable(panel->Frame_Pocitadlo1->Label_Error->text()));
    std::printf("  processor: %.2f %% of one core (goal < 1 %%)\n", 100.0 * cpu / elapsed);
    std::printf(
        "  data notifications: %.1f per reply\n", replies > 0 ? double(notifications - notifications0) / replies : 0.0);
    paints.Print(elapsed, polls);
    std::printf("  processor time per poll: %.3f ms\n", polls > 0 ? 1000.0 * cpu / polls : 0.0);
    std::printf("  resident memory: %.1f MB after polling (%.1f MB after the first cycle; goal < 80 MB)\n",
        rss / 1024.0, rssBefore / 1024.0);
    if (cost) {
        cost->CpuSeconds = cpu;
        cost->Polls = polls;
    }
    panel->CheckBox_Connect->setChecked(false);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    UseSandboxFolders(sandbox);
    UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);

    int seconds = 20;
    int interval = 30;
    int repeats = 3;
    bool hidden = false;
    int rounds = 4000;
    QString sim = SimulatorBinary();
    const QStringList args = app.arguments();
    hidden = args.contains(QStringLiteral("--hidden"));
    const bool demo = args.contains(QStringLiteral("--demo"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--interval"))
            interval = std::max(10, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--repeat"))
            repeats = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--sim"))
            sim = args[i + 1];
    }

    {
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        form.show();
        Wait(300);
        TRegisterBlock blocks[4][2];
        for (int b = 0; b < 4; ++b)
            for (int v = 0; v < 2; ++v)
                ChannelBlock(blocks[b][v], v);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i)
            form.ShowRegisterBlock(static_cast<uint16_t>(100 * (i % 4)), blocks[i % 4][(i / 4) % 2]);
        const double callUs = t.nsecsElapsed() / 1000.0 / rounds;
        const int paintRounds = std::max(1, rounds / 10);
        t.restart();
        for (int i = 0; i < paintRounds; ++i) {
            form.ShowRegisterBlock(static_cast<uint16_t>(100 * (i % 4)), blocks[i % 4][(i / 4) % 2]);
            QCoreApplication::processEvents();
        }
        const double paintUs = t.nsecsElapsed() / 1000.0 / paintRounds;
        std::printf(
            "ShowRegisterBlock of a channel block (platform %s)\n", qPrintable(QGuiApplication::platformName()));
        std::printf("  call alone:        %.1f us per block over %d blocks (goal < 300 us)\n", callUs, rounds);
        std::printf("  call and repaint:  %.1f us per block over %d blocks\n", paintUs, paintRounds);
    }

    if (seconds <= 0)
        return 0;
    if (!QFileInfo::exists(sim)) {
        std::fprintf(stderr, "simulator not found at %s (use --sim PATH)\n", qPrintable(sim));
        return 1;
    }
    TSimProcess simulator(sim);
    if (!simulator.Start({QStringLiteral("--pty"), QStringLiteral("--wire-time")})) {
        std::fprintf(stderr, "%s\n", qPrintable(simulator.Failure));
        return 1;
    }
    TStartupOptions options;
    options.Port = simulator.Path;
    const QString gateway = QStringLiteral("the simulator over %1 (another process)").arg(options.Port);
    // The machine's other work moves both figures: the runs alternate, and the least of
    // each is taken.
    TPollCost floor;
    TPollCost program;
    TPollCost cli;
    bool cliPolled = QFileInfo::exists(CliBinary());
    TStartupOptions fast = options;
    fast.PollIntervalMs = interval;
    bool programPolled = true;
    for (int r = 0; r < repeats && programPolled; ++r) {
        TPollCost f;
        TPollCost p;
        TPollCost c;
        programPolled = PollFloor(options.Port, interval, seconds, f) && Poll(app, fast, seconds, hidden, gateway, &p);
        cliPolled = cliPolled && PollCli(options.Port, interval, seconds, c);
        if (r == 0 || f.PerPollMs() < floor.PerPollMs())
            floor = f;
        if (r == 0 || p.PerPollMs() < program.PerPollMs())
            program = p;
        if (r == 0 || c.PerPollMs() < cli.PerPollMs())
            cli = c;
    }
    if (programPolled) {
        std::printf("processor time per poll every %d ms, least of %d runs (goals: program <= 2 x floor, command line "
                    "<= 1.3 x)\n",
            interval, repeats);
        std::printf(
            "  floor, the master alone without windows: %.3f ms over %d polls\n", floor.PerPollMs(), floor.Polls);
        std::printf("  program, window %s:                 %.3f ms over %d polls (%.2f x floor)\n",
            hidden ? "hidden" : "shown ", program.PerPollMs(), program.Polls,
            floor.PerPollMs() > 0 ? program.PerPollMs() / floor.PerPollMs() : 0.0);
        if (cliPolled)
            std::printf(
                "  command line, linkora-cli log:           %.3f ms over %d polls (%.2f x floor; goal <= 1.3 x)\n",
                cli.PerPollMs(), cli.Polls, floor.PerPollMs() > 0 ? cli.PerPollMs() / floor.PerPollMs() : 0.0);
    }
    const bool polled = programPolled && Poll(app, options, seconds, hidden, gateway);
    simulator.Terminate();
    if (!polled)
        return 1;

    if (!demo)
        return 0;
    // The built-in simulated gateway answers in this process, so its work counts too.
    options = TStartupOptions();
    options.Demo = true;
    return Poll(app, options, seconds, hidden, QStringLiteral("the built-in simulated gateway (this process)")) ? 0 : 1;
}
