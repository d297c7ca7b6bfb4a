/*
 * Drives TGWYKomunikator through a TMasterRig, whose Sent list records every frame written. A
 * TScriptedSlave answers on the rig's link, and each rig.Tick is one step of the poll timer. The
 * tests check which frame goes out on which tick, how a queued command is sent on the next tick,
 * pauses polling for one tick and moves the next block read to the block it affects, and when
 * commands are refused: a closed port, a batch already waiting, a timed-out link or out-of-range
 * arguments. The last tests check that serial settings chosen by list position reach both the port
 * and the link.
 */
#include "gateway/GWYKomunikator.h"
#include "ScriptedSlave.h"
#include "TestSupport.h"

#include <QtTest>

namespace {
// Only 8-byte frames with function 0x03, the block reads, are kept, with their start register
// taken big-endian from bytes 2 and 3. For example, "01 03 03 E8 00 64 .." gives 1000. Write
// frames drop out, so the result lists polling order alone.
QList<int> ReadStarts(const QList<QByteArray>& frames)
{
    QList<int> starts;
    for (const QByteArray& f : frames)
        if (f.size() == 8 && f[1] == 0x03)
            starts << ((uint8_t(f[2]) << 8) | uint8_t(f[3]));
    return starts;
}

// Runs one command by its name as the table spells it.
void Run(TGWYKomunikator& kom, const QString& op, int a, int b)
{
    // b is used only by SaveFoundDevice. WriteChannelRom always writes the same ROM words, with a
    // as the channel. Any other name fails the test.
    if (op == QLatin1String("FindNew"))
        kom.FindNew(a);
    else if (op == QLatin1String("FindNewAll"))
        kom.FindNewAll(a);
    else if (op == QLatin1String("FindAll"))
        kom.FindAll(a);
    else if (op == QLatin1String("SaveNewDevice"))
        kom.SaveNewDevice(a);
    else if (op == QLatin1String("DeleteChannel"))
        kom.DeleteChannel(a);
    else if (op == QLatin1String("DeleteChannelNow"))
        kom.DeleteChannelNow(a);
    else if (op == QLatin1String("SaveFoundDevice"))
        kom.SaveFoundDevice(a, b);
    else if (op == QLatin1String("WriteChannelRom"))
        kom.WriteChannelRom({0x28FF, 0x1234, 0x5678, 0xABCD}, a);
    else
        QFAIL("unknown operation");
}
} // namespace

