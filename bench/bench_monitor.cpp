// Prints what the trend and traffic views cost:
//  - memory of the trend store after a simulated 24 h of samples, fed directly: 40
//    thermometers at the fastest polling (a block every 300 ms, each channel every 2.1 s),
//    and again with polling forced to 40 ms, where the store must thin its older half;
//  - the trend window's frame time with that day of data: appending one poll's samples,
//    rebuilding the curves and repainting, for the spans 10 min, 1 h and all;
//  - processor use while polling the simulator (another process, 115200 Bd, normal
//    intervals) for --seconds N each (default 30): with no listener on the line at all,
//    with the monitor closed (the program's normal state), with each window open and
//    with both.
//   bench_monitor [--seconds N] [--sim PATH] [--only K]   (K = 0..4: poll only in that state)
// Without a display the windows run on the offscreen platform.

#include "monitor/widgets/QCustomPlotInclude.h"

#include "../tests/support/Child.h"
#include "BenchSupport.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"
#include "monitor/widgets/FormTraffic.h"
#include "monitor/widgets/FormTrends.h"
#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "ui/widgets/MainForm.h"
#include "monitor/widgets/MonitorViews.h"
#include "ui/widgets/Startup.h"
#include "platform/TrafficTap.h"
#include "monitor/TrendStore.h"
#include "platform/Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {
constexpr qint64 Day = 24LL * 3600 * 1000;

// Processor time of this thread: on a machine shared with other work the wall clock
// counts their time too.
double ThreadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The ten records of channel block b at poll number i: DS18B20s drifting slowly, one
// channel in five reporting a timeout now and then.
std::vector<TChannelRecord> Block(int b, qint64 i)
{
    std::vector<TChannelRecord> records(10);
    for (int k = 0; k < 10; ++k) {
        TChannelRecord& r = records[static_cast<size_t>(k)];
        r.Number = static_cast<uint8_t>(10 * b + k + 1);
        r.ROMCode = {0x28FF, 0x1000, 0x2000, static_cast<uint16_t>(r.Number)};
        r.Values[0] = static_cast<uint16_t>(200 + 10 * k + (i / 50 + k) % 40 - 20);
        r.ErrorCode = (k % 5 == 4 && i % 97 < 3) ? 5 : 0;
    }
    return records;
}

// Feeds a day of polling with ticks tickMs apart, channel blocks in four of seven ticks.
qint64 FeedDay(TTrendStore& store, qint64 start, int tickMs, double& usPerBlock)
{
    QElapsedTimer t;
    t.start();
    qint64 blocks = 0;
    qint64 now = start;
    for (qint64 tick = 0; now < start + Day; ++tick, now += tickMs) {
        const int slot = static_cast<int>(tick % 7);
        if (slot < 4) {
            store.AppendRecords(now, Block(slot, tick / 7));
            ++blocks;
        }
    }
    usPerBlock = t.nsecsElapsed() / 1000.0 / std::max<qint64>(blocks, 1);
    return now;
}

void Memory(TTrendStore& day, qint64& dayEnd)
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - Day;
    const long before = ResidentKb();
    double us = 0;
    dayEnd = FeedDay(day, start, 300, us);
    const long after = ResidentKb();
    std::printf("Trend store, 24 h of 40 thermometers fed directly\n");
    std::printf("  at 300 ms a tick: %d samples a channel, store %.1f MB, resident +%.1f MB (goal < 50 MB);"
                " %.2f us per block appended\n",
        day.Count(1), day.MemoryBytes() / 1048576.0, (after - before) / 1024.0, us);

    TTrendStore fast;
    const long before2 = ResidentKb();
    FeedDay(fast, start, 40, us);
    const long after2 = ResidentKb();
    qint64 first = 0, last = 0;
    fast.TimeSpan(first, last);
    std::printf("  at 40 ms a tick:  %d samples a channel (thinned), store %.1f MB, resident +%.1f MB; spans %.1f h;"
                " newest sample %lld ms before the end; %.2f us per block appended\n",
        fast.Count(1), fast.MemoryBytes() / 1048576.0, (after2 - before2) / 1024.0, (last - first) / 3600000.0,
        static_cast<long long>(start + Day - last), us);
}

