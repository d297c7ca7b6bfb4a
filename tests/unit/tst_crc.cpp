#include "Crc.h"
#include "TestSupport.h"

#include <QtTest>

class TestCrc : public QObject
{
    Q_OBJECT
private slots:
    void workedValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("read 10 from 0") << Hex("01 03 00 00 00 0A") << 0xC5 << 0xCD;
        QTest::newRow("block 0 slave 1") << Hex("01 03 00 00 00 64") << 0x44 << 0x21;
        QTest::newRow("check value") << QByteArray("123456789") << 0x37 << 0x4B;
        QTest::newRow("empty") << QByteArray() << 0xFF << 0xFF;
    }
    void workedValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, first);
        QFETCH(int, second);
        const TCrcBytes crc = ModbusCrcBytes(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
        QCOMPARE(int(crc.First), first);
        QCOMPARE(int(crc.Second), second);
    }
    void tableHeads()
    {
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
