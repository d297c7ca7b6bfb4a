// The configuration import against the simulated gateway on an in-process link: what
// goes on the wire and in which order, the progress it shows, the read-back and how it
// ends when the gateway refuses a channel or the port goes away.

#include "gateway/GWYKomunikator.h"
#include "sim/GatewaySimulator.h"
#include "gateway/ImportView.h"
#include "TestSupport.h"
#include "platform/VirtualLink.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
// Poll interval in milliseconds given to the communicator. The timing checks accept a gap of
// Interval less 2, so 18 ms between a channel's delete and its ROM write still passes.
constexpr int Interval = 20;

// One frame as the communicator handed it to the port, with the rig clock's elapsed milliseconds
// at that moment, so tests can check both the bytes and the spacing between writes.
struct TSentFrame
{
    QByteArray Bytes;
    qint64 AtMs;
};

// Import view that records instead of drawing. Begin, Reconnect and Finish go into Log in call
// order, and each Step's position and text go into two parallel lists. OnStep lets a test act
// partway through the import, such as closing the port at a chosen position.
class TRecordingView : public IImportView
{
public:
    void Begin(const QString& caption, int maximum) override
    {
        Log << QStringLiteral("begin %1 max %2").arg(caption).arg(maximum);
    }
    void Step(int position, const QString& text) override
    {
        Positions << position;
        Texts << text;
        if (OnStep)
            OnStep(position);
    }
    bool Reconnect() override
    {
        Log << QStringLiteral("reconnect");
        // The answer comes from Connected, so a test sets it false to make the communicator's
        // attempt to get the link back fail.
        return Connected;
    }
    void Finish() override { Log << QStringLiteral("finish"); }

    QStringList Log;
    QList<int> Positions;
    QStringList Texts;
    bool Connected = true;
    std::function<void(int)> OnStep;
};

// Wires one communicator to the simulator over a fresh virtual link. The link is registered under
// the name before the simulator attaches and before Kom.Open looks it up. FOnSent is set before
// Open, so Sent holds every frame the communicator sends from the start, in order.
class TImportRig
{
public:
    TImportRig()
    {
        // This counter is shared by every rig in the process, so each rig gets a new link name
        // ("import gateway 1", then "import gateway 2"). Links registered by earlier tests
        // therefore never share a name with a later rig's link.
        static int serial = 0;
        Name = QStringLiteral("import gateway %1").arg(++serial);
        Sim.SetDriftEnabled(false);
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(Name, link);
        Sim.AttachVirtualLink(link, Name);
        Clock.start();
        Kom.FOnSent = [this](const TFrameBuffer& tx) {
            // Each frame is copied as exactly Len bytes together with its send time, which makes
            // Sent the complete wire log that Writes() and the read-back check filter.
            Sent.append({QByteArray(reinterpret_cast<const char*>(tx.Data), tx.Len), Clock.elapsed()});
        };
        Kom.Open(Name);
        Kom.SetPollInterval(Interval);
    }
    ~TImportRig() { Kom.Close(); }

    // The file's records: every channel of the gateway as it is now.
    std::vector<TChannelRecord> FileOfCurrentChannels()
    {
        // Index n - 1 holds channel n, so the file has numbers 1..40 with the ROM codes the model
        // holds when this is called. Tests change the model afterwards so that the gateway and the
        // file differ.
        std::vector<TChannelRecord> records(40);
        for (int n = 1; n <= 40; ++n) {
            records[size_t(n - 1)].Number = uint8_t(n);
            records[size_t(n - 1)].ROMCode = Sim.Model().ChannelRom(n);
        }
        return records;
    }

    // Frames with function 06 or 16, in order, as hex.
    QList<TSentFrame> Writes() const
    {
        QList<TSentFrame> out;
        // The second byte is the Modbus function code: 0x06 writes one register and 0x10 (16)
        // writes several. Frames of one byte or less are skipped so that index 1 exists.
        for (const TSentFrame& f : Sent)
            if (f.Bytes.size() > 1 && (f.Bytes[1] == 0x06 || f.Bytes[1] == 0x10))
                out << f;
        return out;
    }

    QString Name;
    QElapsedTimer Clock;
    TGatewaySimulator Sim;
    TAfComPort Port;
    // Members are built in declaration order, so Port exists before Kom takes its address, and Kom
    // is destroyed before Port.
    TGWYKomunikator Kom {&Port};
    QList<TSentFrame> Sent;
    TRecordingView View;
};
} // namespace

