// The simulated gateway's slave side: finding requests in a byte stream, answering them,
// and the faults it can be told to commit on its replies.

#include "comm/Crc.h"
#include "sim/FaultInjector.h"
#include "sim/GatewayModel.h"
#include "sim/ModbusSlave.h"
#include "sim/RtuFramer.h"
#include "TestSupport.h"

#include <QtTest>

namespace {
// Recomputes the CRC over every byte but the last two and compares it with those two trailing
// bytes, First against the earlier one. The frame must hold at least two bytes, or the size
// arithmetic goes negative.
bool CrcOk(const QByteArray& frame)
{
    const auto* p = reinterpret_cast<const uint8_t*>(frame.constData());
    const TCrcBytes crc = ModbusCrcBytes(p, static_cast<size_t>(frame.size() - 2));
    return crc.First == p[frame.size() - 2] && crc.Second == p[frame.size() - 1];
}

// Builds a function 16 write of 0x61 = 97 registers whose byte count is 0xC2 = 194: two bytes 00
// C0 and then the 192 bytes 0..191 (as char). With its 7-byte header and CRC the frame is 7 + 194
// + 2 = 203 bytes long, far longer than the short requests, so the framer has to wait for its
// whole length.
QByteArray ProgramBlock()
{
    QByteArray f = Hex("01 10 05 5F 00 61 C2 00 C0");
    for (int i = 0; i < 192; ++i)
        f.append(static_cast<char>(i));
    return WithCrc(f);
}
} // namespace

// Feeds request streams to TRtuFramer and hands its frames to TModbusSlave over a TGatewayModel.
// It also drives TFaultInjector, both with queued faults and with seeded random rates. Every test
// builds its own objects, so no state carries from one test to the next.
class TestSimFramer : public QObject
{
    Q_OBJECT
private slots:
    void framesFromStream_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<QByteArray>>("frames");
        const QByteArray read0 = WithCrc(Hex("01 03 00 00 00 64"));
        const QByteArray read1000 = WithCrc(Hex("01 03 03 E8 00 64"));
        const QByteArray write = WithCrc(Hex("01 06 03 F2 05 FF"));
        const QByteArray rom = WithCrc(Hex("01 10 00 78 00 04 08 28 FF 12 34 56 78 AB CD"));
        const QByteArray block = ProgramBlock();
        QByteArray badCrc = read1000;
        // Byte 7 is the last CRC byte of this 8-byte request. Flipping one bit of it leaves a
        // frame of the right length whose CRC fails.
        badCrc[7] = static_cast<char>(badCrc.at(7) ^ 0x40);

