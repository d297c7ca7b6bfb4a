// Polls per second, CPU time per poll and the latency from a reply's last byte to the
// block notification, for the gateway communicator polling the simulated gateway over a
// pseudo-terminal with a shortened poll interval.
//
// usage: bench_sim [polls] [interval-ms]      (defaults: 2000 polls, 5 ms)
// An interval shorter than the round trip through the pseudo-terminal makes the master
// give up on replies and pause; the "late replies" line shows how often that happened,
// and the round trip's legs (request to simulator, simulator's work) show where it was lost.

#include "BenchSupport.h"
#include "SimProcess.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "sim/GatewaySimulator.h"
#include "sim/ModbusSlave.h"
#include "sim/RtuFramer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {
double CpuMs(int who = RUSAGE_SELF)
{
    rusage u {};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double UserCpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec * 1000.0 + u.ru_utime.tv_usec / 1000.0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

struct TRun
{
    int Polls = 0;
    double WallS = 0;
    double CpuMs = 0;
    double UserMs = 0; // of CpuMs, outside the kernel
    int Errors = 0;
    int Late = 0; // replies that came after the next tick, during the master's pause
};

// Polls until `polls` blocks arrived; the communicator runs on its own timer.
TRun Poll(TGWYKomunikator& kom, const QString& port, int polls, int intervalMs, const std::function<void()>& onBlock)
{
    TRun run;
    kom.SetOnBlock([&] {
        onBlock();
        if (kom.State() == msPause)
            ++run.Late;
        if (++run.Polls >= polls)
            QCoreApplication::exit(0);
    });
    kom.Open(port);
    kom.SetPollInterval(intervalMs);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(120000);
    const double cpu0 = CpuMs();
    const double user0 = UserCpuMs();
    QElapsedTimer wall;
    wall.start();
    QCoreApplication::exec();
    run.WallS = wall.nsecsElapsed() / 1e9;
    run.CpuMs = CpuMs() - cpu0;
    run.UserMs = UserCpuMs() - user0;
    run.Errors = kom.Counters().Values().Err;
    kom.Close();
    kom.SetOnBlock(nullptr);
    return run;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int polls = argc > 1 ? std::max(100, atoi(argv[1])) : 2000;
    const int intervalMs = argc > 2 ? std::max(0, atoi(argv[2])) : 5;
    std::printf(
        "bench_sim: %d polls of 100 registers, poll interval %d ms, over a pseudo-terminal\n", polls, intervalMs);

    // 1. Communicator and simulator in one process: the latency from the simulator's write
    //    of a reply's last byte to the communicator's block notification.
    {
        TGatewaySimulator sim;
        sim.SetDriftEnabled(false);
        QString error;
        if (!sim.OpenPty(QString(), error)) {
            std::printf("cannot open a pseudo-terminal: %s\n", qPrintable(error));
            return 1;
        }
        // Where a round trip's time goes, so that late replies can be put down to the
        // pseudo-terminal, the event loop or the simulator's own work.
        qint64 sentNs = 0;
        qint64 arrivedNs = 0;
        qint64 lastByteNs = 0;
        sim.OnExchange = [&](const QByteArray&, const QByteArray&, TFault) { arrivedNs = NowNs(); };
        sim.OnReplySent = [&] { lastByteNs = NowNs(); };
        std::vector<double> latencyMs;
        std::vector<double> toSimMs;
        std::vector<double> simMs;
        std::vector<double> roundTripMs;
        latencyMs.reserve(polls);
        TAfComPort port;
        TGWYKomunikator kom(&port);
        kom.FOnSent = [&](const TFrameBuffer&) { sentNs = NowNs(); };
        const TRun run = Poll(kom, sim.PtyPath(), polls, intervalMs, [&] {
            const qint64 now = NowNs();
            latencyMs.push_back((now - lastByteNs) / 1e6);
            // A reply delivered after the master moved on belongs to an earlier request.
            if (arrivedNs >= sentNs && lastByteNs >= arrivedNs) {
                toSimMs.push_back((arrivedNs - sentNs) / 1e6);
                simMs.push_back((lastByteNs - arrivedNs) / 1e6);
                roundTripMs.push_back((now - sentNs) / 1e6);
            }
        });
        std::printf("\n[in one process: communicator + simulator]\n");
        std::printf("  polls/s                  %10.1f\n", run.Polls / run.WallS);
        std::printf("  CPU ms per poll (both)   %10.4f  (user %.4f)\n", run.CpuMs / run.Polls, run.UserMs / run.Polls);
        std::printf("  latency median ms        %10.4f\n", Percentile(latencyMs, 0.5));
        std::printf("  latency p99 ms           %10.4f\n", Percentile(latencyMs, 0.99));
        std::printf("  latency max ms           %10.4f\n", Percentile(latencyMs, 1.0));
        const auto legs = [](const char* name, const std::vector<double>& v) {
            std::printf(
                "  %-24s %10.4f %10.4f %10.4f\n", name, Percentile(v, 0.5), Percentile(v, 0.99), Percentile(v, 1.0));
        };
        std::printf("  round trip, ms               median        p99        max\n");
        legs("request to simulator", toSimMs);
        legs("simulator's work", simMs);
        legs("whole round trip", roundTripMs);
        std::printf("  errors                   %10d\n", run.Errors);
        std::printf("  late replies (pauses)    %10d\n", run.Late);
    }

    // 2. The simulator as its own program: the communicator's CPU time alone, and the
    //    simulator's from its resource usage when it ends.
    const QString binary = SimulatorBinary();
    if (QFileInfo::exists(binary)) {
        TSimProcess sim(binary);
        if (sim.Start({QStringLiteral("--no-drift")})) {
            const QString path = sim.Path;
            TAfComPort port;
            TGWYKomunikator kom(&port);
            const TRun run = Poll(kom, path, polls, intervalMs, [] {});
            const double childBefore = CpuMs(RUSAGE_CHILDREN);
            sim.Terminate();
            const double simCpu = CpuMs(RUSAGE_CHILDREN) - childBefore;
            std::printf("\n[simulator in its own process]\n");
            std::printf("  polls/s                  %10.1f\n", run.Polls / run.WallS);
            std::printf(
                "  CPU ms per poll (master) %10.4f  (user %.4f)\n", run.CpuMs / run.Polls, run.UserMs / run.Polls);
            std::printf("  CPU ms per poll (sim)    %10.4f\n", simCpu / run.Polls);
            std::printf("  errors                   %10d\n", run.Errors);
            std::printf("  late replies (pauses)    %10d\n", run.Late);
        }
    } else {
        std::printf("\n(simulator program not found at %s; set LINKORA_SIM_BIN)\n", qPrintable(binary));
    }

    // 3. The simulator's own work per request, without any transport.
    {
        TGatewayModel model;
        TModbusSlave slave(model);
        TRtuFramer framer;
        QByteArray request = QByteArray::fromHex("010300000064");
        TModbusSlave::AppendCrc(request);
        const int n = 100000;
        const double cpu0 = CpuMs();
        qint64 bytes = 0;
        for (int i = 0; i < n; ++i) {
            framer.Feed(request);
            QByteArray frame;
            while (framer.Next(frame))
                bytes += slave.Handle(frame).size();
        }
        const double cpu = CpuMs() - cpu0;
        std::printf("\n[simulator core: framer + slave + model, no transport]\n");
        std::printf(
            "  CPU us per read of 100   %10.3f  (%lld reply bytes)\n", cpu * 1000.0 / n, static_cast<long long>(bytes));
    }
    return 0;
}