class TestImport : public QObject
{
    Q_OBJECT
private slots:
    void importRestoresTheFilesRomCodes()
    {
        TRecordingDialogs dialogs;
        TImportRig rig;
        const std::vector<TChannelRecord> file = rig.FileOfCurrentChannels();
        // The gateway changed since the backup: two channels deleted, one reassigned, one new.
        rig.Sim.Model().FreeChannel(1);
        rig.Sim.Model().FreeChannel(21);
        rig.Sim.Model().AssignChannel(22, {0x2811, 0x2222, 0x3333, 0x4444});
        rig.Sim.Model().AssignChannel(40, {0x2855, 0x6666, 0x7777, 0x8888});

        const TImportResult result = rig.Kom.WriteChannelsFromFile(file, 39, QStringLiteral("gw.bin"), rig.View);

        for (int n = 1; n <= 40; ++n)
            QVERIFY2(rig.Sim.Model().ChannelRom(n) == file[size_t(n - 1)].ROMCode, qPrintable(QString::number(n)));
        // All 40 records count as written, untouched channels included, so every numbered record
        // is written whether or not it differs.
        QCOMPARE(result.Written.size(), 40);
        QVERIFY(result.Mismatched.isEmpty());
        QVERIFY(result.Unread.isEmpty());
        QVERIFY(!result.Stopped);
        QCOMPARE(dialogs.Asked, QStringList({QStringLiteral("info: Channels has been overwritten.")}));

        // Progress 1..40 with the channel as the user numbers it.
        QCOMPARE(rig.View.Positions.size(), 40);
        QCOMPARE(rig.View.Positions.first(), 1);
        QCOMPARE(rig.View.Positions.last(), 40);
        // The text's channel is the position less one: position 1 shows Channel 0, and the 21st
        // step, at index 20, shows Channel 20.
        QCOMPARE(rig.View.Texts.first(), QStringLiteral("Writing channels from file gw.bin... (Channel 0)"));
        QCOMPARE(rig.View.Texts.at(20), QStringLiteral("Writing channels from file gw.bin... (Channel 20)"));
        // Begin gets the record count as its maximum, then there is one Reconnect after the writes
        // (Connected is true here), then Finish.
        QCOMPARE(rig.View.Log,
            QStringList({QStringLiteral("begin LINKORA Tool - Import from file max 40"), QStringLiteral("reconnect"),
                QStringLiteral("finish")}));

        // Channel 21: delete word 0x0F14 to 1020, then four registers from 200, an interval apart.
        const QList<TSentFrame> writes = rig.Writes();
        // 80 writes means two per channel, a delete then a ROM write, so channel 21's pair sits at
        // indices 40 and 41.
        QCOMPARE(writes.size(), 80);
        const TSentFrame& del = writes.at(40);
        const TSentFrame& rom = writes.at(41);
        // Slave 1, function 06, register 0x03FC (1020), value 0x0F14, with WithCrc appending the
        // checksum.
        QCOMPARE(del.Bytes, WithCrc(Hex("01 06 03 FC 0F 14")));
        // Function 0x10 from register 0x00C8 (200), four registers, eight data bytes. Those eight
        // bytes must be file[20]'s ROM code, that is channel 21's.
        QCOMPARE(rom.Bytes.left(7), Hex("01 10 00 C8 00 04 08"));
        QCOMPARE(rom.Bytes.mid(7, 8), QByteArray::fromHex(RomCodeText(file[20].ROMCode).toLatin1()));
        QVERIFY2(rom.AtMs - del.AtMs >= Interval - 2, qPrintable(QString::number(rom.AtMs - del.AtMs)));
        QVERIFY(writes.at(42).AtMs - rom.AtMs >= Interval - 2);

        // Read back: the four channel blocks after the last write, then polling from block 0.
        QList<int> readsAfter;
        // Only read requests (function 03) at or after the last write's time are kept. Bytes 2 and
        // 3 are the start register in big-endian order, so "03 E8" gives 1000.
        for (const TSentFrame& f : std::as_const(rig.Sent))
            if (f.AtMs >= writes.last().AtMs && f.Bytes[1] == 0x03)
                readsAfter << ((uint8_t(f.Bytes[2]) << 8) | uint8_t(f.Bytes[3]));
        QCOMPARE(readsAfter.mid(0, 4), QList<int>({0, 100, 200, 300}));
        QVERIFY(rig.Kom.TimerEnabled());
        QCOMPARE(int(rig.Kom.BlockIndex()), 6);
    }

    void recordsOfNoChannelSendNothing()
    {
        TRecordingDialogs dialogs;
        TImportRig rig;
        std::vector<TChannelRecord> file = rig.FileOfCurrentChannels();
        for (int i = 0; i < 40; ++i)
            if (i != 4)
                file[size_t(i)] = TChannelRecord {}; // number 0: never read before saving
        file[7].Number = 41;
        rig.Kom.WriteChannelsFromFile(file, 39, QStringLiteral("zero.bin"), rig.View);
        const QList<TSentFrame> writes = rig.Writes();
        QCOMPARE(writes.size(), 2);
        // Channel 5's delete: register 0x03F2 (1010) with 0x0F04, which is four above the 0x0F00
        // that the 0x0F14 for channel 21 implies for channel 1.
        QCOMPARE(writes.at(0).Bytes, WithCrc(Hex("01 06 03 F2 0F 04")));
        QCOMPARE(rig.View.Positions.size(), 40);
        QCOMPARE(dialogs.Asked, QStringList({QStringLiteral("info: Channels has been overwritten.")}));
    }

