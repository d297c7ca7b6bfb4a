// The program's gateway communicator against the simulated gateway, over the in-process
// virtual link (ticked by hand) and over a pseudo-terminal (on its own timer): the poll
// cycle, the decoded blocks, the command flows, settings writes, and the message counters
// under injected faults compared with what the counting rule predicts.

#include "AfComPort.h"
#include "GWYKomunikator.h"
#include "GatewaySimulator.h"
#include "TestSupport.h"
#include "VirtualLink.h"

#include <QtTest>
#include <memory>

namespace {
// The counting rule: a request is counted when sent, and the one before it as an error
// if no full reply came for it; a full reply counts as received or, with a bad CRC, as
// an error. Faults the master cannot tell from a bad CRC (noise in front, an echo) are
// errors too.
struct TCountPrediction
{
    int Tx = 0;
    int Rx = 0;
    int Err = 0;
    bool Timeout = false;
    bool Pending = false;

    void Request()
    {
        ++Tx;
        Timeout = Pending;
        if (Pending)
            ++Err;
        Pending = true;
    }
    void Reply(TFault fault)
    {
        switch (fault) {
        case TFault::Drop:
            return;
        case TFault::BadCrc:
        case TFault::Noise:
        case TFault::Echo:
            ++Err;
            break;
        default:
            ++Rx;
            break;
        }
        Pending = false;
        Timeout = false;
    }
};

QString Counters(int rx, int tx, int err, bool timeout)
{
    return QStringLiteral("Rx %1 Tx %2 Err %3 %4").arg(rx).arg(tx).arg(err).arg(timeout ? "Timeout" : "-");
}

QString Counters(const TCounterValues& v)
{
    return Counters(v.Rx, v.Tx, v.Err, v.Timeout);
}

QString Counters(const TCountPrediction& p)
{
    return Counters(p.Rx, p.Tx, p.Err, p.Timeout);
}

TRomWords Words(const QVector<uint16_t>& block, int at)
{
    return {block[at], block[at + 1], block[at + 2], block[at + 3]};
}

enum class TVia { VirtualLink, Pty };

class TRig
{
public:
    explicit TRig(TVia via)
        : FVia(via)
    {
        Sim.SetDriftEnabled(false);
        Sim.Faults().SetFunctionFilter(0x03);
        Kom.FOnSent = [this](const TFrameBuffer& tx) {
            if (tx.Data[1] == 0x03)
                Requested.append(static_cast<uint16_t>((tx.Data[2] << 8) | tx.Data[3]));
        };
        Kom.SetOnBlock([this] {
            uint16_t words[100];
            Kom.GetReplyWords(words);
            const uint16_t at = Kom.GetBlockAddress();
            Delivered.append(at);
            Last[at] = QVector<uint16_t>(words, words + 100);
            uint16_t expected[100];
            Sim.Model().ReadRegisters(at, 100, expected);
            WordsMatch = WordsMatch && std::equal(words, words + 100, expected);
        });
        Sim.OnExchange = [this](const QByteArray& request, const QByteArray&, TFault fault) {
            if (request.at(1) != 0x03)
                return;
            Prediction.Request();
            Prediction.Reply(fault);
        };
    }
    ~TRig() { Kom.Close(); }

    void Open()
    {
        if (FVia == TVia::VirtualLink) {
            static int serial = 0;
            const QString name = QStringLiteral("e2e gateway %1").arg(++serial);
            auto link = std::make_shared<TVirtualLink>();
            TVirtualLink::Register(name, link);
            FLink = link.get();
            Sim.AttachVirtualLink(link, name);
            Kom.Open(name);
            // Ticked by hand from here on.
            Kom.SetTimerEnabled(false);
        } else {
            QString error;
            QVERIFY2(Sim.OpenPty(QString(), error), qPrintable(error));
            Kom.Open(Sim.PtyPath());
        }
    }