class TestGWYKomunikator : public QObject
{
    Q_OBJECT
private slots:
    // A queued command goes out at the next tick, the tick after the pause resumes
    // polling, and the next one reads the block that shows the command's effect.
    void queuedCommands_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QByteArray>("frame"); // CRC included
        // nextRead is the block read that follows the command: the block holding the command's
        // channel, or 1000 for the find commands. For example, DeleteChannel(21) gives 200, the
        // block of channels 21 to 30.
        QTest::addColumn<int>("nextRead");
        QTest::newRow("DeleteChannel(21)") << "DeleteChannel" << 21 << 0 << Hex("01 06 03 FC 0F 14 4C 41") << 200;
        // DeleteChannel(20) writes 0x0F13 to 1010, where 0x13 = 19 is the 0-based channel. Channel
        // 21 moves to register 1020 with 0x14 = 20.
        QTest::newRow("DeleteChannel(20)") << "DeleteChannel" << 20 << 0 << Hex("01 06 03 F2 0F 13 6C 40") << 100;
        QTest::newRow("SaveNewDevice(1)") << "SaveNewDevice" << 1 << 0 << Hex("01 06 03 F2 09 00 2E 2D") << 0;
        // SaveNewDevice(40) sends the 0-based 39 (0x27) to 1020, and the next read is block 300.
        QTest::newRow("SaveNewDevice(40)") << "SaveNewDevice" << 40 << 0 << Hex("01 06 03 FC 09 27 0F F4") << 300;
        QTest::newRow("FindNew(0)") << "FindNew" << 0 << 0 << Hex("01 06 03 F2 05 FF 6B 6D") << 1000;
        QTest::newRow("FindNewAll(0)") << "FindNewAll" << 0 << 0 << Hex("01 06 03 F2 06 FF 6B 9D") << 1000;
        QTest::newRow("FindAll(1)") << "FindAll" << 1 << 0 << Hex("01 06 03 FC 07 FF 0B CE") << 1000;
        // SaveFoundDevice(i, c) writes 0x80 + i in the high byte and channel index c in the low
        // byte. These rows send c = 5 and 19 to 1010 and c = 25 and 39 to 1020. The next read is
        // the block of c, so 25 gives 200.
        QTest::newRow("SaveFoundDevice(3,5)") << "SaveFoundDevice" << 3 << 5 << Hex("01 06 03 F2 83 05 89 4E") << 0;
        QTest::newRow("SaveFoundDevice(3,25)") << "SaveFoundDevice" << 3 << 25 << Hex("01 06 03 FC 83 19 E9 44") << 200;
        QTest::newRow("SaveFoundDevice(0,19)") << "SaveFoundDevice" << 0 << 19 << Hex("01 06 03 F2 80 13 08 70") << 100;
        QTest::newRow("SaveFoundDevice(0,39)") << "SaveFoundDevice" << 0 << 39 << Hex("01 06 03 FC 80 27 68 64") << 300;
        // The largest accepted device index, 127, makes the high byte 0xFF.
        QTest::newRow("SaveFoundDevice(127,0)") << "SaveFoundDevice" << 127 << 0 << Hex("01 06 03 F2 FF 00 69 8D") << 0;
    }
    void queuedCommands()
    {
        QFETCH(QString, op);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QByteArray, frame);
        QFETCH(int, nextRead);
        // The slave answers on the rig's link, and the port is opened before the first tick.
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick(); // block 1000 read; left alone, polling would go on with 1100
        Run(rig.Kom, op, a, b);
        // The command is only queued: Sent still holds just the first read.
        QCOMPARE(rig.Sent.size(), 1);
        rig.Tick();
        QCOMPARE(rig.Sent.size(), 2);
        QCOMPARE(ToHex(rig.Sent[1]), ToHex(frame));
        rig.Tick(); // only resumes polling after the pause
        QCOMPARE(rig.Sent.size(), 2);
        rig.Tick();
        // Because only reads are listed, the command frame drops out, and the second entry shows
        // where polling resumed.
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, nextRead}));
    }

    void writeChannelRom()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick();
        // Channel 13's ROM is written as four words to register 120, which is (13-1)*10, without
        // waiting for a tick. The next tick reads block 100, which holds that channel.
        rig.Kom.WriteChannelRom({0x28FF, 0x1234, 0x5678, 0xABCD}, 13);
        QCOMPARE(rig.Sent.size(), 2); // at once, not queued
        QCOMPARE(ToHex(rig.Sent[1]), QStringLiteral("01 10 00 78 00 04 08 28 FF 12 34 56 78 AB CD 87 E9"));
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 100}));
    }

    void deleteChannelNow()
    {
        // There is no slave and no tick here: DeleteChannelNow writes at once, bypasses the queue
        // and leaves the transmit counter at 0.
        TMasterRig rig;
        rig.Open();
        rig.Kom.DeleteChannelNow(21);
        QCOMPARE(rig.Sent.size(), 1);
        QCOMPARE(ToHex(rig.Sent[0]), QStringLiteral("01 06 03 FC 0F 14 4C 41"));
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        QCOMPARE(rig.Kom.Counters().FTxCount, 0);
    }

    void outOfRangeSendsNothing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("DeleteChannel(0)") << "DeleteChannel" << 0 << 0;
        QTest::newRow("DeleteChannel(41)") << "DeleteChannel" << 41 << 0;
        QTest::newRow("SaveNewDevice(0)") << "SaveNewDevice" << 0 << 0;
        QTest::newRow("SaveNewDevice(41)") << "SaveNewDevice" << 41 << 0;
        QTest::newRow("DeleteChannelNow(41)") << "DeleteChannelNow" << 41 << 0;
        QTest::newRow("SaveFoundDevice c=40") << "SaveFoundDevice" << 3 << 40;
        QTest::newRow("SaveFoundDevice c=-1") << "SaveFoundDevice" << 3 << -1;
        // Wrapped into the high byte these would become other commands: 0x0200, 0x0905, 0x0F05.
        QTest::newRow("SaveFoundDevice i=128") << "SaveFoundDevice" << 128 << 0;
        QTest::newRow("SaveFoundDevice i=137") << "SaveFoundDevice" << 137 << 5;
        QTest::newRow("SaveFoundDevice i=143") << "SaveFoundDevice" << 143 << 5;
        QTest::newRow("SaveFoundDevice i=-1") << "SaveFoundDevice" << -1 << 5;
        QTest::newRow("WriteChannelRom(0)") << "WriteChannelRom" << 0 << 0;
        QTest::newRow("WriteChannelRom(41)") << "WriteChannelRom" << 41 << 0;
        QTest::newRow("FindNew line 2") << "FindNew" << 2 << 0;
        QTest::newRow("FindAll line -1") << "FindAll" << -1 << 0;
    }
    // A rejected command queues nothing, the next tick reads 1100 as if no command had been given,
    // and no dialog is shown.
    void outOfRangeSendsNothing()
    {
        QFETCH(QString, op);
        QFETCH(int, a);
        QFETCH(int, b);
        TRecordingDialogs dialogs;
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick();
        Run(rig.Kom, op, a, b);
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100}));
        QCOMPARE(rig.Sent.size(), 2);
        QVERIFY(dialogs.Asked.isEmpty());
    }

    void commandsOnClosedPortAreRefused()
    {
        TRecordingDialogs dialogs;
        TMasterRig rig;
        // Without rig.Open the port is inactive. Each of the three calls shows the same info text,
        // and nothing is queued or sent, not even WriteChannelRom, which otherwise writes at once.
        rig.Kom.FindNew(0);
        rig.Kom.DeleteChannel(5);
        rig.Kom.WriteChannelRom({1, 2, 3, 4}, 5);
        QCOMPARE(dialogs.Asked, QStringList(3, QStringLiteral("info: Communication port is inactive.")));
        QVERIFY(rig.Sent.isEmpty());
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
    }

    // A command offered while another batch waits is refused with a word to the user;
    // it neither joins the batch nor moves the read that shows the batch's result.
    void commandWhileBatchPendingIsRefused()
    {
        TRecordingDialogs dialogs;
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick(); // block 1000
        // FindNew is accepted and queued. The next two commands are refused as Busy while it
        // waits, and each refusal shows its own error text.
        QCOMPARE(rig.Kom.FindNew(0), TWriteRefusal::None);
        QCOMPARE(rig.Kom.DeleteChannel(25), TWriteRefusal::Busy);
        QCOMPARE(rig.Kom.SaveFoundDevice(1, 30), TWriteRefusal::Busy);
        QCOMPARE(dialogs.Asked, QStringList(2, QStringLiteral("error: Busy, try again.")));
        QCOMPARE(rig.Kom.QueuedWrites(), 1);
        // Three ticks cover sending the command, the pause and the block read, so Sent ends with
        // the read, the FindNew frame and a second read.
        for (int i = 0; i < 3; ++i)
            rig.Tick();
        QCOMPARE(ToHex(rig.Sent[1]), ToHex(WithCrc(Hex("01 06 03 F2 05 FF"))));
        QCOMPARE(rig.Sent.size(), 3);
        // Still the block of the accepted command, not the channel block of the refused ones.
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1000}));
    }

    void commandsRefusedWhileTimeout()
    {
        TRecordingDialogs dialogs;
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        // With the slave silent, no replies come, and after four ticks the counters report a
        // timeout.
        slave.Silent = true;
        rig.Open();
        for (int i = 0; i < 4; ++i)
            rig.Tick();
        QVERIFY(rig.Kom.Counters().IsTimeout());
        const int before = rig.Sent.size();
        const uint8_t blockBefore = rig.Kom.BlockIndex();
        // DeleteChannelNow returns nothing and shows nothing, so only the three calls below add
        // the timeout text.
        rig.Kom.DeleteChannelNow(3); // the import's own write: dropped silently as before
        QCOMPARE(rig.Kom.FindAll(1), TWriteRefusal::LinkTimeout);
        QCOMPARE(rig.Kom.SaveNewDevice(2), TWriteRefusal::LinkTimeout);
        QCOMPARE(rig.Kom.EnterChannelRom({0x2800, 0, 0, 0}, 2), TWriteRefusal::LinkTimeout);
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        // A refused command leaves the polled block where it was.
        QCOMPARE(rig.Kom.BlockIndex(), blockBefore);
        QCOMPARE(rig.Sent.size(), before);
        const QString text = QStringLiteral(
            "error: The gateway does not answer. Nothing was sent; try again when the connection works.");
        QCOMPARE(dialogs.Asked, QStringList(3, text));
    }

    // The refusal a caller gets back and what it shows, for callers with a text of their own.
    void refusalTexts_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << int(TWriteRefusal::None) << QString() << QString();
        QTest::newRow("inactive") << int(TWriteRefusal::PortInactive) << "Communication port is inactive."
                                  << "info: Communication port is inactive.";
        QTest::newRow("busy") << int(TWriteRefusal::Busy) << "Busy, try again."
                              << "error: Busy, try again.";
        QTest::newRow("timeout") << int(TWriteRefusal::LinkTimeout)
                                 << "The gateway does not answer. Nothing was sent; try again when the connection "
                                    "works."
                                 << "error: The gateway does not answer. Nothing was sent; try again when the "
                                    "connection works.";
        QTest::newRow("invalid") << int(TWriteRefusal::Invalid) << QString() << QString();
    }
    // None and Invalid have no text and show nothing. The others show their text with a prefix for
    // the dialog kind: info for an inactive port, error for Busy and a timeout.
    void refusalTexts()
    {
        QFETCH(int, refusal);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TRecordingDialogs dialogs;
        QCOMPARE(WriteRefusalText(TWriteRefusal(refusal)), text);
        ReportWriteRefusal(TWriteRefusal(refusal));
        QCOMPARE(dialogs.Asked, shown.isEmpty() ? QStringList() : QStringList {shown});
    }

    // TryQueueWrites refuses a batch as the commands do but leaves the telling to its caller.
    void tryQueueWritesShowsNothing()
    {
        TRecordingDialogs dialogs;
        TMasterRig rig;
        // TryQueueWrites returns the same refusals as the commands: PortInactive before Open, None
        // for the first batch, and Busy while that batch waits. The two accepted writes stay
        // queued, and no dialog appears.
        QCOMPARE(rig.Kom.TryQueueWrites({{1, 1001}}), TWriteRefusal::PortInactive);
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        QCOMPARE(rig.Kom.TryQueueWrites({{1, 1001}, {2, 1002}}), TWriteRefusal::None);
        QCOMPARE(rig.Kom.TryQueueWrites({{3, 1003}}), TWriteRefusal::Busy);
        QCOMPARE(rig.Kom.QueuedWrites(), 2);
        QVERIFY(dialogs.Asked.isEmpty());
    }

    void stopBits_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("portBits"); // what the port ends with, starting from one stop bit
        // Positions 0 and 1 select one and two stop bits. Positions 2 and 255 leave the port and
        // the link at one stop bit, while StopBits still returns the position given.
        QTest::newRow("0 one") << 0 << 1;
        QTest::newRow("1 two") << 1 << 2;
        QTest::newRow("2 unchanged") << 2 << 1;
        QTest::newRow("255 unchanged") << 255 << 1;
    }
    void stopBits()
    {
        QFETCH(int, position);
        QFETCH(int, portBits);
        TMasterRig rig;
        rig.Open();
        rig.Kom.SetStopBits(uint8_t(position));
        QCOMPARE(int(rig.Kom.StopBits()), position);
        QCOMPARE(int(rig.Port.StopBits()), portBits);
        QCOMPARE(rig.Link->Settings().StopBits, portBits);
    }

    // This works without Open as well: two stop bits set through position 1 survive the
    // out-of-range position 2.
    void stopBitsTwoThenOutOfRangeKeepsTwo()
    {
        TMasterRig rig;
        rig.Kom.SetStopBits(1);
        rig.Kom.SetStopBits(2);
        QCOMPARE(int(rig.Kom.StopBits()), 2);
        QCOMPARE(rig.Port.StopBits(), TAfStopBits::Two);
    }

    void parity_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("portParity");
        // Parity starts at EVEN through SetParity(2), so position 3 leaves the port and the link
        // at even parity while Parity() reports 3.
        QTest::newRow("NONE") << 0 << 0;
        QTest::newRow("ODD") << 1 << 1;
        QTest::newRow("EVEN") << 2 << 2;
        QTest::newRow("3 unchanged") << 3 << 2;
    }
    void parity()
    {
        QFETCH(int, position);
        QFETCH(int, portParity);
        TMasterRig rig;
        rig.Open();
        rig.Kom.SetParity(2);
        rig.Kom.SetParity(uint8_t(position));
        QCOMPARE(int(rig.Kom.Parity()), position);
        QCOMPARE(int(rig.Port.Parity()), portParity);
        QCOMPARE(rig.Link->Settings().Parity, portParity);
    }

    void baudIndex_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("interval");
        // The position picks the rate from the 16-entry list and also sets the poll interval: 4000
        // at 1200, 500 at 9600, and 300 at both 19200 and 230400. Position 16 gives rate 0 and
        // keeps the 777 set before.
        QTest::newRow("0") << 0 << 1200 << 4000;
        QTest::newRow("5") << 5 << 9600 << 500;
        QTest::newRow("7") << 7 << 19200 << 300;
        QTest::newRow("15") << 15 << 230400 << 300;
        QTest::newRow("16 no rate") << 16 << 0 << 777;
    }
    void baudIndex()
    {
        QFETCH(int, position);
        QFETCH(int, rate);
        QFETCH(int, interval);
        TMasterRig rig;
        rig.Open();
        rig.Kom.SetPollInterval(777);
        rig.Kom.SetBaudIndex(position);
        QCOMPARE(rig.Kom.GetBaudRate(), rate);
        QCOMPARE(rig.Link->Settings().BaudRate, rate);
        QCOMPARE(rig.Kom.PollInterval(), interval);
    }
};

QTEST_GUILESS_MAIN(TestGWYKomunikator)
#include "tst_gwykomunikator.moc"