        QTest::newRow("one request") << QList<QByteArray> {read0} << QList<QByteArray> {read0};
        QTest::newRow("three in one read")
            << QList<QByteArray> {read0 + write + rom} << QList<QByteArray> {read0, write, rom};
        QList<QByteArray> bytes;
        for (char c : rom + read1000)
            bytes << QByteArray(1, c);
        QTest::newRow("byte by byte") << bytes << QList<QByteArray> {rom, read1000};
        // The three pieces are 5, 100 and the remaining 98 bytes. Only the last piece completes
        // the frame, so earlier calls to Next must return nothing.
        QTest::newRow("program block in three reads")
            << QList<QByteArray> {block.left(5), block.mid(5, 100), block.mid(105)} << QList<QByteArray> {block};
        // The trailing 01 of the noise matches the slave address. The framer must not lock onto it
        // and lose the real request behind it.
        QTest::newRow("garbage in front")
            << QList<QByteArray> {Hex("FF FE 00 13 37 01") + read1000} << QList<QByteArray> {read1000};
        QTest::newRow("garbage between") << QList<QByteArray> {read0 + Hex("55 AA 01"), Hex("03 99") + write}
                                         << QList<QByteArray> {read0, write};
        QTest::newRow("bad CRC is skipped") << QList<QByteArray> {badCrc + read0} << QList<QByteArray> {read0};
        // The head looks like a long write that never comes; the real request behind it wins.
        QTest::newRow("false start of a long write")
            << QList<QByteArray> {Hex("01 10 00 00 00 7B F6 00"), read1000} << QList<QByteArray> {read1000};
        // Function 0x41 has no known length. The row expects the framer to end the frame where a
        // CRC over the bytes read so far checks out, and then carry on with read0.
        QTest::newRow("unknown function sized by its CRC") << QList<QByteArray> {WithCrc(Hex("01 41 22 33")) + read0}
                                                           << QList<QByteArray> {WithCrc(Hex("01 41 22 33")), read0};
        // The framer was built with address 1, yet frames for slave 7 and for broadcast address 0
        // still come out. Dropping requests for other addresses is left to the slave, as the
        // "other address" row of slaveReplies shows.
        QTest::newRow("other slave and broadcast")
            << QList<QByteArray> {WithCrc(Hex("07 03 00 00 00 01")) + WithCrc(Hex("00 06 04 1F 00 02"))}
            << QList<QByteArray> {WithCrc(Hex("07 03 00 00 00 01")), WithCrc(Hex("00 06 04 1F 00 02"))};
        // The firmware window's requests as they go on the wire, CRC included.
        const QByteArray versionPoll = Hex("01 03 03 E8 00 78 C5 98");
        const QByteArray clearPage = Hex("01 10 05 60 00 01 02 00 20 FB 28");
        // The version poll and the first four bytes of the clear-page write come in one read. The
        // framer must finish the first frame and keep the partial second one until the next read
        // completes it.
        QTest::newRow("firmware window's version poll and clear page") << QList<QByteArray> {
            versionPoll + clearPage.left(4), clearPage.mid(4)} << QList<QByteArray> {versionPoll, clearPage};
        // Seven of eight bytes: Next must return false and yield no frame.
        QTest::newRow("incomplete stays pending") << QList<QByteArray> {read0.left(7)} << QList<QByteArray> {};
    }
    // Next is drained in a loop after each Feed, because one read can complete several frames.
    void framesFromStream()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QByteArray>, frames);
        TRtuFramer framer(1);
        QList<QByteArray> found;
        for (const QByteArray& r : reads) {
            framer.Feed(r);
            QByteArray f;
            while (framer.Next(f))
                found << f;
        }
        QCOMPARE(found, frames);
    }

    void garbageDoesNotPileUp()
    {
        // Five thousand bytes of a fixed, repeating pattern stand in for line noise, so the test
        // gives the same result on every run.
        TRtuFramer framer(1);
        QByteArray noise;
        for (int i = 0; i < 5000; ++i)
            noise.append(static_cast<char>((i * 7919 + 13) & 0xFF));
        framer.Feed(noise);
        QByteArray f;
        // Any frames the noise happens to form are thrown away. Only the size of the backlog
        // afterwards matters.
        while (framer.Next(f)) { }
        // The backlog of unmatched bytes must stay within one maximal frame, however much noise
        // has come in.
        QVERIFY(framer.Pending() <= TRtuFramer::MaxFrame);
        const QByteArray read = WithCrc(Hex("01 03 04 4C 00 64"));
        framer.Feed(read);
        QByteArray last;
        // Only the last frame is checked. Leftover noise may still yield a spurious frame ahead of
        // the real request, but the request itself must come out last.
        while (framer.Next(f))
            last = f;
        QCOMPARE(last, read);
    }

    // Requests (without CRC) and the replies the gateway gives (without CRC; empty: none).
    void slaveReplies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("read versions") << Hex("01 03 03 E8 00 02") << Hex("01 03 04 00 6D 00 01");
        QTest::newRow("read version and hardware") << Hex("01 03 03 F0 00 02") << Hex("01 03 04 00 00 00 64");
        QTest::newRow("other address") << Hex("02 03 03 E8 00 02") << QByteArray();
        QTest::newRow("broadcast write") << Hex("00 06 04 1F 00 03") << QByteArray();
        QTest::newRow("write setting") << Hex("01 06 03 EA 00 C0") << Hex("01 06 03 EA 00 C0");
        QTest::newRow("write command") << Hex("01 06 03 F2 07 FF") << Hex("01 06 03 F2 07 FF");
        // Modbus exception codes as the rows expect them: 03 for a rejected value, count or byte
        // count, 02 for an address the map does not allow, and 01 for an unsupported function. The
        // exception function code is the request's with its high bit set, as in 0x86 for 0x06.
        QTest::newRow("invalid value") << Hex("01 06 03 EA 00 5F") << Hex("01 86 03");
        QTest::newRow("read-only register") << Hex("01 06 03 E8 00 01") << Hex("01 86 02");
        QTest::newRow("read past the map") << Hex("01 03 05 14 00 01") << Hex("01 83 02");
        QTest::newRow("read nothing") << Hex("01 03 00 00 00 00") << Hex("01 83 03");
        // 0x7E = 126 registers is one more than the 125 a single Modbus read may return, so the
        // count is rejected with code 03.
        QTest::newRow("read 126") << Hex("01 03 00 00 00 7E") << Hex("01 83 03");
        QTest::newRow("input registers") << Hex("01 04 00 00 00 01") << Hex("01 84 01");
        QTest::newRow("coils") << Hex("01 01 00 00 00 08") << Hex("01 81 01");
        QTest::newRow("report slave id") << Hex("01 11") << Hex("01 91 01");
        QTest::newRow("unknown function") << Hex("01 2B 0E 01 00") << Hex("01 AB 01");
        QTest::newRow("ROM code write") << Hex("01 10 00 5A 00 04 08 28 FF 12 34 56 78 AB CD")
                                        << Hex("01 10 00 5A 00 04");
        // Four registers need a byte count of 8. The count of 6 here, with only six data bytes, is
        // rejected as a bad value.
        QTest::newRow("byte count mismatch") << Hex("01 10 00 5A 00 04 06 28 FF 12 34 56 78") << Hex("01 90 03");
        QTest::newRow("write 16 to settings") << Hex("01 10 03 E9 00 02 04 00 01 00 60") << Hex("01 90 02");
        QTest::newRow("erase page") << Hex("01 10 05 60 00 01 02 00 20") << Hex("01 10 05 60 00 01");
    }
    void slaveReplies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        TGatewayModel model;
        TModbusSlave slave(model, 1);
        TRtuFramer framer(1);
        // The request goes through the framer first, so the slave only ever sees frames the framer
        // accepted.
        framer.Feed(WithCrc(request));
        QByteArray frame;
        QVERIFY(framer.Next(frame));
        // Both sides are compared as hex strings so a failure prints readable bytes. An expected
        // empty reply must come back as an empty QByteArray, meaning no answer at all.
        QCOMPARE(ToHex(slave.Handle(frame)), reply.isEmpty() ? QString() : ToHex(WithCrc(reply)));
    }

    // The firmware window reads the version from bytes 3 and 4 of a 245-byte reply that must
    // arrive whole within one of its ticks.
    void firmwareWindowVersionPoll()
    {
        TGatewayModel model;
        TModbusSlave slave(model, 1);
        // 0x78 = 120 registers give a reply of 3 header bytes, 240 data bytes and 2 CRC bytes: 245
        // in all.
        const QByteArray reply = slave.Handle(Hex("01 03 03 E8 00 78 C5 98"));
        QCOMPARE(reply.size(), 245);
        QVERIFY(CrcOk(reply));
        // The byte count is F0 = 240, and bytes 3 and 4 hold 00 6D = 109.
        QCOMPARE(ToHex(reply.left(5)), ToHex(Hex("01 03 F0 00 6D")));
    }

    void broadcastIsCarriedOut()
    {
        TGatewayModel model;
        TModbusSlave slave(model, 1);
        // A broadcast to address 0 gets no reply, yet its write must still reach the model.
        QVERIFY(slave.Handle(WithCrc(Hex("00 06 04 1F 00 03"))).isEmpty());
        QCOMPARE(model.Register(Reg::PowerControl), uint16_t(3));
        QVERIFY(slave.Handle(WithCrc(Hex("00 10 00 00 00 04 08 00 00 00 00 00 00 00 00"))).isEmpty());
        QVERIFY(!model.ChannelAssigned(1));
        // A write to slave 9 is neither for this slave nor a broadcast. PowerControl must keep the
        // 3 that the broadcast set.
        QVERIFY(slave.Handle(WithCrc(Hex("09 06 04 1F 00 04"))).isEmpty());
        QCOMPARE(model.Register(Reg::PowerControl), uint16_t(3));
    }

    void faultShapes_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("drop") << int(TFault::Drop);
        QTest::newRow("bad CRC") << int(TFault::BadCrc);
        QTest::newRow("split") << int(TFault::Split);
        QTest::newRow("noise") << int(TFault::Noise);
        QTest::newRow("delay") << int(TFault::Delay);
        QTest::newRow("echo") << int(TFault::Echo);
        QTest::newRow("leading 0x00") << int(TFault::LeadingZero);
        QTest::newRow("wrong address") << int(TFault::WrongAddress);
        QTest::newRow("wrong function") << int(TFault::WrongFunction);
        QTest::newRow("exception") << int(TFault::Exception);
    }
    // Each round queues one fault explicitly, so LastFault must equal it every time. The 200
    // rounds exercise the random parts, such as the amount of noise, the address picked and the
    // split point.
    void faultShapes()
    {
        QFETCH(int, fault);
        const auto f = static_cast<TFault>(fault);
        const QByteArray request = WithCrc(Hex("01 03 03 E8 00 02"));
        const QByteArray reply = WithCrc(Hex("01 03 04 00 6D 00 01"));
        TFaultInjector injector(3);
        injector.SplitDelayMs = 7;
        injector.DelayMs = 40;
        for (int round = 0; round < 200; ++round) {
            injector.Queue(f);
            const std::vector<TOutChunk> out = injector.Apply(request, reply);
            QCOMPARE(injector.LastFault(), f);
            QByteArray all;
            for (const TOutChunk& c : out)
                all += c.Bytes;
            switch (f) {
            case TFault::Drop:
                QVERIFY(out.empty());
                break;
            case TFault::BadCrc:
                QCOMPARE(int(out.size()), 1);
                // The payload is kept and only the CRC bytes differ, so the frame fails its check.
                QCOMPARE(all.left(all.size() - 2), reply.left(reply.size() - 2));
                QVERIFY(!CrcOk(all));
                break;
            case TFault::Split:
                QCOMPARE(int(out.size()), 2);
                QCOMPARE(all, reply);
                QVERIFY(!out[0].Bytes.isEmpty() && !out[1].Bytes.isEmpty());
                QCOMPARE(out[1].DelayMs, 7);
                break;
            case TFault::Noise:
                QCOMPARE(int(out.size()), 1);
                // The noise adds between 1 and MaxNoiseBytes bytes. The reply from its second byte
                // onward stays at the tail, yet the whole output no longer passes a CRC check.
                QVERIFY(all.size() > reply.size() && all.size() <= reply.size() + injector.MaxNoiseBytes);
                QCOMPARE(all.right(reply.size() - 1), reply.right(reply.size() - 1));
                QVERIFY(!CrcOk(all));
                break;
            case TFault::Delay:
                QCOMPARE(int(out.size()), 1);
                QCOMPARE(out[0].DelayMs, 40);
                QCOMPARE(all, reply);
                break;
            case TFault::Echo:
                QCOMPARE(int(out.size()), 2);
                QCOMPARE(out[0].Bytes, request);
                QCOMPARE(out[1].Bytes, reply);
                break;
            case TFault::LeadingZero:
                // A single 00 byte comes before the reply, which is otherwise unchanged and keeps
                // its own CRC.
                QCOMPARE(ToHex(all), QStringLiteral("00 01 03 04 00 6D 00 01 ") + ToHex(reply.right(2)));
                break;
            case TFault::WrongAddress:
                // Any other slave's address, with a CRC that holds: only the address tells.
                QVERIFY(all.at(0) != reply.at(0) && uint8_t(all.at(0)) >= 1 && uint8_t(all.at(0)) <= 247);
                QCOMPARE(all.mid(1, 5), reply.mid(1, 5));
                QVERIFY(CrcOk(all));
                break;
            case TFault::WrongFunction:
                // Function 03 becomes 04 with the rest kept, and the CRC is recomputed so only the
                // function code gives it away.
                QCOMPARE(ToHex(all), QStringLiteral("01 04 04 00 6D 00 01 ") + ToHex(all.right(2)));
                QVERIFY(CrcOk(all));
                break;
            case TFault::Exception:
                QCOMPARE(ToHex(all), QStringLiteral("01 83 06 C1 32"));
                break;
            case TFault::None:
                break;
            }
        }
        const TFaultCounts& c = injector.Counts();
        QCOMPARE(c.Replies, 200);
        QCOMPARE(c.Total(), 200);
        // This lookup is indexed by the numeric TFault value, with slot 0 for None. It relies on
        // the enum order Drop through Exception matching this list.
        const int counted[] = {0, c.Dropped, c.BadCrc, c.Split, c.Noise, c.Delayed, c.Echoed, c.LeadingZero,
            c.WrongAddress, c.WrongFunction, c.Exception};
        QCOMPARE(counted[fault], 200);
    }

    void ratesAreSeeded()
    {
        const QByteArray request = WithCrc(Hex("01 03 00 00 00 01"));
        const QByteArray reply = WithCrc(Hex("01 03 02 00 07"));
        const auto run = [&](uint32_t seed) {
            TFaultInjector injector(seed);
            // Six rates of 0.05 each, for the first six counters checked below.
            injector.SetRates({0.05, 0.05, 0.05, 0.05, 0.05, 0.05});
            QVector<int> faults;
            for (int i = 0; i < 2000; ++i) {
                injector.Apply(request, reply);
                faults.append(int(injector.LastFault()));
            }
            return std::make_pair(faults, injector.Counts());
        };
        const auto [a, countsA] = run(42);
        const auto [b, countsB] = run(42);
        const auto [c, countsC] = run(43);
        // The same seed must give the same fault sequence, and a different seed a different one.
        QCOMPARE(a, b);
        QVERIFY(a != c);
        // Each fault at about 5 % of 2000 replies.
        for (int n : {countsA.Dropped, countsA.BadCrc, countsA.Split, countsA.Noise, countsA.Delayed, countsA.Echoed})
            QVERIFY2(n > 50 && n < 150, qPrintable(QString::number(n)));
        // Total must equal the number of replies whose LastFault was not 0. So None is 0, and each
        // reply counts at most one fault.
        QCOMPARE(countsA.Total(), int(std::count_if(a.begin(), a.end(), [](int f) { return f != 0; })));
    }

    void functionFilterSparesOtherReplies()
    {
        TFaultInjector injector(1);
        // Drop always fires, but only on replies to function 03.
        injector.SetRates({1.0, 0, 0, 0, 0, 0});
        injector.SetFunctionFilter(0x03);
        const QByteArray write = WithCrc(Hex("01 06 03 F2 05 FF"));
        // A reply to function 06 passes through untouched and is not counted as a reply at all.
        const std::vector<TOutChunk> out = injector.Apply(write, write);
        QCOMPARE(int(out.size()), 1);
        QCOMPARE(injector.LastFault(), TFault::None);
        QCOMPARE(injector.Counts().Replies, 0);
        QVERIFY(injector.Apply(WithCrc(Hex("01 03 00 00 00 01")), WithCrc(Hex("01 03 02 00 07"))).empty());
        QCOMPARE(injector.Counts().Dropped, 1);
        // An exception to a read is a reply to that function too.
        QVERIFY(injector.Apply(WithCrc(Hex("01 03 05 14 00 01")), WithCrc(Hex("01 83 02"))).empty());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSimFramer)
#include "tst_sim_framer.moc"
