// Wall time of `linkora-cli channels` against the simulated gateway at 115200 Bd, against
// the wire-time floor of the four channel blocks: each is an 8-byte request and a
// 205-byte reply at 10 bits per byte (8N1).
//   in-process: RunCli on the built-in simulator with wire-time emulation (the command's
//               own cost: connect, four reads, decode, print);
//   program:    the built linkora-cli over a pseudo-terminal served by linkora-gateway-sim
//               --wire-time (adds process start and the tty).
// The command asks for each block as soon as the previous reply is in, after the silence
// of 3.5 characters between frames (1.75 ms at this rate) that the simulator also keeps
// before it answers; the floor with those gaps is printed beside the bare wire time. The
// poll interval is then only the reply's timeout, so --poll-interval 40 changes nothing.
//
// usage: bench_cli [runs]      (default 5)

#include "SimProcess.h"
#include "cli/CliCommands.h"
#include "sim/DemoGateway.h"
#include "sim/GatewaySimulator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    constexpr int Baud = 115200;
    const double blockMs = (8 + 205) * 10 * 1000.0 / Baud;
    const double wireFloor = 4 * blockMs;
    // Four gaps before the simulator's replies, three before the command's requests.
    const double gapFloor = wireFloor + 7 * 1.75;

    auto* simulator = qobject_cast<TGatewaySimulator*>(StartDemoGateway(&app));
    simulator->SetWireTime(true);

    std::vector<double> inProcess;
    for (int i = 0; i < runs; ++i) {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        QElapsedTimer clock;
        clock.start();
        const int code = RunCli(
            {QStringLiteral("channels"), QStringLiteral("--demo"), QStringLiteral("--baud"), QString::number(Baud)},
            out, err, false);
        inProcess.push_back(clock.nsecsElapsed() / 1e6);
        if (code != 0) {
            std::fprintf(stderr, "in-process run failed: %s\n", err.data().constData());
            return 1;
        }
    }

    // The shortest pace the command accepts at this rate: one block's exchange and a margin.
    std::vector<double> fast;
    for (int i = 0; i < runs; ++i) {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        QElapsedTimer clock;
        clock.start();
        const int code = RunCli({QStringLiteral("channels"), QStringLiteral("--demo"), QStringLiteral("--baud"),
                                    QString::number(Baud), QStringLiteral("--poll-interval"), QStringLiteral("40")},
            out, err, false);
        fast.push_back(clock.nsecsElapsed() / 1e6);
        if (code != 0) {
            std::fprintf(stderr, "fast run failed: %s\n", err.data().constData());
            return 1;
        }
    }

    std::vector<double> program;
    TSimProcess sim;
    if (sim.Start({QStringLiteral("--pty"), QStringLiteral("--wire-time")})) {
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const TProgramRun cli = RunCliOnPort(
                QStringLiteral("channels"), sim.Path, {QStringLiteral("--baud"), QString::number(Baud)}, 60000);
            program.push_back(clock.nsecsElapsed() / 1e6);
            if (cli.Code != 0) {
                std::fprintf(stderr, "program run failed: %s\n", qPrintable(cli.Err));
                program.clear();
                break;
            }
        }
        sim.Terminate();
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(sim.Failure));
    }

    std::printf("linkora-cli channels at %d Bd, %d runs (median, min, max in ms)\n", Baud, runs);
    std::printf("  wire-time floor of 4 blocks    %8.1f\n", wireFloor);
    std::printf("  floor with the frame gaps      %8.1f\n", gapFloor);
    auto line = [&](const char* what, const std::vector<double>& v) {
        if (v.empty()) {
            std::printf("  %-30s   (not run)\n", what);
            return;
        }
        std::printf("  %-30s %8.1f  %8.1f  %8.1f   %.1fx the wire floor\n", what, Median(v),
            *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), Median(v) / wireFloor);
    };
    line("in-process (--demo)", inProcess);
    line("program over a pty", program);
    std::printf("  %-30s %8.1f  %8.1f  %8.1f   %.1fx the wire floor\n", "in-process, --poll-interval 40", Median(fast),
        *std::min_element(fast.begin(), fast.end()), *std::max_element(fast.begin(), fast.end()),
        Median(fast) / wireFloor);
    return 0;
}