    // Lets every byte in flight arrive, including replies the simulator holds back.
    void Settle()
    {
        for (int round = 0; round < 100000; ++round) {
            QCoreApplication::processEvents();
            if (Sim.Idle() && FLink->Slave().BytesAvailable() == 0)
                break;
            if (!Sim.Idle())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void Tick()
    {
        Kom.TimerTick();
        Settle();
    }

    // Ticks until the block at address arrives; its words, or nothing after maxTicks.
    QVector<uint16_t> TickUntilBlock(uint16_t address, int maxTicks = 20)
    {
        const int seen = Delivered.size();
        for (int i = 0; i < maxTicks; ++i) {
            Tick();
            for (int k = seen; k < Delivered.size(); ++k)
                if (Delivered[k] == address)
                    return Last.value(address);
        }
        return {};
    }

    // Sends read requests by ticking until n more went out.
    void PollRequests(int n)
    {
        const int target = Requested.size() + n;
        while (Requested.size() < target)
            Tick();
    }

    TGatewaySimulator Sim;
    TAfComPort Port;
    TGWYKomunikator Kom {&Port};
    QVector<uint16_t> Requested;
    QVector<uint16_t> Delivered;
    QHash<uint16_t, QVector<uint16_t>> Last;
    bool WordsMatch = true;
    TCountPrediction Prediction;

private:
    TVia FVia;
    TVirtualLink* FLink = nullptr;
};

const QVector<uint16_t> CycleFromOpen = {1000, 1100, 1200, 0, 100, 200, 300, 1000};
} // namespace

class TestSimE2e : public QObject
{
    Q_OBJECT
private slots:
    void blockOrderAndWordsOverVirtualLink()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Open();
        rig.PollRequests(8);
        QCOMPARE(rig.Requested, CycleFromOpen);
        QCOMPARE(rig.Delivered, CycleFromOpen);
        QVERIFY(rig.WordsMatch);
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(8, 8, 0, false));
        // The words the channel boxes decode: channel 21's signed temperature, a free position.
        QCOMPARE(rig.Last[200][4], uint16_t(0xFF83));
        QCOMPARE(rig.Last[100][99], uint16_t(255));
        QCOMPARE(rig.Last[1000][0], uint16_t(109));
    }

