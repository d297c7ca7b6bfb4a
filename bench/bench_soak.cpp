// A long soak of the gateway communicator against the simulated gateway over a
// pseudo-terminal, on the communicator's own timer, with every fault kind of the
// simulator injected into the read replies, the replies taking their time on the wire and
// a half-duplex line where a frame sent during a reply collides with it. A ROM code is
// written every ten seconds right after a read request went out.
//
// usage: bench_soak [minutes] [rate] [baud]      (defaults: 20 minutes, 0.03, 19200)
//
// Printed: the master's counters against the injected faults that must count as failed
// requests (dropped, bad CRC, another slave's address, another function, exception), the
// replies behind an echo, a 0x00 or noise that were lost (must be 0), the clean replies
// lost (a loaded machine may hold a reply past a tick), the ROM writes that did not reach
// the gateway and the collisions on the line (must be 0), the poll interval as measured,
// and the resident memory at the start and the end.

#include "BenchSupport.h"
#include "platform/AfComPort.h"
#include "gateway/GWYKomunikator.h"
#include "sim/GatewaySimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <vector>

namespace {
const char* FaultName(TFault f)
{
    switch (f) {
    case TFault::None:
        return "none";
    case TFault::Drop:
        return "drop";
    case TFault::BadCrc:
        return "bad CRC";
    case TFault::Split:
        return "split";
    case TFault::Noise:
        return "noise";
    case TFault::Delay:
        return "delay";
    case TFault::Echo:
        return "echo";
    case TFault::LeadingZero:
        return "leading 0x00";
    case TFault::WrongAddress:
        return "wrong address";
    case TFault::WrongFunction:
        return "wrong function";
    case TFault::Exception:
        return "exception";
    }
    return "?";
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::max(0.1, atof(argv[1])) : 20.0;
    const double rate = argc > 2 ? std::clamp(atof(argv[2]), 0.0, 0.1) : 0.03;
    const int baud = argc > 3 ? std::max(1200, atoi(argv[3])) : 19200;

    TGatewaySimulator sim;
    sim.SetWireTime(true);
    sim.SetHalfDuplex(true);
    TFaultInjector& faults = sim.Faults();
    faults.SetSeed(8);
    faults.SetFunctionFilter(0x03);
    faults.SetRates({rate, rate, rate, rate, rate, rate, rate, rate, rate, rate});
    QString error;
    if (!sim.OpenPty(QString(), error)) {
        std::printf("cannot open a pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }

    TAfComPort port;
    TGWYKomunikator kom(&port);
    kom.SetBaudRate(baud);
    std::printf("bench_soak: %.1f min at %d Bd (poll interval %d ms), each of 10 fault kinds at %.1f %%, wire time, "
                "half-duplex\n",
        minutes, baud, kom.PollInterval(), rate * 100);
    std::fflush(stdout);

    // Replies leave the simulator in order and the master takes them in order, so a block
    // delivered belongs to the reply whose last byte went out last. Per fault kind: read
    // replies sent, and blocks delivered from them.
    struct TSent
    {
        TFault Fault;
        bool Read;
    };
    std::deque<TSent> onTheWay;
    TSent lastSent {TFault::None, false};
    bool lastAttributed = true;
    int sentByKind[11] = {};
    int deliveredByKind[11] = {};
    int unattributed = 0;
    std::vector<qint64> sentMs;
    QElapsedTimer clock;
    clock.start();
    int romIssued = 0;
    int romIssuedWhilePending = 0;
    int romSeen = 0;
    bool romDue = false;
    sim.OnExchange = [&](const QByteArray& request, const QByteArray& reply, TFault fault) {
        const bool read = request.at(1) == 0x03;
        romSeen += request.at(1) == 0x10 ? 1 : 0;
        if (reply.isEmpty() || fault == TFault::Drop)
            return;
        onTheWay.push_back({fault, read});
    };
    sim.OnReplySent = [&] {
        if (onTheWay.empty())
            return;
        lastSent = onTheWay.front();
        onTheWay.pop_front();
        lastAttributed = false;
        if (lastSent.Read)
            ++sentByKind[static_cast<int>(lastSent.Fault)];
    };
    kom.FOnSent = [&](const TFrameBuffer& tx) {
        if (tx.Data[1] != 0x03)
            return;
        sentMs.push_back(clock.elapsed());
        if (!romDue)
            return;
        romDue = false;
        // On the next turn of the event loop: the reply to this request is on its way.
        QMetaObject::invokeMethod(
            &app,
            [&] {
                if (!kom.IsActive())
                    return;
                romIssuedWhilePending += kom.Counters().FReplyPending ? 1 : 0;
                const uint16_t tag = static_cast<uint16_t>(romIssued++);
                kom.WriteChannelRom({0x28FF, 0x1234, 0x5678, tag}, 40);
            },
            Qt::QueuedConnection);
    };
    int blocks = 0;
    kom.SetOnBlock([&] {
        ++blocks;
        if (lastAttributed || !lastSent.Read) {
            ++unattributed;
            return;
        }
        lastAttributed = true;
        ++deliveredByKind[static_cast<int>(lastSent.Fault)];
    });

    kom.Open(sim.PtyPath());
    const long rssStart = ResidentKb();
    long rssAfterWarmUp = -1;

    QTimer romTimer;
    QObject::connect(&romTimer, &QTimer::timeout, [&] { romDue = true; });
    romTimer.start(10000);
    QTimer report;
    int minute = 0;
    QObject::connect(&report, &QTimer::timeout, [&] {
        ++minute;
        if (minute == 1)
            rssAfterWarmUp = ResidentKb();
        const TCounterValues v = kom.Counters().Values();
        std::printf("  %3d min  Tx %6d  Rx %6d  Err %5d  failing faults %5d  RSS %ld kB\n", minute, v.Tx, v.Rx, v.Err,
            faults.Counts().Failing(), ResidentKb());
        std::fflush(stdout);
    });
    report.start(60000);
    QTimer::singleShot(static_cast<int>(minutes * 60000), &app, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const long rssEnd = ResidentKb();
    romTimer.stop();
    // The reply to the last request is let in before the port closes.
    kom.SetTimerEnabled(false);
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    kom.Close();

    int lostBehindNoise = 0;
    int lostClean = 0;
    int noisy = 0;
    int deliveredFailing = 0;
    for (int k = 0; k < 11; ++k) {
        const auto f = static_cast<TFault>(k);
        const int lost = sentByKind[k] - deliveredByKind[k];
        if (f == TFault::Echo || f == TFault::LeadingZero || f == TFault::Noise) {
            noisy += sentByKind[k];
            lostBehindNoise += lost;
        } else if (f == TFault::None || f == TFault::Split || f == TFault::Delay) {
            lostClean += lost;
        } else {
            deliveredFailing += deliveredByKind[k];
        }
    }
    // Intervals between read requests that followed each other without a pause.
    std::vector<double> intervals;
    for (size_t i = 1; i < sentMs.size(); ++i) {
        const qint64 d = sentMs[i] - sentMs[i - 1];
        if (d < kom.PollInterval() * 3 / 2)
            intervals.push_back(static_cast<double>(d));
    }
    std::sort(intervals.begin(), intervals.end());
    const double mean
        = intervals.empty() ? 0 : std::accumulate(intervals.begin(), intervals.end(), 0.0) / intervals.size();

    const TCounterValues v = kom.Counters().Values();
    const TFaultCounts& c = faults.Counts();
    std::printf("\n[after %.1f min]\n", clock.elapsed() / 60000.0);
    std::printf("  read requests       Tx %d, Rx %d, Err %d, blocks delivered %d\n", v.Tx, v.Rx, v.Err, blocks);
    std::printf("  injected            %d of %d replies:", c.Total(), c.Replies);
    const int injected[11] = {0, c.Dropped, c.BadCrc, c.Split, c.Noise, c.Delayed, c.Echoed, c.LeadingZero,
        c.WrongAddress, c.WrongFunction, c.Exception};
    for (int k = 1; k < 11; ++k)
        std::printf(" %s %d%s", FaultName(static_cast<TFault>(k)), injected[k], k < 10 ? "," : "\n");
    std::printf("  Err against faults that must count (drop + bad CRC + wrong address + wrong function + exception)"
                ": %d against %d (difference %+d)\n",
        v.Err, c.Failing(), v.Err - c.Failing());
    std::printf("  replies behind echo / 0x00 / noise: %d, lost %d (master counted %d noisy replies, %d noise bytes)\n",
        noisy, lostBehindNoise, kom.NoisyReplies(), kom.NoiseBytes());
    std::printf("  clean, split or delayed replies lost: %d; blocks handed on from a failing reply: %d; blocks "
                "that matched no reply: %d\n",
        lostClean, deliveredFailing, unattributed);
    std::printf("  ROM writes issued %d (%d while a reply was pending), reached the gateway %d, collisions on the "
                "line %d\n",
        romIssued, romIssuedWhilePending, romSeen, sim.Collisions());
    if (!intervals.empty())
        std::printf(
            "  poll interval set %d ms, measured mean %.1f ms, min %.0f, median %.0f, max %.0f (%zu intervals)\n",
            kom.PollInterval(), mean, intervals.front(), intervals[intervals.size() / 2], intervals.back(),
            intervals.size());
    std::printf(
        "  RSS kB at start %ld, after the first minute %ld, at the end %ld\n", rssStart, rssAfterWarmUp, rssEnd);
    return 0;
}
