// The program's gateway communicator against the simulated gateway, over the in-process
// virtual link and over a pseudo-terminal, ticked by hand and waiting for every byte in
// flight (so that a loaded machine only makes them slower), and once on its own timer:
// the poll cycle, the decoded blocks, the command flows, settings writes, and the message
// counters under injected faults compared with what the counting rule predicts.

#include "platform/AfComPort.h"
#include "gateway/GWYKomunikator.h"
#include "sim/GatewaySimulator.h"
#include "TestSupport.h"
#include "platform/VirtualLink.h"

#include <QSocketNotifier>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
// The counting rule: a request is counted when sent, and the one before it as an error
// if no full reply came for it; a full reply counts as received or, when it fails its
// CRC, comes from another slave, for another function or refuses the request, as an
// error. Bytes in front of a valid reply (noise, an echo, a 0x00) are no error.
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
        case TFault::WrongAddress:
        case TFault::WrongFunction:
        case TFault::Exception:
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
            ++FramesSent;
            if (tx.Data[1] == 0x03)
                Requested.append(static_cast<uint16_t>((tx.Data[2] << 8) | tx.Data[3]));
        };
        Kom.FOnReceived = [this](const TFrameBuffer& rx) { BytesRead += rx.Len; };
        Kom.SetOnBlock([this] {
            TRegisterBlock words;
            Kom.GetReplyWords(words);
            const uint16_t at = Kom.GetBlockAddress();
            Delivered.append(at);
            Last[at] = QVector<uint16_t>(words.begin(), words.end());
            TRegisterBlock expected;
            Sim.Model().ReadRegisters(at, 100, expected.data());
            WordsMatch = WordsMatch && words == expected;
        });
        Sim.OnExchange = [this](const QByteArray& request, const QByteArray&, TFault fault) {
            if (request.at(1) != 0x03)
                return;
            Prediction.Request();
            Prediction.Reply(fault);
        };
    }
    ~TRig()
    {
        Kom.Close();
        StopSecondReader();
    }

    // Another reader on the pseudo-terminal, as a terminal program left open on the
    // adapter; it is served before the port and takes what it finds.
    void StartSecondReader()
    {
        FOther = ::open(Sim.PtyPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(FOther >= 0);
        FOtherNotifier = std::make_unique<QSocketNotifier>(FOther, QSocketNotifier::Read);
        QObject::connect(FOtherNotifier.get(), &QSocketNotifier::activated, FOtherNotifier.get(), [this] {
            char buf[512];
            ssize_t n;
            while ((n = ::read(FOther, buf, sizeof buf)) > 0)
                Stolen += n;
        });
    }
    void StopSecondReader()
    {
        FOtherNotifier.reset();
        if (FOther >= 0)
            ::close(FOther);
        FOther = -1;
    }

    // Serves the pseudo-terminal without opening the master on it yet.
    void OpenPty()
    {
        QString error;
        QVERIFY2(Sim.OpenPty(QString(), error), qPrintable(error));
    }

    // handTicked: the master's ticks come from the test, never from its timer.
    void Open(bool handTicked = true)
    {
        if (FVia == TVia::VirtualLink) {
            static int serial = 0;
            const QString name = QStringLiteral("e2e gateway %1").arg(++serial);
            auto link = std::make_shared<TVirtualLink>();
            TVirtualLink::Register(name, link);
            FLink = link.get();
            Sim.AttachVirtualLink(link, name);
            Kom.Open(name);
        } else {
            if (Sim.PtyPath().isEmpty())
                OpenPty();
            Kom.Open(Sim.PtyPath());
        }
        // Only the timer: the master keeps polling, its ticks come from the test.
        if (handTicked)
            Kom.Timer()->stop();
    }

    // Lets every byte in flight arrive, including replies the simulator holds back. Over
    // the pseudo-terminal the kernel carries them, so this waits until the simulator has
    // seen every frame sent and the master (or the second reader) every byte answered.
    void Settle()
    {
        if (FVia == TVia::Pty) {
            const bool settled = QTest::qWaitFor(
                [this] {
                    return Sim.Idle() && Sim.RequestsReceived() + Sim.Collisions() >= FramesSent
                        && BytesRead + Port.InCount() + Stolen >= Sim.BytesSent();
                },
                20000);
            QVERIFY2(settled, "bytes still in flight after 20 s");
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            return;
        }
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
    int FramesSent = 0;
    qint64 BytesRead = 0;
    qint64 Stolen = 0;

private:
    TVia FVia;
    TVirtualLink* FLink = nullptr;
    int FOther = -1;
    std::unique_ptr<QSocketNotifier> FOtherNotifier;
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
        rig.PollRequests(8);
        QCOMPARE(rig.Requested, CycleFromOpen);
        QCOMPARE(rig.Delivered, CycleFromOpen);
        QVERIFY(rig.WordsMatch);
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(8, 8, 0, false));
    }

    // On its own timer: what a loaded machine cannot change is which blocks come and what
    // they hold (a reply held up past a tick is a timeout, and that is timing).
    void ownTimerOverPty()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        rig.Open(false);
        rig.Kom.SetPollInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(QSet<uint16_t>(rig.Delivered.begin(), rig.Delivered.end()).size() == 7, 60000);
        rig.Kom.SetTimerEnabled(false);
        QCOMPARE(rig.Requested.first(), uint16_t(1000));
        QVERIFY(rig.WordsMatch);
        const TCounterValues v = rig.Kom.Counters().Values();
        QVERIFY(v.Rx == rig.Delivered.size() && v.Rx + v.Err <= v.Tx);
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
        QTest::addColumn<int>("via");
        const int drop = int(TFault::Drop), crc = int(TFault::BadCrc), split = int(TFault::Split),
                  noise = int(TFault::Noise), delay = int(TFault::Delay), echo = int(TFault::Echo),
                  zero = int(TFault::LeadingZero), address = int(TFault::WrongAddress),
                  function = int(TFault::WrongFunction), exception = int(TFault::Exception), none = int(TFault::None);
        const QList<std::pair<const char*, QVector<int>>> rows {{"drop", {drop}}, {"bad CRC", {crc}},
            {"split", {split}}, {"noise", {noise}}, {"delay", {delay}}, {"echo", {echo}}, {"leading 0x00", {zero}},
            {"wrong slave address", {address}}, {"wrong function", {function}}, {"exception", {exception}},
            {"three drops in a row", {drop, drop, drop}}, {"drop then bad CRC", {drop, crc}},
            {"bad CRC then drop", {none, crc, drop, none, drop}},
            {"refused, echoed, another slave", {exception, echo, address, zero, exception, function}},
            {"everything",
                {split, drop, noise, echo, delay, crc, drop, split, none, echo, zero, address, function, exception}}};
        for (const auto& [name, faults] : rows) {
            QTest::addRow("%s, virtual link", name) << faults << int(TVia::VirtualLink);
            QTest::addRow("%s, pty", name) << faults << int(TVia::Pty);
        }
    }
    void countersUnderFaults()
    {
        QFETCH(QVector<int>, faults);
        QFETCH(int, via);
        TRecordingDialogs dialogs;
        TRig rig(static_cast<TVia>(via));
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

    // A terminal program left open on the adapter reads the line too: the replies it takes
    // are lost, but the port is no more lost than the adapter is, and once it is gone the
    // gateway is read as before.
    void secondReaderOnTheLine()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        QStringList lost;
        QObject::connect(&rig.Port, &TAfComPort::PortLost, &rig.Port, [&](const QString& r) { lost << r; });
        rig.OpenPty();
        rig.StartSecondReader();
        rig.Open();
        rig.PollRequests(10);
        QVERIFY(rig.Stolen > 0);
        QVERIFY(rig.Kom.IsActive());
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(','))));
        rig.StopSecondReader();
        const int before = rig.Delivered.size();
        rig.PollRequests(10);
        QVERIFY(rig.Delivered.size() >= before + 7);
        QVERIFY(rig.Kom.IsActive());
        QVERIFY(lost.isEmpty());
        QVERIFY(rig.WordsMatch);
    }

    // A ROM code written while a read's reply is on its way, on a half-duplex line where
    // the two would collide: the write waits for the next tick, reaches the channel, and
    // no reply is lost.
    void romWriteWhileAReadIsPendingOverPty()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        rig.Sim.SetWireTime(true);
        rig.Sim.SetHalfDuplex(true);
        rig.Open();
        rig.PollRequests(3);
        rig.Kom.TimerTick(); // block 0 requested; its reply takes a fifth of a second at 9600 Bd
        rig.Kom.WriteChannelRom({0x28FF, 0x1234, 0x5678, 0xABCD}, 21);
        rig.Settle();
        const QVector<uint16_t> block = rig.TickUntilBlock(200);
        QCOMPARE(Words(block, 0), (TRomWords {0x28FF, 0x1234, 0x5678, 0xABCD}));
        QCOMPARE(rig.Sim.Collisions(), 0);
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
        QCOMPARE(rig.Delivered.mid(0, 4), (QVector<uint16_t> {1000, 1100, 1200, 0}));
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
    // its tail then comes in front of the next reply, which is taken from behind it.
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
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(1, 2, 0, false));
        QCOMPARE(rig.Delivered, QVector<uint16_t> {1100});
        rig.Tick();
        QCOMPARE(rig.Requested, (QVector<uint16_t> {1000, 1100, 1200}));
        QCOMPARE(rig.Delivered, (QVector<uint16_t> {1100, 1200}));
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(2, 3, 0, false));
        QVERIFY(rig.WordsMatch);
    }

    // Ten thousand polls with every kind of fault mixed in, ticked by hand.
    void soak()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::VirtualLink);
        TFaultInjector& faults = rig.Sim.Faults();
        faults.SetSeed(20240611);
        faults.SetRates({0.02, 0.02, 0.03, 0.02, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01});
        faults.SplitDelayMs = 1;
        faults.DelayMs = 1;
        rig.Open();
        rig.PollRequests(10000);
        const TFaultCounts& c = faults.Counts();
        QCOMPARE(c.Replies, 10000);
        QVERIFY(c.Dropped > 100 && c.BadCrc > 100 && c.Split > 150 && c.Noise > 100 && c.Delayed > 40 && c.Echoed > 40);
        QVERIFY(c.LeadingZero > 40 && c.WrongAddress > 40 && c.WrongFunction > 40 && c.Exception > 40);
        QCOMPARE(Counters(rig.Kom.Counters().Values()), Counters(rig.Prediction));
        QCOMPARE(rig.Delivered.size(), rig.Prediction.Rx);
        QCOMPARE(rig.Prediction.Err, c.Failing());
        QVERIFY(rig.WordsMatch);
    }

    void commandsOverPty()
    {
        TRecordingDialogs dialogs;
        TRig rig(TVia::Pty);
        rig.Open();
        rig.PollRequests(2);
        rig.Kom.FindNew(0);
        const QVector<uint16_t> service = rig.TickUntilBlock(1000);
        QCOMPARE(service[11], Status::Ok);
        const TRomWords fresh = Words(service, 12);
        rig.Kom.SaveNewDevice(20);
        const QVector<uint16_t> block = rig.TickUntilBlock(100);
        QCOMPARE(Words(block, 90), fresh);
        QCOMPARE(block[99], uint16_t(0));
        QVERIFY(rig.Kom.QueueWrites({{2304, 1004}}));
        rig.Kom.ForceNextBlock(4);
        QCOMPARE(rig.TickUntilBlock(1000)[4], uint16_t(2304));
        QVERIFY(rig.WordsMatch);
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
    }
};

QTEST_GUILESS_MAIN(TestSimE2e)
#include "tst_sim_e2e.moc"