    void refusedChannelIsNamed()
    {
        TRecordingDialogs dialogs;
        TImportRig rig;
        const std::vector<TChannelRecord> file = rig.FileOfCurrentChannels();
        rig.Sim.Model().FreeChannel(3);
        rig.Sim.Model().SetRomWriteRefused(3, true);
        rig.Sim.Model().FreeChannel(24);
        rig.Sim.Model().SetRomWriteRefused(24, true);
        const TImportResult result = rig.Kom.WriteChannelsFromFile(file, 39, QStringLiteral("gw.bin"), rig.View);
        // Both channels were freed and refuse the ROM write, so the read-back still differs there.
        // Mismatched holds the numbers 3 and 24, while the message names them one lower, as 2 and
        // 23.
        QCOMPARE(result.Mismatched, QVector<int>({3, 24}));
        QCOMPARE(dialogs.Asked,
            QStringList({QStringLiteral("error: The gateway did not take the file's ROM code in channel 2, 23.")}));
    }

    void portClosingStopsWithOneMessage()
    {
        TRecordingDialogs dialogs;
        TImportRig rig;
        const std::vector<TChannelRecord> file = rig.FileOfCurrentChannels();
        // Closing the port while position 5 is shown, with Reconnect failing, ends the import with
        // five channels written. The message reports the same five out of 40.
        rig.View.OnStep = [&rig](int position) {
            if (position == 5)
                rig.Port.Close();
        };
        rig.View.Connected = false;
        const TImportResult result = rig.Kom.WriteChannelsFromFile(file, 39, QStringLiteral("gw.bin"), rig.View);
        QVERIFY(result.Stopped);
        QCOMPARE(result.Written.size(), 5);
        QCOMPARE(dialogs.Asked,
            QStringList(
                {QStringLiteral("error: Communication port is inactive. The import stopped after 5 of 40 channels.")}));
        // The link stayed closed: polling does not resume on it.
        QVERIFY(!rig.Kom.TimerEnabled());
        // Finish is still the last call on the view even when the import stops early.
        QCOMPARE(rig.View.Log.last(), QStringLiteral("finish"));
    }

    // The device goes away right after a channel's delete: closed at once, or (as an
    // adapter pulled out) the line cut and the loss reported by the system only a moment
    // after the channel's ROM code was handed over. Either way that channel's ROM code
    // never reached the gateway, so it is not counted as written.
    void deviceGoneAfterADeleteDoesNotCountThatChannel_data()
    {
        // Channel is the 1-based channel whose delete triggers the loss. With cut false the port
        // closes right away. With cut true the link is cut and the port closes 3 * Interval = 60
        // ms later.
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("cut");
        QTest::newRow("first, closed") << 1 << false;
        QTest::newRow("fifth, closed") << 5 << false;
        QTest::newRow("first, cut") << 1 << true;
        QTest::newRow("fifth, cut") << 5 << true;
        QTest::newRow("last, cut") << 40 << true;
    }

    void deviceGoneAfterADeleteDoesNotCountThatChannel()
    {
        QFETCH(int, channel);
        QFETCH(bool, cut);
        TRecordingDialogs dialogs;
        TImportRig rig;
        const std::vector<TChannelRecord> file = rig.FileOfCurrentChannels();
        const std::shared_ptr<TVirtualLink> link = TVirtualLink::Find(rig.Name);
        QVERIFY(link);
        const auto record = rig.Kom.FOnSent;
        // The word the delete frame carries for this channel, for example 0x0F14 for channel 21 as
        // in the first test.
        const uint16_t deleteWord = static_cast<uint16_t>(Cmd::DeleteChannel + channel - 1);
        bool gone = false;
        QTimer lossReported;
        lossReported.setSingleShot(true);
        QObject::connect(&lossReported, &QTimer::timeout, [&rig] { rig.Port.Close(); });
        // Wraps the rig's recorder so frames are still logged. It matches an 8-byte function-06
        // frame whose bytes 4 and 5 are the delete word's high and low bytes. Gone makes it fire
        // once only.
        rig.Kom.FOnSent = [&](const TFrameBuffer& tx) {
            record(tx);
            if (!gone && tx.Len == 8 && tx.Data[1] == 0x06 && tx.Data[4] == (deleteWord >> 8)
                && tx.Data[5] == (deleteWord & 0xFF)) {
                gone = true;
                if (cut) {
                    link->SetCut(true);
                    // With the link cut but the port still open, the ROM write that follows the
                    // delete reaches nothing. The single-shot timer only closes the port if the
                    // event loop runs while the import is going on.
                    lossReported.start(3 * Interval);
                } else {
                    rig.Port.Close();
                }
            }
        };
        rig.View.Connected = false;
        const TImportResult result = rig.Kom.WriteChannelsFromFile(file, 39, QStringLiteral("gw.bin"), rig.View);
        QVERIFY(gone);
        QVERIFY(result.Stopped);
        // Written stops one short of the channel: 0 for the first, 4 for the fifth, 39 for the
        // last.
        QCOMPARE(result.Written.size(), channel - 1);
        QVERIFY(!result.Written.contains(channel));
        QCOMPARE(dialogs.Asked,
            QStringList({QStringLiteral("error: Communication port is inactive. The import stopped after %1 of 40 "
                                        "channels.")
                             .arg(channel - 1)}));
    }
};

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