    void blockOrderAndWordsOverPty()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        rig.Open();
        rig.Kom.SetPollInterval(40);
        QTRY_VERIFY_WITH_TIMEOUT(rig.Delivered.size() >= 8, 20000);
        rig.Kom.SetTimerEnabled(false);
        QCOMPARE(rig.Requested.mid(0, 8), CycleFromOpen);
        QCOMPARE(rig.Delivered.mid(0, 8), CycleFromOpen);
        QVERIFY(rig.WordsMatch);
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
    }

    // Find new, then save new device into a channel: the search's status and ROM code show in
    // the service block read right after the command, the device in the channel's block.
    void findNewThenSaveNewDevice()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Open();
        rig.PollRequests(3);
        rig.Kom.FindNew(0);
        const int before = rig.Requested.size();
        const QVector<uint16_t> service = rig.TickUntilBlock(1000);
        QCOMPARE(rig.Requested.at(before), uint16_t(1000));
        QCOMPARE(service[10], Cmd::FindNew);
        QCOMPARE(service[11], Status::Ok);
        const TRomWords fresh = Words(service, 12);
        QVERIFY(!RomIsEmpty(fresh));
        QCOMPARE(Words(service, 22), TRomWords {});

        rig.Kom.SaveNewDevice(13);
        const int saved = rig.Requested.size();
        const QVector<uint16_t> block = rig.TickUntilBlock(100);
        QCOMPARE(rig.Requested.at(saved), uint16_t(100));
        QCOMPARE(Words(block, 20), fresh);
        QCOMPARE(block[29], uint16_t(0));
        QVERIFY(block[24] != 0);
        QCOMPARE(rig.TickUntilBlock(1000)[10], uint16_t(Cmd::SaveNewDevice + 12));
        QVERIFY(rig.WordsMatch);
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
    }

    // Find all fills line 2's found list; save found device stores one of them by its index.
    void findAllThenSaveFoundDevice()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Open();
        rig.Kom.FindAll(1);
        QCOMPARE(rig.TickUntilBlock(1000)[21], Status::Ok);
        const QVector<uint16_t> found = rig.TickUntilBlock(1200);
        QVERIFY(!found.isEmpty());
        int entries = 0;
        while (entries < 20 && !RomIsEmpty(Words(found, 5 * entries)))
            ++entries;
        QCOMPARE(entries, int(rig.Sim.Model().Devices(2).size()));
        const int k = entries - 1;
        const TRomWords chosen = Words(found, 5 * k);
        rig.Kom.SaveFoundDevice(found[5 * k + 4], 36);
        const QVector<uint16_t> block = rig.TickUntilBlock(300);
        QCOMPARE(rig.Last[1000].isEmpty(), false);
        QCOMPARE(Words(block, 60), chosen);
        QCOMPARE(block[69], uint16_t(0));
        QCOMPARE(rig.TickUntilBlock(1000)[20], uint16_t(((0x80 + found[5 * k + 4]) << 8) | 36));
    }

    void deleteChannelAndRomCodeWrite()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Open();
        QCOMPARE(rig.TickUntilBlock(200)[9], uint16_t(0));
        rig.Kom.DeleteChannel(21);
        QVector<uint16_t> block = rig.TickUntilBlock(200);
        QCOMPARE(block[9], uint16_t(255));
        QCOMPARE(Words(block, 0), TRomWords {});

        // A ROM code nobody on the line answers to: the channel times out.
        // The write goes out at once, between two ticks; its reply is in before the next tick.
        rig.Kom.WriteChannelRom({0x28FF, 0x1234, 0x5678, 0xABCD}, 21);
        rig.Settle();
        const int written = rig.Requested.size();
        block = rig.TickUntilBlock(200);
        QCOMPARE(rig.Requested.at(written), uint16_t(200));
        QCOMPARE(Words(block, 0), (TRomWords {0x28FF, 0x1234, 0x5678, 0xABCD}));
        QCOMPARE(block[9], uint16_t(5));

        // The code of a device on the line brings its readings back.
        const TRomWords first = rig.Sim.Model().Devices(2).front().Rom();
        rig.Kom.WriteChannelRom(first, 40);
        rig.Settle();
        block = rig.TickUntilBlock(300);
        QCOMPARE(Words(block, 90), first);
        QCOMPARE(block[99], uint16_t(0));
        QVERIFY(rig.WordsMatch);
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
    }

    void settingsWrites()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Open();
        rig.PollRequests(2);
        QVERIFY(rig.Kom.QueueWrites({{1152, 1002}, {2, 1006}, {2, 1005}, {17, 1003}, {30, 1053}, {25, 1054}, {4, 1055},
            {95, 1004}, {3, 1008}}));
        rig.Kom.ForceNextBlock(4);
        const QVector<uint16_t> block = rig.TickUntilBlock(1000);
        QCOMPARE(block[2], uint16_t(1152));
        QCOMPARE(block[6], uint16_t(2));
        QCOMPARE(block[5], uint16_t(2));
        QCOMPARE(block[3], uint16_t(17));
        QCOMPARE(block[53], uint16_t(30));
        QCOMPARE(block[54], uint16_t(25));
        QCOMPARE(block[55], uint16_t(4));
        // Refused with an exception: the registers keep their values.
        QCOMPARE(block[4], uint16_t(96));
        QCOMPARE(block[8], uint16_t(0));
        QCOMPARE(rig.Sim.Slave().Exceptions(), 2);
        // The USB link keeps answering at address 1 whatever the RS485 port is set to.
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(rig.Requested.size(), rig.Requested.size(), 0, false));
    }

    // Faults queued on the next read replies, then clean replies; the counters must come out
    // as the counting rule predicts from the faults, and every valid block must be delivered.
    void countersUnderFaults_data()
    {
        QTest::addColumn<QVector<int>>("faults");
        const int drop = int(TFault::Drop), crc = int(TFault::BadCrc), split = int(TFault::Split),
                  noise = int(TFault::Noise), delay = int(TFault::Delay), echo = int(TFault::Echo),
                  none = int(TFault::None);
        QTest::newRow("drop") << QVector<int> {drop};
        QTest::newRow("bad CRC") << QVector<int> {crc};
        QTest::newRow("split") << QVector<int> {split};
        QTest::newRow("noise") << QVector<int> {noise};
        QTest::newRow("delay") << QVector<int> {delay};
        QTest::newRow("echo") << QVector<int> {echo};
        QTest::newRow("three drops in a row") << QVector<int> {drop, drop, drop};
        QTest::newRow("drop then bad CRC") << QVector<int> {drop, crc};
        QTest::newRow("bad CRC then drop") << QVector<int> {none, crc, drop, none, drop};
        QTest::newRow("everything") << QVector<int> {split, drop, noise, echo, delay, crc, drop, split, none, echo};
    }
    void countersUnderFaults()
    {
        QFETCH(QVector<int>, faults);
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Sim.Faults().SplitDelayMs = 3;
        rig.Sim.Faults().DelayMs = 10;
        for (int f : faults)
            rig.Sim.Faults().Queue(static_cast<TFault>(f));
        rig.Open();
        rig.PollRequests(faults.size() + 3);
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(rig.Prediction));
        QCOMPARE(rig.Delivered.size(), rig.Prediction.Rx);
        QVERIFY(rig.WordsMatch);
    }

    // A reply that comes after the master gave up on it, during its pause, still counts.
    void lateReplyDuringPause()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Sim.Faults().DelayMs = 100;
        rig.Sim.Faults().Queue(TFault::Delay);
        rig.Open();
        rig.Kom.TimerTick();
        QCoreApplication::processEvents();
        QCOMPARE(rig.Requested.size(), 1);
        rig.Kom.TimerTick();
        QCOMPARE(rig.Kom.State(), msPause);
        rig.Settle();
        QCOMPARE(rig.Delivered, QVector<uint16_t> {1000});
        rig.Tick();
        rig.Tick();
        QCOMPARE(rig.Requested, (QVector<uint16_t> {1000, 1100}));
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(2, 2, 0, false));
    }

    // A reply split across a tick: the master takes its head as a short reply and moves on;
    // its tail then runs into the next reply, which fails its CRC.
    void splitAcrossTick()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        rig.Sim.Faults().SplitDelayMs = 100;
        rig.Sim.Faults().Queue(TFault::Split);
        rig.Open();
        rig.Kom.TimerTick();
        QTRY_VERIFY(rig.Port.InCount() > 0);
        QVERIFY(!rig.Sim.Idle());
        rig.Tick();
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(0, 2, 1, false));
        rig.Tick();
        QCOMPARE(rig.Requested, (QVector<uint16_t> {1000, 1100, 1200}));
        QCOMPARE(rig.Delivered, QVector<uint16_t> {1200});
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(1, 3, 1, false));
    }

    // Ten thousand polls with every kind of fault mixed in, ticked by hand.
    void soak()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        TFaultInjector& faults = rig.Sim.Faults();
        faults.SetSeed(20240611);
        faults.SetRates({0.02, 0.02, 0.03, 0.02, 0.01, 0.01});
        faults.SplitDelayMs = 1;
        faults.DelayMs = 1;
        rig.Open();
        rig.PollRequests(10000);
        const TFaultCounts& c = faults.Counts();
        QCOMPARE(c.Replies, 10000);
        QVERIFY(c.Dropped > 100 && c.BadCrc > 100 && c.Split > 150 && c.Noise > 100 && c.Delayed > 40 && c.Echoed > 40);
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(rig.Prediction));
        QCOMPARE(rig.Delivered.size(), rig.Prediction.Rx);
        QCOMPARE(rig.Prediction.Err, c.Dropped + c.BadCrc + c.Noise + c.Echoed);
        QVERIFY(rig.WordsMatch);
    }

    // The same over the pseudo-terminal on the communicator's own timer; the interval
    // leaves every reply, also a delayed or split one, far more time than it needs.
    void countersUnderFaultsOverPty()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        rig.Sim.Faults().SplitDelayMs = 5;
        rig.Sim.Faults().DelayMs = 20;
        for (TFault f : {TFault::None, TFault::Drop, TFault::BadCrc, TFault::Split, TFault::Noise, TFault::Delay,
                 TFault::Echo, TFault::Drop, TFault::Drop, TFault::None})
            rig.Sim.Faults().Queue(f);
        rig.Open();
        rig.Kom.SetPollInterval(250);
        QTRY_VERIFY_WITH_TIMEOUT(rig.Requested.size() >= 12, 30000);
        rig.Kom.SetTimerEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(Counters(rig.Kom.Counters().Values()), Counters(rig.Prediction), 5000);
        QCOMPARE(rig.Prediction.Tx, rig.Requested.size());
        QCOMPARE(rig.Delivered.size(), rig.Prediction.Rx);
        QVERIFY(rig.WordsMatch);
    }

    void commandsOverPty()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        rig.Open();
        rig.Kom.SetPollInterval(30);
        QTRY_VERIFY_WITH_TIMEOUT(rig.Delivered.size() >= 2, 10000);
        rig.Kom.FindNew(0);
        rig.Last.clear();
        QTRY_VERIFY_WITH_TIMEOUT(rig.Last.contains(1000), 10000);
        QCOMPARE(rig.Last[1000][11], Status::Ok);
        const TRomWords fresh = Words(rig.Last[1000], 12);
        rig.Kom.SaveNewDevice(20);
        rig.Last.clear();
        QTRY_VERIFY_WITH_TIMEOUT(rig.Last.contains(100), 10000);
        QCOMPARE(Words(rig.Last[100], 90), fresh);
        QCOMPARE(rig.Last[100][99], uint16_t(0));
        QVERIFY(rig.Kom.QueueWrites({{2304, 1004}}));
        rig.Last.clear();
        QTRY_VERIFY_WITH_TIMEOUT(rig.Last.contains(1000), 10000);
        QCOMPARE(rig.Last[1000][4], uint16_t(2304));
        rig.Kom.SetTimerEnabled(false);
        QVERIFY(rig.WordsMatch);
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
    }
};

QTEST_GUILESS_MAIN(TestSimE2e)
#include "tst_sim_e2e.moc"
