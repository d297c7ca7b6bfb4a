/*
 * Tests for the Modbus CRC-16: the table-driven ModbusCrcBytes against worked values, the
 * communicator's AppendCrc and CheckCrc on its transmit and receive frame buffers, and every entry
 * of the two lookup tables against the reflected polynomial 0xA001. The communicator is
 * constructed with nullptr, and its buffers are filled through Data and Len by hand.
 */
#include "comm/Crc.h"
#include "comm/ModbusKomunikator.h"
#include "TestSupport.h"

#include <QtTest>
#include <cstring>

class TestCrc : public QObject
{
    Q_OBJECT
private slots:
    void workedValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // First and Second are the bytes in the order they are sent, so the read request 01 03 00
        // 00 00 0A ends with C5 CD. Empty input gives FF FF, the unchanged starting value, and
        // "123456789" gives the standard check value 0x4B37, low byte first.
        QTest::newRow("read 10 from 0") << Hex("01 03 00 00 00 0A") << 0xC5 << 0xCD;
        QTest::newRow("block 0 slave 1") << Hex("01 03 00 00 00 64") << 0x44 << 0x21;
        QTest::newRow("check value") << QByteArray("123456789") << 0x37 << 0x4B;
        QTest::newRow("empty") << QByteArray() << 0xFF << 0xFF;
        // The tool's own requests, with the bytes a bitwise reference gives.
        QTest::newRow("block 1000 slave 1") << Hex("01 03 03 E8 00 64") << 0xC4 << 0x51;
        QTest::newRow("block 1200 slave 1") << Hex("01 03 04 B0 00 64") << 0x44 << 0xF6;
        QTest::newRow("block 1000 slave 247") << Hex("F7 03 03 E8 00 64") << 0xD0 << 0xC7;
        QTest::newRow("ROM code of channel 13") << Hex("01 10 00 78 00 04 08 28 FF 12 34 56 78 AB CD") << 0x87 << 0xE9;
    }
    void workedValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, first);
        QFETCH(int, second);
        const TCrcBytes crc
            = ModbusCrcBytes(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
        QCOMPARE(int(crc.First), first);
        QCOMPARE(int(crc.Second), second);
    }
    // The communicator's own frame buffers: CRC appended behind the payload, checked on replies.
    void appendCrcOnTransmitBuffer()
    {
        TModbusKomunikator kom(nullptr);
        const QByteArray payload = Hex("01 03 00 00 00 0A");
        std::memcpy(kom.FTx.Data, payload.constData(), 6);
        kom.FTx.Len = 6;
        kom.AppendCrc();
        QCOMPARE(int(kom.FTx.Len), 8);
        QCOMPARE(int(kom.FTx.Data[6]), 0xC5);
        QCOMPARE(int(kom.FTx.Data[7]), 0xCD);
    }
    void appendCrcNeverWritesPastTheBuffer()
    {
        TModbusKomunikator kom(nullptr);
        // With Capacity - 1 there is room for only one byte, so AppendCrc must leave Len unchanged
        // rather than write a CRC byte past the end.
        kom.FTx.Len = TFrameBuffer::Capacity - 1;
        kom.AppendCrc();
        QCOMPARE(int(kom.FTx.Len), TFrameBuffer::Capacity - 1);
    }
    void checkCrcOnReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QVector<uint16_t> words;
        for (int i = 0; i < 100; ++i)
            words << uint16_t(0x1000 + i * 3);
        // 100 registers give 205 bytes: address, function and byte count, 200 data bytes, then the
        // CRC at indices 203 and 204.
        const QByteArray good = ReadReply(1, words);
        QByteArray swapped = good;
        std::swap(swapped[203], swapped[204]);
        // Swapping changes the frame only if the two CRC bytes differ, so this guards the meaning
        // of that row.
        QVERIFY(good[203] != good[204]);
        QByteArray flipped = good;
        flipped[100] = char(flipped[100] ^ 0x01);
        QTest::newRow("valid 205 bytes") << good << true;
        QTest::newRow("CRC bytes swapped") << swapped << false;
        QTest::newRow("data bit flipped") << flipped << false;
        // A trailing byte must make the check fail. Two bytes FF FF pass as the CRC of empty data,
        // and a single byte is too short to hold a CRC.
        QTest::newRow("one trailing byte") << good + Hex("55") << false;
        QTest::newRow("two bytes, CRC of nothing") << Hex("FF FF") << true;
        QTest::newRow("one byte") << Hex("FF") << false;
    }
    void checkCrcOnReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        TModbusKomunikator kom(nullptr);
        std::memcpy(kom.FRx.Data, reply.constData(), size_t(reply.size()));
        kom.FRx.Len = uint8_t(reply.size());
        QCOMPARE(kom.CheckCrc(), ok);
    }
    // Every entry of both tables, derived bit by bit from the reflected polynomial: a
    // single mistyped entry would corrupt only the frames whose bytes reach it.
    void tablesFollowFromThePolynomial()
    {
        for (int i = 0; i < 256; ++i) {
            // The reference shifts right eight times and XORs 0xA001 whenever a 1 bit drops out.
            // CrcHiTable must hold the low byte of the result and CrcLoTable the high byte.
            uint16_t crc = uint16_t(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
            QCOMPARE(int(CrcHiTable[i]), crc & 0xFF);
            QCOMPARE(int(CrcLoTable[i]), crc >> 8);
        }
    }
    void tableHeads()
    {
        // The first eight entries are spelled out, so a wrong table start shows up directly in the
        // comparison output.
        const uint8_t hi[8] = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
        const uint8_t lo[8] = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(CrcHiTable[i], hi[i]);
            QCOMPARE(CrcLoTable[i], lo[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestCrc)
#include "tst_crc.moc"
