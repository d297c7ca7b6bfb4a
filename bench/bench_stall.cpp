// Polls kept of polls due while the event loop is blocked now and then, as a busy window
// blocks it: the Modbus master polls the simulator process over a pseudo-terminal at
// 115200 Bd with wire-time replies, and a timer sleeps inside its slot at a fixed pace.
// A poll is kept when its reply was counted; every reply taken for silence costs the
// master a one-second pause and the polls that would have gone out in it.
//
// usage: bench_stall [seconds] [poll-ms] [stalls] [stall-ms]   (defaults: 21 s, 28 ms, 40, 40 ms)

#include "SimProcess.h"
#include "comm/ModbusKomunikator.h"
#include "platform/AfComPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
int Arg(const QStringList& args, int i, int fallback)
{
    bool ok = false;
    const int v = i < args.size() ? args[i].toInt(&ok) : 0;
    return ok && v > 0 ? v : fallback;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = Arg(args, 1, 21);
    const int pollMs = Arg(args, 2, 28);
    const int stalls = Arg(args, 3, 40);
    const int stallMs = Arg(args, 4, 40);

    if (!QFileInfo::exists(SimulatorBinary())) {
        std::fprintf(stderr, "bench_stall: simulator not found; set LINKORA_SIM_BIN\n");
        return 1;
    }
    TSimProcess sim;
    if (!sim.Start({QStringLiteral("--pty"), QStringLiteral("--wire-time"), QStringLiteral("--no-drift")})) {
        std::fprintf(stderr, "bench_stall: %s\n", qPrintable(sim.Failure));
        return 1;
    }

    TAfComPort port;
    TModbusKomunikator master(&port);
    port.SetBaudRate(115200);
    int pauses = 0;
    QObject::connect(master.Timer(), &QTimer::timeout, &app, [&] {
        static bool wasPaused = false;
        const bool paused = master.State() == msPause;
        pauses += paused && !wasPaused;
        wasPaused = paused;
    });
    master.Open(sim.Path);
    master.SetPollInterval(pollMs);

    // Wait for the first answer, then count from a clean start.
    QElapsedTimer clock;
    clock.start();
    while (master.Counters().FRxCount == 0 && clock.elapsed() < 10000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    master.Counters().Reset();
    pauses = 0;

    QTimer stall;
    stall.setTimerType(Qt::PreciseTimer);
    stall.setInterval(seconds * 1000 / stalls);
    QObject::connect(
        &stall, &QTimer::timeout, &app, [&] { std::this_thread::sleep_for(std::chrono::milliseconds(stallMs)); });
    stall.start();
    clock.restart();
    while (clock.elapsed() < seconds * 1000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    stall.stop();
    master.SetTimerEnabled(false);
    // The last request's reply is still on its way.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 200)
        app.processEvents(QEventLoop::WaitForMoreEvents, 20);

    const TCounterValues v = master.Counters().Values();
    const int due = seconds * 1000 / pollMs;
    std::printf("stall pattern: %d stalls of %d ms in %d s, poll %d ms, 115200 Bd, wire time\n", stalls, stallMs,
        seconds, pollMs);
    std::printf("polls kept %d of %d due (%d sent), Err %d, pauses %d\n", v.Rx, due, v.Tx, v.Err, pauses);
    master.Close();
    return 0;
}
