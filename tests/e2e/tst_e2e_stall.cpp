// The Modbus master on a pseudo-terminal to the simulator process, whose replies take
// their time on the wire, while the event loop is blocked again and again as a busy
// window blocks it. A reply that arrived during the block is waiting in the system when
// the next tick comes; it must be taken as the answer, not mistaken for silence.

#include "SimProcess.h"
#include "comm/ModbusKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/TrafficTap.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

namespace {
constexpr int PollMs = 40;
constexpr int StallMs = 60;
constexpr int Requests = 80;
constexpr int DeadlineMs = 30000;
constexpr int DrainMs = 3000;
constexpr int ReplyLength = 205;

class TReceivedBytes : public ITrafficSink
{
public:
    void OnTraffic(TTrafficKind kind, const QString&, const uint8_t*, int count) override
    {
        if (kind == TTrafficKind::Received)
            Bytes += count;
    }
    int Bytes = 0;
};

void Stall()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(StallMs));
}
} // namespace

class TestE2EStall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator"); }

    void cleanup() { TrafficTap::SetSink(nullptr); }

    void repliesWaitingAfterABlockedLoop_data()
    {
        QTest::addColumn<bool>("afterRequest");
        // Blocked right after every other request went out: the reply arrives during the
        // block and the tick is overdue when it ends, every time.
        QTest::newRow("blocked after the request") << true;
        // Blocked by a timer of its own, at whatever point of the cycle it falls.
        QTest::newRow("blocked by another timer") << false;
    }

    void repliesWaitingAfterABlockedLoop()
    {
        QFETCH(bool, afterRequest);

        TSimProcess sim;
        QVERIFY2(sim.Start({QStringLiteral("--pty"), QStringLiteral("--wire-time"), QStringLiteral("--no-drift")}),
            qPrintable(sim.Failure));

        TReceivedBytes received;
        TrafficTap::SetSink(&received);

        TAfComPort port;
        TModbusKomunikator master(&port);
        port.SetBaudRate(115200);
        bool timeoutSeen = false;
        master.SetOnCounters([&](const TCounterValues& v) { timeoutSeen = timeoutSeen || v.Timeout; });
        // Connected after the master's own tick, so it sees the state each tick left.
        bool paused = false;
        connect(master.Timer(), &QTimer::timeout, this, [&] { paused = paused || master.State() == msPause; });

        int readRequests = 0;
        master.FOnSent = [&](const TFrameBuffer& frame) {
            if (frame.Len > 1 && frame.Data[1] == 0x03 && ++readRequests % 2 == 0 && afterRequest)
                Stall();
        };
        QTimer stall;
        stall.setInterval(2 * StallMs + PollMs / 4);
        stall.setTimerType(Qt::PreciseTimer);
        connect(&stall, &QTimer::timeout, this, &Stall);

        master.Open(sim.Path);
        master.SetPollInterval(PollMs);
        // Started once the link answers, so that the blocks meet a running cycle.
        QTRY_VERIFY_WITH_TIMEOUT(master.Counters().FRxCount > 0, DeadlineMs);
        if (!afterRequest)
            stall.start();

        QElapsedTimer clock;
        clock.start();
        while (master.Counters().FTxCount < Requests && clock.elapsed() < DeadlineMs)
            QTest::qWait(10);
        stall.stop();
        master.SetTimerEnabled(false);
        QVERIFY2(master.Counters().FTxCount >= Requests, "the master stopped polling");

        // The last request's reply is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(master.Counters().FRxCount, master.Counters().FTxCount, DrainMs);
        const TCounterValues v = master.Counters().Values();
        QVERIFY2(!paused, "a reply waiting in the system was taken for silence");
        QCOMPARE(v.Err, 0);
        QVERIFY(!timeoutSeen);
        QCOMPARE(master.NoisyReplies(), 0);
        // Each reply was read and reported exactly once.
        QCOMPARE(received.Bytes, v.Rx * ReplyLength);
        master.Close();
    }
};

QTEST_GUILESS_MAIN(TestE2EStall)
#include "tst_e2e_stall.moc"
