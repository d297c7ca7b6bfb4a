// The traffic monitor's reading of frames: every request the program and its firmware
// window send, the replies, exceptions, damaged frames and stray bytes, as a table; then
// the log that keeps the raw entries and the table model that shows them.

#include "TestSupport.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgrammerLink.h"
#include "monitor/FrameDecode.h"
#include "monitor/TrafficLog.h"
#include "monitor/TrafficModel.h"
#include "platform/AfComPort.h"
#include "platform/VirtualLink.h"

#include <QtTest>

// Registering the two enums as metatypes lets QTest hold them in data columns and lets QFETCH read
// them back in decode.
Q_DECLARE_METATYPE(TTrafficKind)
Q_DECLARE_METATYPE(TCrcVerdict)

namespace {
// The frame is taken by value, so the caller's array is left alone. XORing the last byte with 0x5A
// breaks the trailing CRC while keeping the length. Callers pass only non-empty frames, because
// the last byte is indexed directly.
QByteArray Flip(QByteArray frame)
{
    frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0x5A);
    return frame;
}

QByteArray FullReadReply()
{
    // The rows below expect this reply to be 205 bytes: address, function and byte count, 200 data
    // bytes for 100 registers, then two CRC bytes.
    return ReadReply(1, QVector<uint16_t>(100, 0x0102));
}

void Report(
    TTrafficLog& log, TTrafficKind kind, const QByteArray& bytes, const QString& source = QStringLiteral("AfComPort1"))
{
    // The default source "AfComPort1" matters to the log tests, because a reply is paired only
    // with a request from the same source.
    log.OnTraffic(kind, source, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}
} // namespace

