#include "ScriptedSlave.h"
#include "TestSupport.h"
#include "comm/ModbusKomunikator.h"

#include <QElapsedTimer>
#include <QtTest>
#include <stdexcept>

namespace {
QByteArray ReadRequest(uint16_t start)
{
    QByteArray f = Hex("01 03 00 00 00 64");
    f[2] = char(start >> 8);
    f[3] = char(start & 0xFF);
    return WithCrc(f);
}

// The start addresses of the read requests among the frames sent, in order.
QList<int> ReadStarts(const QList<QByteArray>& frames)
{
    QList<int> starts;
    for (const QByteArray& f : frames)
        if (f.size() == 8 && f[1] == 0x03)
            starts << ((uint8_t(f[2]) << 8) | uint8_t(f[3]));
    return starts;
}

// The blocks a consumer would see through the block notification.
struct TBlockLog
{
    explicit TBlockLog(TModbusKomunikator& kom)
    {
        kom.SetOnBlock([this, &kom] {
            TRegisterBlock words;
            kom.GetReplyWords(words);
            Addresses << kom.GetBlockAddress();
            WordsMatch << (QVector<uint16_t>(words.begin(), words.end())
                == TScriptedSlave::Block(kom.GetBlockAddress()));
        });
    }
    QList<int> Addresses;
    QList<bool> WordsMatch;
};

// Ticks until the communicator has raised its timeout against a silent slave:
// request, pause, resume, and the request that finds the first one unanswered.
void TickIntoTimeout(TMasterRig& rig)
{
    for (int i = 0; i < 4; ++i)
        rig.Tick();
    QVERIFY(rig.Kom.Counters().IsTimeout());
}
} // namespace

class TestModbusKomunikator : public QObject
{
    Q_OBJECT
private slots:
    void openStartsTheTimerAtTheFirstBlock()
    {
        TMasterRig rig;
        QCOMPARE(rig.Kom.Timer()->interval(), 500);
        QVERIFY(!rig.Kom.TimerEnabled());
        rig.Kom.Open(rig.Name);
        QVERIFY(rig.Kom.TimerEnabled());
        rig.Kom.SetTimerEnabled(false);
        rig.Tick();
        QCOMPARE(rig.Sent.size(), 1);
        QCOMPARE(ToHex(rig.Sent[0]), ToHex(ReadRequest(1000)));
        rig.Kom.Close();
        QVERIFY(!rig.Kom.TimerEnabled());
        QVERIFY(!rig.Kom.IsActive());
    }