void FrameTime(TTrendStore& day, qint64 dayEnd)
{
    TFormTrends w(day);
    w.resize(1000, 560);
    w.show();
    Wait(300);
    std::printf("Trend window, 1000 x 560, 40 curves, the day above (platform %s)\n",
        qPrintable(QGuiApplication::platformName()));
    const char* names[] = {"10 min", "1 h", "all"};
    const TFormTrends::TSpan spans[] = {TFormTrends::Span10Min, TFormTrends::Span1Hour, TFormTrends::SpanAll};
    qint64 now = dayEnd;
    qint64 tick = Day / 300;
    for (int s = 0; s < 3; ++s) {
        w.ComboBox_Range->setCurrentIndex(spans[s]);
        w.ComboBox_RangeChange();
        const int frames = 40;
        double total = 0, worst = 0, rebuild = 0, cpu = 0;
        for (int f = 0; f < frames; ++f) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = ThreadCpuMs();
            day.AppendRecords(now, Block(static_cast<int>(tick % 4), tick / 7));
            w.Refresh();
            rebuild += t.nsecsElapsed() / 1e6;
            w.Plot->replot(QCustomPlot::rpImmediateRefresh);
            cpu += ThreadCpuMs() - cpu0;
            const double ms = t.nsecsElapsed() / 1e6;
            total += ms;
            worst = std::max(worst, ms);
            now += 300;
            ++tick;
        }
        std::printf("  span %-6s: %.1f ms processor time a frame (goal < 16 ms); wall clock %.1f ms on average"
                    " (%.1f ms of it the curves' points), %.1f ms at worst\n",
            names[s], cpu / frames, total / frames, rebuild / frames, worst);
    }
}

enum class TMonitorState { NoListener, Closed, TrendsOpen, TrafficOpen, Open };

bool Poll(const QString& port, int seconds, TMonitorState state)
{
    TStartupOptions options;
    options.Port = port;
    QObject owner;
    auto form = CreateMainWindow(options, &owner);
    form->SetSaveSettingsOnDestroy(false);
    form->show();
    if (state == TMonitorState::NoListener)
        TrafficTap::SetSink(nullptr);
    if (state == TMonitorState::Open || state == TMonitorState::TrendsOpen)
        Child<QAction>(form, "Trends1")->trigger();
    if (state == TMonitorState::Open || state == TMonitorState::TrafficOpen)
        Child<QAction>(form, "TrafficMonitor1")->trigger();
    Wait(300);
    TFrame_Komunikace* panel = Child<TFrame_Komunikace>(form, "Frame_Komunikace1");
    panel->ComboBox_BaudRate->setCurrentIndex(13);
    form->Frame_Komunikace1ComboBox_BaudRateChange();
    panel->CheckBox_Connect->setChecked(true);
    if (!panel->IsConnected()) {
        std::fprintf(stderr, "could not connect to %s\n", qPrintable(port));
        return false;
    }
    Wait(3000);
    const TCounterValues c0 = form->Communicator()->Counters().Values();
    const double cpu0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    Wait(static_cast<uint32_t>(seconds) * 1000);
    const double cpu = CpuSeconds() - cpu0;
    const double elapsed = t.nsecsElapsed() / 1e9;
    const TCounterValues c1 = form->Communicator()->Counters().Values();
    const int polls = c1.Tx - c0.Tx;
    const char* const names[] = {"no listener on the line", "monitor closed (normal)", "trends open",
        "traffic monitor open", "trends and traffic open"};
    const char* what = names[static_cast<int>(state)];
    std::printf("  %-24s: %.2f %% of a core, %.0f us per poll (%d polls, %d errors, %d entries in the traffic log)\n",
        what, 100.0 * cpu / elapsed, polls > 0 ? cpu * 1e6 / polls : 0.0, polls, c1.Err - c0.Err,
        form->MonitorViews()->Traffic().Count());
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

    int seconds = 30;
    int only = -1;
    QString sim = SimulatorBinary();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--sim"))
            sim = args[i + 1];
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1].toInt();
    }

    if (only < 0) {
        TTrendStore day;
        qint64 dayEnd = 0;
        Memory(day, dayEnd);
        FrameTime(day, dayEnd);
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
    const QString port = simulator.Path;
    std::printf("Polling the simulator over %s at 115200 Bd, %d s each\n", qPrintable(port), seconds);
    bool ok = true;
    for (const TMonitorState state : {TMonitorState::NoListener, TMonitorState::Closed, TMonitorState::TrendsOpen,
             TMonitorState::TrafficOpen, TMonitorState::Open})
        if (only < 0 || only == static_cast<int>(state))
            ok = Poll(port, seconds, state) && ok;
    simulator.Terminate();
    return ok ? 0 : 1;
}