class TestFrameDecode : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the traffic kind, the bytes seen and the request they answer (empty for sent
    // frames), then the text, CRC verdict and error flag that DecodeTraffic is expected to return.
    void decode_data()
    {
        QTest::addColumn<TTrafficKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TCrcVerdict>("crc");
        QTest::addColumn<bool>("error");

        const auto tx = TTrafficKind::Sent;
        const auto rx = TTrafficKind::Received;
        // WithCrc appends the CRC. Rows whose hex already ends in two CRC bytes, such as "44 21",
        // use Hex alone.
        const QByteArray read1000 = WithCrc(Hex("01 03 03 E8 00 64"));
        const QByteArray findNew = WithCrc(Hex("01 06 03 F2 05 FF"));
        const QByteArray rom13 = WithCrc(Hex("01 10 00 78 00 04 08 28 FF 12 34 56 78 AB CD"));

        // Requests of the polling master and the gateway commands.
        QTest::newRow("read block 0") << tx << Hex("01 03 00 00 00 64 44 21") << QByteArray()
                                      << "Read 100 registers from 0" << TCrcVerdict::Ok << false;
        // The start 0x03E8 is register 1000, and the count 0x64 is 100.
        QTest::newRow("read block 1000") << tx << read1000 << QByteArray() << "Read 100 registers from 1000"
                                         << TCrcVerdict::Ok << false;
        QTest::newRow("find new line 1") << tx << findNew << QByteArray() << "Write 0x05FF to 1010 (find new, line 1)"
                                         << TCrcVerdict::Ok << false;
        QTest::newRow("find new all line 2")
            << tx << WithCrc(Hex("01 06 03 FC 06 FF")) << QByteArray() << "Write 0x06FF to 1020 (find new all, line 2)"
            << TCrcVerdict::Ok << false;
        QTest::newRow("find all line 1") << tx << WithCrc(Hex("01 06 03 F2 07 FF")) << QByteArray()
                                         << "Write 0x07FF to 1010 (find all, line 1)" << TCrcVerdict::Ok << false;
        // The low byte is the channel in the text: 0x00 here and 0x14 = 20 for the delete below.
        // In 0x8319, the high byte 0x83 gives found device 3 and the low byte 0x19 gives channel
        // 25.
        QTest::newRow("save new device") << tx << WithCrc(Hex("01 06 03 F2 09 00")) << QByteArray()
                                         << "Write 0x0900 to 1010 (save new device to channel 0)" << TCrcVerdict::Ok
                                         << false;
        QTest::newRow("delete channel 20") << tx << WithCrc(Hex("01 06 03 FC 0F 14")) << QByteArray()
                                           << "Write 0x0F14 to 1020 (delete channel 20)" << TCrcVerdict::Ok << false;
        QTest::newRow("save found device")
            << tx << WithCrc(Hex("01 06 03 FC 83 19")) << QByteArray()
            << "Write 0x8319 to 1020 (save found device 3 to channel 25)" << TCrcVerdict::Ok << false;
        // An unrecognised command word still decodes as a write, and the line comes from the
        // register.
        QTest::newRow("unknown command") << tx << WithCrc(Hex("01 06 03 F2 12 34")) << QByteArray()
                                         << "Write 0x1234 to 1010 (unknown command, line 1)" << TCrcVerdict::Ok
                                         << false;
        // Registers 1001 (0x03E9) and 1055 (0x041F) have names of their own, while register 5 in
        // the row after them is shown bare.
        QTest::newRow("RS485 address") << tx << WithCrc(Hex("01 06 03 E9 00 05")) << QByteArray()
                                       << "Write 0x0005 to 1001 (RS485 address)" << TCrcVerdict::Ok << false;
        QTest::newRow("power control") << tx << WithCrc(Hex("01 06 04 1F 00 03")) << QByteArray()
                                       << "Write 0x0003 to 1055 (1-Wire power control)" << TCrcVerdict::Ok << false;
        QTest::newRow("plain register") << tx << WithCrc(Hex("01 06 00 05 00 01")) << QByteArray()
                                        << "Write 0x0001 to 5" << TCrcVerdict::Ok << false;
        // Four words written from register 120 (0x0078) with 8 data bytes read as a ROM code. 120
        // is ten times 12, the channel in the text. The same frame is what WriteChannelRom sends
        // for channel 13 in tst_gwykomunikator.
        QTest::newRow("ROM code of channel 12")
            << tx << rom13 << QByteArray() << "Write ROM code to channel 12" << TCrcVerdict::Ok << false;
        // Two registers from 122 do not match the ROM-code shape, so the generic multi-register
        // text is used.
        QTest::newRow("other multi-register write")
            << tx << WithCrc(Hex("01 10 00 7A 00 02 04 00 01 00 02")) << QByteArray() << "Write 2 registers from 122"
            << TCrcVerdict::Ok << false;
        // The firmware window's requests.
        QTest::newRow("version poll") << tx << Hex("01 03 03 E8 00 78 C5 98") << QByteArray()
                                      << "Read 120 registers from 1000" << TCrcVerdict::Ok << false;
        // One word, 0x0020 = 32, written to register 1376 (0x0560) reads as a page erase.
        QTest::newRow("erase page 32") << tx << Hex("01 10 05 60 00 01 02 00 20 FB 28") << QByteArray()
                                       << "Erase firmware page 32" << TCrcVerdict::Ok << false;
        // 0x61 = 97 registers from 1375 (0x055F) with byte count 0xC2 = 194: two bytes of offset,
        // 0x1200, then 192 data bytes.
        QTest::newRow("program block") << tx << WithCrc(Hex("01 10 05 5F 00 61 C2 12 00") + QByteArray(192, '\x55'))
                                       << QByteArray() << "Write firmware block at offset 0x1200" << TCrcVerdict::Ok
                                       << false;
        // A request with a damaged CRC is still decoded, with a "Bad CRC:" prefix, and it counts
        // as an error.
        QTest::newRow("request with bad CRC") << tx << Flip(read1000) << QByteArray()
                                              << "Bad CRC: Read 100 registers from 1000" << TCrcVerdict::Bad << true;

        // Replies.
        QTest::newRow("100 registers") << rx << FullReadReply() << read1000 << "Reply: 100 registers" << TCrcVerdict::Ok
                                       << false;
        // A function 0x06 reply echoes the request, so one frame serves as both.
        QTest::newRow("write echo") << rx << findNew << findNew << "Reply: wrote 0x05FF to 1010" << TCrcVerdict::Ok
                                    << false;
        // A 0x10 reply carries only the start and the count, here 120 and 4 from the ROM-code
        // request.
        QTest::newRow("multi write reply") << rx << WithCrc(Hex("01 10 00 78 00 04")) << rom13
                                           << "Reply: wrote 4 registers from 120" << TCrcVerdict::Ok << false;
        // The function code with its high bit set (0x83 for 0x03) plus one code byte is an
        // exception reply. It counts as an error even with a good CRC.
        QTest::newRow("exception 02") << rx << WithCrc(Hex("01 83 02")) << read1000
                                      << "Exception 02 (illegal data address)" << TCrcVerdict::Ok << true;
        QTest::newRow("exception 03") << rx << WithCrc(Hex("01 86 03")) << findNew
                                      << "Exception 03 (illegal data value)" << TCrcVerdict::Ok << true;
        QTest::newRow("exception 0B") << rx << WithCrc(Hex("01 90 0B")) << rom13
                                      << "Exception 0B (gateway target device failed to respond)" << TCrcVerdict::Ok
                                      << true;
        // A well-formed reply from slave 2 to a request for slave 1 is decoded, but the mismatch
        // is put in front of the text and flags an error.
        QTest::newRow("another slave") << rx << WithCrc(Hex("02 06 03 F2 05 FF")) << findNew
                                       << "From slave 2, not 1: Reply: wrote 0x05FF to 1010" << TCrcVerdict::Ok << true;

        // Damage and noise.
        QTest::newRow("bad CRC") << rx << Flip(FullReadReply()) << read1000 << "Bad CRC" << TCrcVerdict::Bad << true;
        // Cutting the 205-byte reply to 100 bytes gives a Bad verdict and a text with both
        // lengths.
        QTest::newRow("short reply") << rx << FullReadReply().left(100) << read1000 << "Short reply (100 of 205 bytes)"
                                     << TCrcVerdict::Bad << true;
        // Bytes that do not form a frame get no CRC verdict at all.
        QTest::newRow("stray bytes") << rx << Hex("FF 00 13") << read1000 << "Bytes outside a frame"
                                     << TCrcVerdict::None << true;
        // Seven bytes that begin like an address and a function are still reported as bytes
        // outside a frame.
        QTest::newRow("foreign frame") << rx << Hex("17 42 00 11 22 33 44") << read1000 << "Bytes outside a frame"
                                       << TCrcVerdict::None << true;
        // Leading noise is counted and reported before the reply's own text, and it makes the
        // entry an error even though the reply is good.
        QTest::newRow("noise before reply")
            << rx << Hex("00 FF 7E") + findNew << findNew << "3 bytes outside a frame, then Reply: wrote 0x05FF to 1010"
            << TCrcVerdict::Ok << true;
        QTest::newRow("one byte before reply")
            << rx << Hex("D5") + FullReadReply() << read1000 << "1 byte outside a frame, then Reply: 100 registers"
            << TCrcVerdict::Ok << true;
        // A copy of the request in front of the reply is named as an echo and is not counted as an
        // error.
        QTest::newRow("echo before reply")
            << rx << read1000 + FullReadReply() << read1000 << "Echo of the request, then Reply: 100 registers"
            << TCrcVerdict::Ok << false;
        // A timeout has no bytes of its own, but it still carries the request it gave up on.
        QTest::newRow("timeout") << TTrafficKind::Timeout << QByteArray() << read1000 << "No reply (timeout)"
                                 << TCrcVerdict::None << true;
    }

    void decode()
    {
        QFETCH(TTrafficKind, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, request);
        QFETCH(QString, text);
        QFETCH(TCrcVerdict, crc);
        QFETCH(bool, error);
        // All three outputs come from one DecodeTraffic call per row.
        const TFrameInfo info = DecodeTraffic(kind, bytes, request);
        QCOMPARE(info.Text, text);
        QCOMPARE(info.Crc, crc);
        QCOMPARE(info.Error, error);
    }

    void hexAndVerdictTexts()
    {
        // HexBytes upper-cases each byte and joins them with single spaces. The None verdict has
        // an empty text, and an unknown exception code such as 0x42 is named "unknown".
        QCOMPARE(HexBytes(Hex("01 03 0a ff")), QStringLiteral("01 03 0A FF"));
        QCOMPARE(CrcVerdictText(TCrcVerdict::Ok), QStringLiteral("OK"));
        QCOMPARE(CrcVerdictText(TCrcVerdict::Bad), QStringLiteral("Bad"));
        QCOMPARE(CrcVerdictText(TCrcVerdict::None), QString());
        QCOMPARE(ExceptionName(0x42), QStringLiteral("unknown"));
    }

    // The log keeps the newest entries up to its limit, each reply with the request it answers.
    void logKeepsTheNewestUpToItsLimit()
    {
        TTrafficLog log(5);
        qint64 now = 1000;
        // The clock captures now by reference, so each later change to now is what the next entry
        // is stamped with.
        log.Clock = [&] { return now; };
        // Eight one-byte sends, 0 to 7, go into a log of five. Entries 0 to 2 drop out, FirstSeq
        // becomes 3, and EndSeq is 8, one past the last sequence.
        for (int i = 0; i < 8; ++i) {
            Report(log, TTrafficKind::Sent, QByteArray(1, static_cast<char>(i)));
            now += 500;
        }
        QCOMPARE(log.Count(), 5);
        QCOMPARE(log.At(0).Bytes, QByteArray(1, '\x03'));
        QCOMPARE(log.At(4).Bytes, QByteArray(1, '\x07'));
        QCOMPARE(log.FirstSeq(), quint64(3));
        QCOMPARE(log.EndSeq(), quint64(8));

        // The received entry takes the last request from the same source as its Request. It sits
        // at index 4 because the oldest entry dropped out.
        Report(log, TTrafficKind::Received, Hex("AA BB"));
        QCOMPARE(log.At(4).Request, QByteArray(1, '\x07'));
        // A reply on another port is not read against this port's request.
        Report(log, TTrafficKind::Received, Hex("CC"), QStringLiteral("FirmwarePort"));
        // "FirmwarePort" has sent nothing, so its reply is paired with no request.
        QVERIFY(log.At(4).Request.isEmpty());

        // Before the pause EndSeq is 10, after eight sends and two replies. A report while paused
        // adds nothing, so EndSeq stays 10.
        log.SetPaused(true);
        Report(log, TTrafficKind::Sent, Hex("01"));
        QCOMPARE(log.EndSeq(), quint64(10));
        log.SetPaused(false);
        // Clear empties the log and leaves FirstSeq equal to EndSeq.
        log.Clear();
        QCOMPARE(log.Count(), 0);
        QCOMPARE(log.FirstSeq(), log.EndSeq());
    }

    // The counters give up on a request while sending the next; the timeout belongs before that next one.
    void timeoutGoesBeforeTheRequestThatFoundIt()
    {
        TTrafficLog log;
        qint64 now = 5000;
        log.Clock = [&] { return now; };
        Report(log, TTrafficKind::Sent, Hex("01 03 00 00 00 64 44 21"));
        // The second request is stamped at 6550, after the first at 5000.
        now += 1550;
        Report(log, TTrafficKind::Sent, Hex("01 03 00 64 00 64"));
        log.MarkSeen();
        // The timeout has no source and no bytes. It is placed before the latest request and takes
        // that request's source, AfComPort1.
        log.OnTraffic(TTrafficKind::Timeout, QString(), nullptr, 0);
        QCOMPARE(log.Count(), 3);
        QCOMPARE(log.At(1).Kind, TTrafficKind::Timeout);
        QCOMPARE(log.At(1).Source, QStringLiteral("AfComPort1"));
        QCOMPARE(log.At(2).Kind, TTrafficKind::Sent);
        QCOMPARE(log.At(2).Bytes, Hex("01 03 00 64 00 64"));
        // After MarkSeen, the insert at position 1 makes ChangedFrom report 1, not the end of the
        // log.
        QCOMPARE(log.ChangedFrom(), quint64(1));

        // With the port closed the counters still give up on requests that never went out.
        now += 5000;
        // With no new request since the last timeout, this one goes at the end, after the sent
        // entry, not before it.
        log.OnTraffic(TTrafficKind::Timeout, QString(), nullptr, 0);
        QCOMPARE(log.At(3).Kind, TTrafficKind::Timeout);
        QCOMPARE(log.At(2).Kind, TTrafficKind::Sent);
    }

    void modelFollowsTheLog()
    {
        TTrafficLog log(4);
        qint64 now = 0;
        log.Clock = [&] { return now; };
        // The model reads the log it is given and keeps its own row count.
        TTrafficModel model(log);
        QCOMPARE(model.rowCount(), 0);
        const QByteArray read0 = Hex("01 03 00 00 00 64 44 21");
        Report(log, TTrafficKind::Sent, read0);
        Report(log, TTrafficKind::Received, Flip(FullReadReply()));
        // The model picks up log changes only in Sync.
        QCOMPARE(model.rowCount(), 0); // nothing happens until asked
        model.Sync();
        QCOMPARE(model.rowCount(), 2);
        // Row 1 is the damaged 205-byte reply: RX, a Bad verdict and the "Bad CRC" text, with
        // ErrorRole true. Row 0 is the good request.
        const QStringList row = model.RowTexts(1);
        QCOMPARE(row.at(TTrafficModel::ColDirection), QStringLiteral("RX"));
        QCOMPARE(row.at(TTrafficModel::ColLength), QStringLiteral("205"));
        QCOMPARE(row.at(TTrafficModel::ColCrc), QStringLiteral("Bad"));
        QCOMPARE(row.at(TTrafficModel::ColText), QStringLiteral("Bad CRC"));
        QCOMPARE(model.data(model.index(1, 0), TTrafficModel::ErrorRole).toBool(), true);
        QCOMPARE(model.data(model.index(0, 0), TTrafficModel::ErrorRole).toBool(), false);
        QCOMPARE(model.RowTexts(0).at(TTrafficModel::ColBytes), QStringLiteral("01 03 00 00 00 64 44 21"));

        // Three more push the two shown out of a log of four: rows go and come in step.
        for (int i = 0; i < 3; ++i)
            Report(log, TTrafficKind::Sent, read0);
        // Three sends and a timeout make six entries in a log of four, so the first two entries
        // are pushed out. The timeout goes before the last send, so rows 2 and 3 read as timeout
        // and then read.
        now += 10;
        log.OnTraffic(TTrafficKind::Timeout, QString(), nullptr, 0);
        model.Sync();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.RowTexts(2).at(TTrafficModel::ColText), QStringLiteral("No reply (timeout)"));
        QCOMPARE(model.RowTexts(3).at(TTrafficModel::ColText), QStringLiteral("Read 100 registers from 0"));
        // After Sync, InSync reports that the model matches the log.
        QVERIFY(model.InSync());

        log.Clear();
        model.Sync();
        QCOMPARE(model.rowCount(), 0);
    }

    // The firmware window's link is heard too: its version poll, the tick that finds it
    // unanswered, and the reply to the next one.
    void firmwareWindowTrafficIsListed()
    {
        // Dialogs are recorded, not shown.
        TRecordingDialogs dialogs;
        TTrafficLog log;
        // TrafficTap routes port traffic into this log until it is reset to nullptr below.
        TrafficTap::SetSink(&log);
        auto link = std::make_shared<TVirtualLink>();
        // The virtual link is registered under "FW monitor", and the programmer's port opens it by
        // that name.
        TVirtualLink::Register(QStringLiteral("FW monitor"), link);
        TFirmwareImage image;
        {
            TProgrammerLink programmer(image);
            programmer.Port()->SetPortName(QStringLiteral("FW monitor"));
            // CheckBox1Click(true) starts polling, and the first tick sends the version poll, read
            // here from the slave end.
            programmer.CheckBox1Click(true);
            programmer.Timer1Timer();
            QCOMPARE(link->Slave().ReadAll(), Hex("01 03 03 E8 00 78 C5 98"));
            // The second tick finds no reply: the log gets a timeout, and the poll is sent again.
            programmer.Timer1Timer(); // nothing came back
            const QByteArray poll = link->Slave().ReadAll();
            // The slave answers with 120 registers, and the third tick reads them.
            link->Slave().Write(ReadReply(1, QVector<uint16_t>(120, 0x0109)));
            programmer.Timer1Timer();
            programmer.CheckBox1Click(false);
            QVERIFY(!poll.isEmpty());
        }
        TVirtualLink::Unregister(QStringLiteral("FW monitor"));
        TrafficTap::SetSink(nullptr);

        QStringList texts;
        for (int i = 0; i < log.Count(); ++i)
            texts << DecodeTraffic(log.At(i).Kind, log.At(i).Bytes, log.At(i).Request).Text;
        // Only the first four entries are checked: the poll, the timeout, the repeated poll and
        // the reply.
        QCOMPARE(texts.mid(0, 4),
            QStringList({"Read 120 registers from 1000", "No reply (timeout)", "Read 120 registers from 1000",
                "Reply: 120 registers"}));
        // Every entry, the timeout included, names the port chosen, not the component.
        TTrafficModel model(log);
        // Every entry is checked, the timeout included, and each carries the port name chosen, not
        // "AfComPort1".
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.data(model.index(row, TTrafficModel::ColSource)).toString(), QStringLiteral("FW monitor"));
    }

    // The Port column shows the port the user chose, whatever the system calls it; the
    // component's name stays in the error texts only.
    void portColumnNamesTheChosenPort_data()
    {
        QTest::addColumn<QString>("port");
        // Port names in three forms, each registered as a virtual link.
        QTest::newRow("Windows port") << "COM3";
        QTest::newRow("USB adapter") << "ttyUSB0";
        QTest::newRow("path given on the command line") << "/dev/pts/7";
    }
    void portColumnNamesTheChosenPort()
    {
        QFETCH(QString, port);
        // A virtual link under the port's name: nothing of the system's is opened.
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(port, link);
        TTrafficLog log;
        TrafficTap::SetSink(&log);
        {
            // The component has no parent and is named "AfComPort1". That name shows up only in
            // the error message, while the log entries carry the chosen port.
            TAfComPort afPort(nullptr, QStringLiteral("AfComPort1"));
            afPort.SetPortName(port);
            afPort.Open();
            const QByteArray request = Hex("01 03 00 00 00 64 44 21");
            afPort.WriteData(request.constData(), static_cast<int>(request.size()));
            // The slave answers with a five-byte exception frame, which the next read takes in
            // full. The one-byte read after it finds nothing left and throws.
            link->Slave().Write(Hex("01 83 02 C0 F1"));
            QByteArray reply(5, '\0');
            afPort.ReadData(reply.data(), 5);
            QString error;
            try {
                afPort.ReadData(reply.data(), 1);
            } catch (const EAfComPortError& e) {
                error = e.Message();
            }
            // The message names the component and ends with a space.
            QCOMPARE(error, QStringLiteral("Read data error - AfComPort1 "));
        }
        TrafficTap::SetSink(nullptr);
        TVirtualLink::Unregister(port);

        TTrafficModel model(log);
        // There are two entries: the request sent and the five-byte reply.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.headerData(TTrafficModel::ColSource, Qt::Horizontal).toString(), QStringLiteral("Port"));
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.data(model.index(row, TTrafficModel::ColSource)).toString(), port);
            QCOMPARE(model.RowTexts(row).at(TTrafficModel::ColSource), port);
        }
    }
};

QTEST_GUILESS_MAIN(TestFrameDecode)
#include "tst_framedecode.moc"