    void blockOrderWithAnAnsweringGateway()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        TBlockLog blocks(rig.Kom);
        rig.Open();
        for (int i = 0; i < 8; ++i)
            rig.Tick();
        const QList<int> order {1000, 1100, 1200, 0, 100, 200, 300, 1000};
        QCOMPARE(ReadStarts(rig.Sent), order);
        QCOMPARE(blocks.Addresses, order);
        QVERIFY(!blocks.WordsMatch.contains(false));
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 8);
        QCOMPARE(v.Rx, 8);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
        QCOMPARE(rig.Kom.Timer()->interval(), rig.Kom.PollInterval());
    }

    // The requests of one cycle byte for byte, CRC included, in the order they go out.
    void readRequestFrames_data()
    {
        QTest::addColumn<int>("tick");
        QTest::addColumn<QString>("frame");
        QTest::newRow("1000") << 1 << "01 03 03 E8 00 64 C4 51";
        QTest::newRow("1100") << 2 << "01 03 04 4C 00 64 84 C6";
        QTest::newRow("1200") << 3 << "01 03 04 B0 00 64 44 F6";
        QTest::newRow("0") << 4 << "01 03 00 00 00 64 44 21";
        QTest::newRow("100") << 5 << "01 03 00 64 00 64 05 FE";
        QTest::newRow("200") << 6 << "01 03 00 C8 00 64 C5 DF";
        QTest::newRow("300") << 7 << "01 03 01 2C 00 64 84 14";
    }
    void readRequestFrames()
    {
        QFETCH(int, tick);
        QFETCH(QString, frame);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        for (int i = 0; i < tick; ++i)
            rig.Tick();
        QCOMPARE(rig.Sent.size(), tick);
        QCOMPARE(ToHex(rig.Sent.last()), frame);
    }

    // A full reply that nobody is waiting for any more (the pending read was cleared by a
    // write in between): its block is still handed over, but it counts as nothing.
    void fullReplyWhileNothingPending()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        int notes = 0;
        rig.Kom.SetOnCounters([&](const TCounterValues&) { ++notes; });
        rig.Open();
        rig.Tick();
        QCOMPARE(notes, 1);
        // Polling paused, as the configuration import does: the write goes out at once.
        rig.Kom.SetTimerEnabled(false);
        rig.Kom.WriteRegisters({1, 2, 3, 4}, 0);
        QVERIFY(!rig.Kom.Counters().FReplyPending);
        rig.Link->Slave().Write(slave.BlockReply(1000));
        PumpEvents();
        QCOMPARE(blocks.Addresses, QList<int> {1000});
        QCOMPARE(blocks.WordsMatch, QList<bool> {true});
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 1);
        QCOMPARE(v.Rx, 0);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
        QCOMPARE(notes, 1);
        // Nothing was left pending, so the next request raises no timeout either.
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100}));
        QVERIFY(!rig.Kom.Counters().IsTimeout());
        QCOMPARE(rig.Kom.Counters().FErrCount, 0);
    }

    // The count handed with a notification can be older than what the port holds. A
    // notification of 205 bytes with a short frame of its own good CRC waiting must not
    // pass that frame and the last block's tail, still in the buffer, off as a block;
    // nor may a cut reply count as a CRC error.
    void staleCountPassesNoOldBufferOff_data()
    {
        QTest::addColumn<QByteArray>("waiting");
        QTest::newRow("short reply with a good CRC") << WithCrc(Hex("01 03 02 12 34"));
        QTest::newRow("first 100 bytes of a reply") << ReadReply(1, TScriptedSlave::Block(1100)).left(100);
    }
    void staleCountPassesNoOldBufferOff()
    {
        QFETCH(QByteArray, waiting);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        rig.Open();
        rig.Tick();
        rig.Link->Slave().Write(slave.BlockReply(1000));
        PumpEvents();
        QCOMPARE(blocks.Addresses, QList<int> {1000});

        rig.Tick();
        rig.Link->Slave().Write(waiting);
        rig.Kom.DataReceived(nullptr, 205);
        PumpEvents();
        QCOMPARE(blocks.Addresses, QList<int> {1000});
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Rx, 1);
        QCOMPARE(v.Err, 0);
    }

    // A reply split by a tick: the first part is taken as a short reply, the second part
    // arrives after the next request went out and is short again. Neither is counted.
    void replySplitByATickIsLost()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        QList<int> readLengths;
        rig.Kom.FOnReceived = [&](const TFrameBuffer& f) { readLengths << f.Len; };
        rig.Open();
        rig.Tick();
        const QByteArray reply = slave.BlockReply(1000);
        rig.Link->Slave().Write(reply.left(120));
        PumpEvents();
        rig.Tick();
        rig.Link->Slave().Write(reply.mid(120));
        PumpEvents();
        rig.Tick();
        QVERIFY(blocks.Addresses.isEmpty());
        QCOMPARE(readLengths, (QList<int> {120, 85}));
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100, 1200}));
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 3);
        QCOMPARE(v.Rx, 0);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
    }

    void silentGateway()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        rig.Kom.SetPollInterval(700);
        rig.Open();

        struct TStep
        {
            int Request; // start address sent in this tick, -1 for none
            int Interval;
            int Tx;
            int Err;
            bool Timeout;
        };
        const TStep steps[] = {
            {1000, 700, 1, 0, false}, // request for block i
            {-1, 1000, 1, 0, false}, // silence seen: pause
            {-1, 700, 1, 0, false}, // pause over
            {1100, 700, 2, 1, true}, // block i + 1, and it raises the timeout
            {-1, 1000, 2, 1, true},
            {-1, 700, 2, 1, true},
            {1100, 700, 3, 2, true}, // the same block again while silent
            {-1, 1000, 3, 2, true},
            {-1, 700, 3, 2, true},
        };
        for (const TStep& s : steps) {
            const int before = rig.Sent.size();
            rig.Tick();
            const QList<int> sent = ReadStarts(rig.Sent.mid(before));
            QCOMPARE(sent, s.Request < 0 ? QList<int>() : QList<int> {s.Request});
            QCOMPARE(rig.Kom.Timer()->interval(), s.Interval);
            const TCounterValues v = rig.Kom.Counters().Values();
            QCOMPARE(v.Tx, s.Tx);
            QCOMPARE(v.Err, s.Err);
            QCOMPARE(v.Timeout, s.Timeout);
        }

        // The gateway speaks again: the repeated block is answered, the flag drops, polling moves on.
        slave.Silent = false;
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent).last(), 1100);
        QVERIFY(!rig.Kom.Counters().IsTimeout());
        QCOMPARE(rig.Kom.Counters().FRxCount, 1);
        QCOMPARE(rig.Kom.Counters().FErrCount, 3);
        QCOMPARE(blocks.Addresses, QList<int> {1100});
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent).last(), 1200);
    }

    void closedPortCountsSilence()
    {
        TMasterRig rig;
        for (int i = 0; i < 7; ++i)
            rig.Kom.TimerTick();
        QVERIFY(rig.Sent.isEmpty());
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 3);
        QCOMPARE(v.Err, 2);
        QVERIFY(v.Timeout);
    }

    void pollIntervalFromBaudRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("interval");
        QTest::newRow("1200") << 1200 << 4000;
        QTest::newRow("1800") << 1800 << 2666;
        QTest::newRow("2400") << 2400 << 2000;
        QTest::newRow("4800") << 4800 << 1000;
        QTest::newRow("7200") << 7200 << 666;
        QTest::newRow("9600") << 9600 << 500;
        QTest::newRow("14400") << 14400 << 333;
        QTest::newRow("16000 gives exactly 300") << 16000 << 300;
        QTest::newRow("19200 not 250") << 19200 << 300;
        QTest::newRow("230400") << 230400 << 300;
        QTest::newRow("0 leaves it") << 0 << 1234;
    }
    void pollIntervalFromBaudRate()
    {
        QFETCH(int, rate);
        QFETCH(int, interval);
        TMasterRig rig;
        rig.Kom.SetPollInterval(1234);
        rig.Kom.SetBaudRate(rate);
        QCOMPARE(rig.Port.BaudRate(), rate);
        QCOMPARE(rig.Kom.PollInterval(), interval);
        QCOMPARE(rig.Kom.Timer()->interval(), interval);
    }

    void forceNextBlock_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("next");
        QTest::newRow("4") << 4 << 1000;
        QTest::newRow("0 wraps from 6") << 0 << 0;
        QTest::newRow("2") << 2 << 200;
        QTest::newRow("6") << 6 << 1200;
    }
    void forceNextBlock()
    {
        QFETCH(int, block);
        QFETCH(int, next);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick();
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100}));
        rig.Kom.ForceNextBlock(uint8_t(block));
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent).last(), next);
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent).last(), int(BlockStart[(block + 1) % 7]));
    }

    void forceNextBlockWhileTimeout()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        rig.Open();
        TickIntoTimeout(rig);
        rig.Kom.ForceNextBlock(2);
        for (int i = 0; i < 6; ++i)
            rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100, 100, 100}));
        slave.Silent = false;
        for (int i = 0; i < 4; ++i)
            rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100, 100, 100, 100, 200}));
    }

    // Replies cut short, too long, or arriving in parts, seen through the counters, the
    // block notification, the receive notification and the next request.
    void replyLengths_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("readLen");
        const QByteArray reply = ReadReply(1, TScriptedSlave::Block(1000));
        QByteArray badCrc = reply;
        badCrc[204] = char(badCrc[204] ^ 0xFF);
        QByteArray noise(95, char(0xA5));
        QTest::newRow("complete") << QByteArrayList {reply} << true << 1 << 0 << 205;
        QTest::newRow("in two parts") << QByteArrayList {reply.left(100), reply.mid(100)} << true << 1 << 0 << 205;
        QTest::newRow("204 bytes") << QByteArrayList {reply.left(204)} << false << 0 << 0 << 204;
        QTest::newRow("206 bytes") << QByteArrayList {reply + Hex("55")} << false << 0 << 1 << 206;
        QTest::newRow("bad CRC") << QByteArrayList {badCrc} << false << 0 << 1 << 205;
        QTest::newRow("300 bytes") << QByteArrayList {reply + noise} << false << 0 << 1 << 251;
    }
    void replyLengths()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(bool, delivered);
        QFETCH(int, rx);
        QFETCH(int, err);
        QFETCH(int, readLen);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        QList<QByteArray> read;
        rig.Kom.FOnReceived
            = [&](const TFrameBuffer& f) { read << QByteArray(reinterpret_cast<const char*>(f.Data), f.Len); };
        rig.Open();
        rig.Tick();
        for (const QByteArray& chunk : chunks) {
            rig.Link->Slave().Write(chunk);
            PumpEvents();
        }
        QCOMPARE(blocks.Addresses, delivered ? QList<int> {1000} : QList<int>());
        QCOMPARE(rig.Kom.Counters().FRxCount, rx);
        QCOMPARE(rig.Kom.Counters().FErrCount, err);
        QVERIFY(!rig.Kom.AwaitingReply());

        // A short reply is only taken off the line by the next tick.
        rig.Tick();
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].size(), readLen);
        QCOMPARE(read[0], chunks.join().left(readLen));
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100}));
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 2);
        QCOMPARE(v.Err, err);
        QVERIFY(!v.Timeout);
        QCOMPARE(rig.Port.InCount(), 0);
    }

    void writeBatch()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick();
        QVERIFY(rig.Kom.QueueWrites({{0x0102, 1001}, {0x0304, 1002}, {0x0506, 1053}}));

        struct TStep
        {
            const char* Frame; // without CRC; nullptr for nothing sent
            int Interval;
            TMasterState State;
        };
        const TStep steps[] = {
            {"01 06 03 E9 01 02", 60, msWrite},
            {"01 06 03 EA 03 04", 60, msWrite},
            {"01 06 04 1D 05 06", 1000, msPause},
            {nullptr, 500, msPoll},
            {"01 03 04 4C 00 64", 500, msPoll},
        };
        for (const TStep& s : steps) {
            const int before = rig.Sent.size();
            rig.Tick();
            const QList<QByteArray> sent = rig.Sent.mid(before);
            if (s.Frame) {
                QCOMPARE(sent.size(), 1);
                QCOMPARE(ToHex(sent[0]), ToHex(WithCrc(Hex(s.Frame))));
            } else {
                QVERIFY(sent.isEmpty());
            }
            QCOMPARE(rig.Kom.Timer()->interval(), s.Interval);
            QCOMPARE(rig.Kom.State(), s.State);
        }
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        // Writes are never counted and their echoes are taken for short replies.
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 2);
        QCOMPARE(v.Rx, 2);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
    }

    void queueRefusals()
    {
        TRecordingDialogs dialogs;
        TMasterRig rig;
        QVERIFY(!rig.Kom.QueueWrites({{1, 1001}}));
        rig.Kom.QueueWrite(2, 1001);
        rig.Kom.WriteRegisters({1, 2, 3, 4}, 0);
        QCOMPARE(dialogs.Asked, QStringList(3, QStringLiteral("info: Communication port is inactive.")));
        QVERIFY(rig.Sent.isEmpty());
        QCOMPARE(rig.Kom.QueuedWrites(), 0);

        rig.Open();
        QVERIFY(rig.Kom.QueueWrites({{0x11, 1001}, {0x12, 1002}, {0x13, 1003}}));
        QVERIFY(!rig.Kom.QueueWrites({{0x21, 1004}, {0x22, 1005}, {0x23, 1006}}));
        rig.Kom.QueueWrite(0x31, 1010);
        QCOMPARE(rig.Kom.QueuedWrites(), 3);
        for (int i = 0; i < 3; ++i)
            rig.Tick();
        QCOMPARE(rig.Sent.size(), 3);
        QCOMPARE(ToHex(rig.Sent[0]), ToHex(WithCrc(Hex("01 06 03 E9 00 11"))));
        QCOMPARE(ToHex(rig.Sent[1]), ToHex(WithCrc(Hex("01 06 03 EA 00 12"))));
        QCOMPARE(ToHex(rig.Sent[2]), ToHex(WithCrc(Hex("01 06 03 EB 00 13"))));
        QCOMPARE(dialogs.Asked.size(), 3);

        // Once the batch is out, the queue takes the next one; an empty list queues nothing.
        QVERIFY(rig.Kom.QueueWrites({}));
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        QVERIFY(rig.Kom.QueueWrites({{0x41, 1001}}));
        QCOMPARE(rig.Kom.QueuedWrites(), 1);
    }

    void queueKeepsAtMost255()
    {
        TMasterRig rig;
        rig.Open();
        QVector<TRegWrite> many;
        for (int i = 0; i < 300; ++i)
            many << TRegWrite {uint16_t(i), 1001};
        QVERIFY(rig.Kom.QueueWrites(many));
        QCOMPARE(rig.Kom.QueuedWrites(), 255);
        for (int i = 0; i < 255; ++i)
            rig.Kom.TimerTick();
        QCOMPARE(rig.Sent.size(), 255);
        QCOMPARE(rig.Kom.State(), msPause);
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
    }

    void writesDroppedWhileTimeout()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        rig.Open();
        TickIntoTimeout(rig);
        const int before = rig.Sent.size();
        QVERIFY(rig.Kom.QueueWrites({{1, 1001}, {2, 1002}}));
        rig.Tick();
        rig.Tick();
        QCOMPARE(rig.Sent.size(), before);
        QCOMPARE(rig.Kom.State(), msPause);
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        rig.Kom.SendWriteRegister(3, 1003);
        QCOMPARE(rig.Sent.size(), before);
    }

    void reconnectDropsWritesQueuedForThePreviousLink()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        QVERIFY(rig.Kom.QueueWrites({{0x05FF, 1010}, {0x0900, 1010}}));
        rig.Kom.Close();
        rig.Open();
        const int before = rig.Sent.size();
        for (int i = 0; i < 3; ++i)
            rig.Tick();
        for (int i = before; i < rig.Sent.size(); ++i)
            QCOMPARE(int(uint8_t(rig.Sent[i].at(1))), 0x03);
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
        // The queue is free again for the new connection.
        QVERIFY(rig.Kom.QueueWrites({{0x41, 1001}}));
    }

    void tickGuardSeesEveryTimerTickAndItsFailure()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        int guarded = 0;
        QString failure;
        rig.Kom.SetTickGuard([&](const std::function<void()>& tick) {
            ++guarded;
            try {
                tick();
            } catch (const std::exception& e) {
                failure = QString::fromLatin1(e.what());
            }
        });
        rig.Kom.SetPollInterval(1);
        rig.Kom.SetTimerEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(guarded >= 1, 10000);
        rig.Kom.SetTimerEnabled(false);
        QVERIFY(failure.isEmpty());
        // A failing tick ends in the guard, not in the event loop.
        rig.Kom.SetOnCounters([](const TCounterValues&) { throw std::runtime_error("tick failed"); });
        rig.Kom.SetTimerEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(failure, QStringLiteral("tick failed"), 10000);
        rig.Kom.SetTimerEnabled(false);
    }

    // With polling paused (the configuration import) a multi-register write goes out at
    // once, even while a read is pending, and clears that read.
    void writeRegistersGoesOutAtOnceWhilePollingIsPaused()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        rig.Open();
        rig.Tick(); // a read request is out and pending
        QVERIFY(rig.Kom.Counters().FReplyPending);
        rig.Kom.SetTimerEnabled(false);
        rig.Kom.WriteRegisters({0x1122, 0x3344, 0x5566, 0x7788}, 90);
        QCOMPARE(rig.Sent.size(), 2);
        QCOMPARE(rig.Sent[1].size(), 17);
        QCOMPARE(ToHex(rig.Sent[1]), QStringLiteral("01 10 00 5A 00 04 08 11 22 33 44 55 66 77 88 8F E9"));
        // Not counted, and it clears the pending read so that no timeout follows from it.
        QCOMPARE(rig.Kom.Counters().FTxCount, 1);
        QVERIFY(!rig.Kom.Counters().FReplyPending);
    }

    // While polling, a ROM code write asked for while a read's reply is on its way would
    // collide with that reply on a half-duplex line: it waits for the next tick and goes
    // out in place of that tick's request; the forced block is read after it.
    void romWriteWhileAReplyIsPendingGoesAtTheNextTick()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        rig.Open();
        rig.Tick();
        QVERIFY(rig.Kom.Counters().FReplyPending);
        rig.Kom.WriteRegisters({0x1122, 0x3344, 0x5566, 0x7788}, 90);
        rig.Kom.ForceNextBlock(0);
        QCOMPARE(rig.Sent.size(), 1);
        QCOMPARE(rig.Kom.DeferredWrites(), 1);

        rig.Link->Slave().Write(slave.BlockReply(1000));
        PumpEvents();
        QCOMPARE(blocks.Addresses, QList<int> {1000});
        slave.Silent = false;
        rig.Tick();
        QCOMPARE(rig.Sent.size(), 2);
        QCOMPARE(ToHex(rig.Sent[1]), QStringLiteral("01 10 00 5A 00 04 08 11 22 33 44 55 66 77 88 8F E9"));
        QCOMPARE(rig.Kom.DeferredWrites(), 0);
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 0}));
        QCOMPARE(blocks.Addresses, (QList<int> {1000, 0}));
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 2);
        QCOMPARE(v.Rx, 2);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
    }

    // The other ticks a held-back write can meet: one of a write batch, and the tick that
    // finds the gateway silent. A read left unanswered is still counted.
    void heldBackWriteInOtherTicks()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Tick();
        QVERIFY(rig.Kom.QueueWrites({{0x0102, 1001}, {0x0304, 1002}}));
        rig.Tick();
        QCOMPARE(rig.Kom.State(), msWrite);
        rig.Kom.WriteRegisters({0xAAAA}, 5);
        QCOMPARE(rig.Sent.size(), 2);
        rig.Tick();
        QCOMPARE(ToHex(rig.Sent[2]), ToHex(WithCrc(Hex("01 10 00 05 00 01 02 AA AA"))));
        rig.Tick();
        QCOMPARE(ToHex(rig.Sent[3]), ToHex(WithCrc(Hex("01 06 03 EA 03 04"))));
        QCOMPARE(rig.Kom.State(), msPause);
        rig.Tick();
        rig.Tick();
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100}));

        slave.Silent = true;
        rig.Tick(); // 1200 goes unanswered
        rig.Kom.WriteRegisters({0xBBBB}, 6);
        const int before = rig.Sent.size();
        rig.Tick(); // silence seen: the write goes out, the pause starts
        QCOMPARE(rig.Sent.size(), before + 1);
        QCOMPARE(ToHex(rig.Sent.last()), ToHex(WithCrc(Hex("01 10 00 06 00 01 02 BB BB"))));
        QCOMPARE(rig.Kom.State(), msPause);
        rig.Tick();
        rig.Tick();
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(ReadStarts(rig.Sent).last(), 0);
        QCOMPARE(v.Err, 1);
        QVERIFY(v.Timeout);
    }

    // Close drops a held-back write: it was meant for the link that is gone.
    void closeDropsAHeldBackWrite()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        rig.Open();
        rig.Tick();
        rig.Kom.WriteRegisters({1}, 5);
        QCOMPARE(rig.Kom.DeferredWrites(), 1);
        rig.Kom.Close();
        QCOMPARE(rig.Kom.DeferredWrites(), 0);
        rig.Open();
        for (int i = 0; i < 4; ++i)
            rig.Tick();
        for (const QByteArray& f : std::as_const(rig.Sent))
            QCOMPARE(int(f[1]), 0x03);
    }

    // A thread held up while a reply comes in (a busy window) costs no polls: once the
    // reply is in, the reads the schedule owes go out after the frame gap, as a blocking
    // master would send them, but never more than four after a long hold-up. The poll
    // timer runs for real here; the bounds leave room for a loaded machine.
    void heldUpThreadOwesNoPolls_data()
    {
        QTest::addColumn<int>("everyNth");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // 25 ms polls for 1 s: 40 due. Without catching up the short stalls cost about
        // nine polls and the long one twenty; caught up without a limit it would cost none.
        QTest::newRow("60 ms every 5th reply") << 5 << 60 << 35 << 41;
        QTest::newRow("one stall of 500 ms") << 4 << 500 << 22 << 27;
    }

    void heldUpThreadOwesNoPolls()
    {
        QFETCH(int, everyNth);
        QFETCH(int, stallMs);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        constexpr int PollMs = 25;
        constexpr int RunMs = 1000;
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        int reads = 0;
        slave.Responder = [&](const QByteArray& request) {
            ++reads;
            if (reads % everyNth == 0 && (stallMs < 100 || reads == everyNth))
                QTest::qSleep(stallMs);
            return slave.BlockReply(static_cast<uint16_t>((uint8_t(request[2]) << 8) | uint8_t(request[3])));
        };
        rig.Open();
        rig.Kom.SetBaudRate(115200);
        rig.Kom.SetPollInterval(PollMs);
        rig.Kom.Timer()->start();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < RunMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        rig.Kom.Timer()->stop();
        PumpEvents();
        const int sent = ReadStarts(rig.Sent).size();
        QVERIFY2(sent >= lowest && sent <= highest,
            qPrintable(
                QStringLiteral("%1 reads in %2 ms, expected %3 to %4").arg(sent).arg(RunMs).arg(lowest).arg(highest)));
        QCOMPARE(rig.Kom.Counters().Values().Err, 0);
    }

    // Coarse timers fire up to 5 % early; the poll cycle's intervals must hold.
    void pollTimerIsPrecise()
    {
        TMasterRig rig;
        QCOMPARE(rig.Kom.Timer()->timerType(), Qt::PreciseTimer);
    }

    // What the master makes of the bytes that answer a read: the reply behind an echo or
    // stray bytes is taken, a frame from another slave, for another function or with an
    // exception is an error and never a block. Judged once the next request goes out.
    void replyJudgement_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<int>("noiseBytes");
        const QByteArray reply = ReadReply(1, TScriptedSlave::Block(1000));
        const QByteArray echo = ReadRequest(1000);
        QByteArray otherFunction = reply.left(203);
        otherFunction[1] = 0x04;
        otherFunction = WithCrc(otherFunction);
        QByteArray otherCount = reply.left(203);
        otherCount[2] = char(0xC6);
        otherCount = WithCrc(otherCount);
        QTest::newRow("plain") << QByteArrayList {reply} << true << 1 << 0 << false << 0;
        QTest::newRow("another slave address")
            << QByteArrayList {ReadReply(2, TScriptedSlave::Block(1000))} << false << 0 << 1 << false << 0;
        QTest::newRow("another function") << QByteArrayList {otherFunction} << false << 0 << 1 << false << 0;
        QTest::newRow("wrong byte count") << QByteArrayList {otherCount} << false << 0 << 1 << false << 0;
        QTest::newRow("exception") << QByteArrayList {WithCrc(Hex("01 83 02"))} << false << 0 << 1 << false << 0;
        QTest::newRow("exception from another slave")
            << QByteArrayList {WithCrc(Hex("07 83 02"))} << false << 0 << 1 << false << 0;
        QTest::newRow("echo then reply") << QByteArrayList {echo + reply} << true << 1 << 0 << false << 8;
        QTest::newRow("echo then reply in pieces")
            << QByteArrayList {echo, reply.left(197), reply.mid(197)} << true << 1 << 0 << false << 8;
        QTest::newRow("leading 0x00") << QByteArrayList {Hex("00") + reply} << true << 1 << 0 << false << 1;
        QTest::newRow("echo, 0x00, reply") << QByteArrayList {echo, Hex("00"), reply} << true << 1 << 0 << false << 9;
        QTest::newRow("echo then exception")
            << QByteArrayList {echo + WithCrc(Hex("01 83 04"))} << false << 0 << 1 << false << 0;
        QTest::newRow("echo then bad CRC")
            << QByteArrayList {echo + reply.left(203) + Hex("00 00")} << false << 0 << 1 << false << 0;
        QTest::newRow("echo alone: the gateway is silent") << QByteArrayList {echo} << false << 0 << 1 << true << 0;
        QTest::newRow("0x00 alone") << QByteArrayList {Hex("00")} << false << 0 << 1 << true << 0;
    }
    void replyJudgement()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(bool, delivered);
        QFETCH(int, rx);
        QFETCH(int, err);
        QFETCH(bool, timeout);
        QFETCH(int, noiseBytes);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        TBlockLog blocks(rig.Kom);
        rig.Open();
        rig.Tick();
        for (const QByteArray& chunk : chunks) {
            rig.Link->Slave().Write(chunk);
            PumpEvents();
        }
        rig.Tick();
        QCOMPARE(blocks.Addresses, delivered ? QList<int> {1000} : QList<int>());
        QVERIFY(!blocks.WordsMatch.contains(false));
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 2);
        QCOMPARE(v.Rx, rx);
        QCOMPARE(v.Err, err);
        QCOMPARE(v.Timeout, timeout);
        QCOMPARE(rig.Kom.NoiseBytes(), noiseBytes);
        QCOMPARE(rig.Kom.NoisyReplies(), noiseBytes > 0 ? 1 : 0);
        QCOMPARE(ReadStarts(rig.Sent), (QList<int> {1000, 1100}));
        QCOMPARE(rig.Port.InCount(), 0);
    }

    // Refused reads are errors: with every third read refused, a third of the requests fail.
    void everyThirdReadRefused()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        int n = 0;
        slave.Responder = [&](const QByteArray& request) {
            const uint16_t start = uint16_t((uint8_t(request[2]) << 8) | uint8_t(request[3]));
            return ++n % 3 == 0 ? WithCrc(Hex("01 83 02")) : slave.BlockReply(start);
        };
        TBlockLog blocks(rig.Kom);
        rig.Open();
        for (int i = 0; i < 9; ++i)
            rig.Tick();
        const TCounterValues v = rig.Kom.Counters().Values();
        QCOMPARE(v.Tx, 9);
        QCOMPARE(v.Rx, 6);
        QCOMPARE(v.Err, 3);
        QCOMPARE(blocks.Addresses.size(), 6);
        QVERIFY(!blocks.WordsMatch.contains(false));
    }

    void writeRegistersBounds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length"); // 0: nothing sent
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 11;
        QTest::newRow("fills the buffer") << 121 << 251;
        QTest::newRow("one too many") << 122 << 0;
    }
    void writeRegistersBounds()
    {
        QFETCH(int, count);
        QFETCH(int, length);
        TMasterRig rig;
        rig.Open();
        QVector<uint16_t> values;
        for (int i = 0; i < count; ++i)
            values << uint16_t(0xA000 + i);
        rig.Kom.WriteRegisters(values, 0x0102);
        if (length == 0) {
            QVERIFY(rig.Sent.isEmpty());
            return;
        }
        QCOMPARE(rig.Sent.size(), 1);
        const QByteArray f = rig.Sent[0];
        QCOMPARE(f.size(), length);
        QCOMPARE(uint8_t(f[5]), uint8_t(count));
        QCOMPARE(uint8_t(f[6]), uint8_t(2 * count));
        QCOMPARE(uint8_t(f[7 + 2 * (count - 1)]), uint8_t(0xA0));
        QCOMPARE(uint8_t(f[8 + 2 * (count - 1)]), uint8_t(count - 1));
        QCOMPARE(f, WithCrc(f.left(length - 2)));
    }

    void slaveAddressGoesIntoEveryRequest()
    {
        TMasterRig rig;
        rig.Open();
        rig.Kom.SetSlaveAddress(0x11);
        QCOMPARE(rig.Kom.GetSlaveAddress(), 0x11);
        rig.Tick();
        rig.Kom.SendWriteRegister(5, 1001);
        QCOMPARE(ToHex(rig.Sent[0]), ToHex(WithCrc(Hex("11 03 03 E8 00 64"))));
        QCOMPARE(ToHex(rig.Sent[1]), ToHex(WithCrc(Hex("11 06 03 E9 00 05"))));
    }

    void pollIntervalAppliesAtOnce()
    {
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = true;
        rig.Open();
        rig.Tick();
        rig.Tick();
        QCOMPARE(rig.Kom.State(), msPause);
        rig.Kom.SetPollInterval(900);
        QCOMPARE(rig.Kom.Timer()->interval(), 900);
        rig.Tick();
        QCOMPARE(rig.Kom.Timer()->interval(), 900);
    }

    // The silence Modbus RTU keeps between frames: 3.5 characters of 11 bits, a fixed
    // 1.75 ms above 19200 Bd; rounded up to whole milliseconds for the poll timer.
    void frameGap_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("us");
        QTest::addColumn<int>("ms");
        QTest::newRow("1200 Bd") << 1200 << 32084 << 33;
        QTest::newRow("9600 Bd") << 9600 << 4011 << 5;
        QTest::newRow("19200 Bd") << 19200 << 2006 << 3;
        QTest::newRow("38400 Bd") << 38400 << 1750 << 2;
        QTest::newRow("115200 Bd") << 115200 << 1750 << 2;
    }

    void frameGap()
    {
        QFETCH(int, baud);
        QFETCH(int, us);
        QFETCH(int, ms);
        TMasterRig rig;
        rig.Kom.SetBaudRate(baud);
        QCOMPARE(rig.Kom.FrameGapUs(), qint64(us));
        QCOMPARE(rig.Kom.FrameGapMs(), ms);
    }

    // The tick brought forward comes when the gap is over, not at the next whole
    // millisecond, and never before; if polling is paused or the port closed meanwhile
    // (the import and the firmware upload pause it), it does not come at all.
    void pollSoonTicksAtTheEndOfTheGap_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("sent");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("polling paused") << QStringLiteral("pause") << false;
        QTest::newRow("port closed") << QStringLiteral("close") << false;
    }

    void pollSoonTicksAtTheEndOfTheGap()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, sent);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        rig.Open();
        rig.Kom.SetBaudRate(115200);
        rig.Kom.SetPollInterval(700);
        rig.Tick();
        rig.Kom.Timer()->start();
        const int before = rig.Sent.size();
        QElapsedTimer clock;
        clock.start();
        rig.Kom.PollSoon();
        if (meanwhile == QLatin1String("pause"))
            rig.Kom.SetTimerEnabled(false);
        if (meanwhile == QLatin1String("close"))
            rig.Kom.Close();
        const auto out = [&] { return rig.Sent.size() > before; };
        if (!sent) {
            // Well past both the gap and the whole-millisecond poll timer behind it.
            QTest::qWait(30);
            QVERIFY(!out());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(out(), 5000);
        QVERIFY(clock.nsecsElapsed() >= rig.Kom.FrameGapUs() * 1000);
        QCOMPARE(ReadStarts({rig.Sent.last()}), QList<int>({1100}));
        // The reply's timeout is the poll interval again.
        QCOMPARE(rig.Kom.Timer()->interval(), 700);
    }

    // A tick brought forward comes after the frame gap only while the line is free and
    // the poll sets the pace: not while a reply is awaited, nor in the writes' or the
    // silence's pace. The tick it brings restores the poll interval, the next reply's timeout.
    void pollSoon_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("soon");
        QTest::newRow("after a reply") << QStringLiteral("reply") << true;
        QTest::newRow("writes queued after a reply") << QStringLiteral("queued") << true;
        QTest::newRow("reply awaited") << QStringLiteral("awaited") << false;
        QTest::newRow("part of the reply in") << QStringLiteral("partial") << false;
        QTest::newRow("pause after silence") << QStringLiteral("pause") << false;
        QTest::newRow("writing") << QStringLiteral("writing") << false;
        QTest::newRow("timer stopped") << QStringLiteral("stopped") << false;
    }

    void pollSoon()
    {
        QFETCH(QString, situation);
        QFETCH(bool, soon);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        slave.Silent = situation == QLatin1String("pause");
        rig.Open();
        rig.Kom.SetBaudRate(115200);
        rig.Kom.SetPollInterval(700);
        rig.Tick();
        if (situation == QLatin1String("pause"))
            rig.Tick();
        if (situation == QLatin1String("queued") || situation == QLatin1String("writing"))
            QVERIFY(rig.Kom.QueueWrites({TRegWrite {1, 1000}, TRegWrite {2, 1001}}));
        if (situation == QLatin1String("writing"))
            rig.Tick();
        if (situation == QLatin1String("partial")) {
            slave.Responder = [&slave](const QByteArray&) { return slave.BlockReply(1100).left(60); };
            rig.Tick();
            QVERIFY(!rig.Kom.AwaitingReply());
        }
        // No events from here on, so the running timer cannot tick behind the test's back.
        if (situation != QLatin1String("stopped"))
            rig.Kom.Timer()->start();
        if (situation == QLatin1String("awaited"))
            rig.Kom.TimerTick();
        const int interval = rig.Kom.Timer()->interval();
        const int sent = rig.Sent.size();

        rig.Kom.PollSoon();
        if (!soon) {
            QCOMPARE(rig.Kom.Timer()->interval(), interval);
            QCOMPARE(rig.Kom.Timer()->isActive(), situation != QLatin1String("stopped"));
            return;
        }
        QCOMPARE(rig.Kom.Timer()->interval(), rig.Kom.FrameGapMs());
        rig.Kom.TimerTick();
        rig.Kom.Timer()->stop();
        QCOMPARE(rig.Sent.size(), sent + 1);
        if (situation == QLatin1String("queued")) {
            QCOMPARE(rig.Kom.State(), msWrite);
            QCOMPARE(rig.Kom.Timer()->interval(), TModbusKomunikator::WriteIntervalMs);
        } else {
            QCOMPARE(ReadStarts({rig.Sent.last()}), QList<int>({1100}));
            QCOMPARE(rig.Kom.Timer()->interval(), 700);
        }
    }

    void replyWordsAreBigEndianFromByteThree()
    {
        TModbusKomunikator kom(nullptr);
        const QByteArray reply = ReadReply(1, TScriptedSlave::Block(300));
        std::memcpy(kom.FRx.Data, reply.constData(), size_t(reply.size()));
        kom.FRx.Len = uint8_t(reply.size());
        QCOMPARE(kom.GetReplyWord(0), TScriptedSlave::Word(300, 0));
        QCOMPARE(kom.GetReplyWord(99), TScriptedSlave::Word(300, 99));
        QCOMPARE(kom.GetReplyWord(1), uint16_t((uint8_t(reply[5]) << 8) | uint8_t(reply[6])));
    }

    // Why the last reply failed, as the master saw it; a good reply or silence clears it.
    void lastReplyFaultSaysWhatWasWrong_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("told");
        QTest::newRow("good") << "good" << QString();
        QTest::newRow("bad CRC") << "bad crc" << QStringLiteral("a bad CRC");
        QTest::newRow("function 04") << "function" << QStringLiteral("an unexpected reply");
        QTest::newRow("another slave") << "address" << QStringLiteral("an unexpected reply");
        QTest::newRow("exception 06") << "01 83 06" << QStringLiteral("exception 06 (slave device busy)");
        QTest::newRow("exception 02") << "01 83 02" << QStringLiteral("exception 02 (illegal data address)");
        QTest::newRow("exception 0B") << "01 83 0B"
                                      << QStringLiteral("exception 0B (gateway target device failed to respond)");
        QTest::newRow("exception 7F") << "01 83 7F" << QStringLiteral("exception 7F");
        QTest::newRow("silence") << "" << QString();
    }

    void lastReplyFaultSaysWhatWasWrong()
    {
        QFETCH(QString, reply);
        QFETCH(QString, told);
        TMasterRig rig;
        TScriptedSlave slave(*rig.Link);
        bool first = true;
        slave.Responder = [&](const QByteArray& request) {
            const uint16_t start = uint16_t((uint8_t(request[2]) << 8) | uint8_t(request[3]));
            QByteArray good = slave.BlockReply(start);
            // A fault from an earlier reply must not outlive the one under test.
            if (first) {
                first = false;
                return WithCrc(Hex("01 83 04"));
            }
            if (reply == QLatin1String("good"))
                return good;
            if (reply == QLatin1String("bad crc")) {
                good[good.size() - 1] = char(~good[good.size() - 1]);
                return good;
            }
            if (reply == QLatin1String("function") || reply == QLatin1String("address")) {
                good.chop(2);
                good[reply == QLatin1String("function") ? 1 : 0] = char(0x04);
                return WithCrc(good);
            }
            if (reply.isEmpty())
                return QByteArray();
            return WithCrc(Hex(reply.toLatin1().constData()));
        };
        rig.Open();
        rig.Tick();
        QCOMPARE(ReplyFaultText(rig.Kom.LastReplyFault()), QStringLiteral("exception 04 (slave device failure)"));
        // On past the pause to the next request and its reply (or its silence at the tick after).
        for (int i = 0; i < 4; ++i)
            rig.Tick();
        QCOMPARE(ReplyFaultText(rig.Kom.LastReplyFault()), told);
    }
};

QTEST_GUILESS_MAIN(TestModbusKomunikator)
#include "tst_modbuskomunikator.moc"
