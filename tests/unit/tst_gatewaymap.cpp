/*
 * Checks the gateway's register-map helpers: the texts for status words, reading and printing
 * 16-digit ROM codes as four 16-bit words, the mapping from channel numbers to registers, blocks
 * and lines, and the baud-rate, address, parity and stop-bit lists filled for each port type. Most
 * tests are table driven: a _data slot adds rows, and the slot of the same name fetches each row
 * and compares. The baud-rate texts follow the default QLocale, so the locale is shared state
 * across tests, and cleanup puts it back to C after each one.
 */
#include "gateway/GatewayMap.h"

#include <QtTest>

using TWords = QVector<uint16_t>;

class TestGatewayMap : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs cleanup after every test function. fillBaudRateList sets German and US defaults,
    // and without this reset every test after it would format numbers with whatever locale the
    // last row left.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Only 0x0000, 0xFFFF and 0xEEE1 to 0xEEE4 have texts of their own. The neighbours 0xEEE0 and
    // 0xEEE5, and any other word, get the undefined text.
    void statusText_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("0000") << 0x0000 << "No command received";
        QTest::newRow("EEE1") << 0xEEE1 << "Channel number out of range";
        QTest::newRow("EEE2") << 0xEEE2 << "Unsupported command number";
        QTest::newRow("EEE3") << 0xEEE3 << "Error reading ROM code";
        QTest::newRow("EEE4") << 0xEEE4 << "CRC error when reading ROM code";
        QTest::newRow("FFFF") << 0xFFFF << "OK";
        QTest::newRow("1234") << 0x1234 << "Undefined error code";
        QTest::newRow("EEE0") << 0xEEE0 << "Undefined error code";
        QTest::newRow("EEE5") << 0xEEE5 << "Undefined error code";
    }
    void statusText()
    {
        QFETCH(int, word);
        QFETCH(QString, text);
        QCOMPARE(StatusText(uint16_t(word)), text);
    }

    // A ROM code is 16 hex digits split big-endian into four words. Longer input is accepted only
    // when the extra leading digits are zeros. Blanks, signs, separators, a 0x prefix, a letter
    // past F and a non-ASCII digit are all rejected. The prefix row is 16 characters long, so
    // length alone does not reject it.
    void parseRomCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<TWords>("words");
        const TWords sample {0x28FF, 0x1234, 0x5678, 0xABCD};
        QTest::newRow("upper case") << "28FF12345678ABCD" << true << sample;
        QTest::newRow("lower case") << "28ff12345678abcd" << true << sample;
        QTest::newRow("one") << "0000000000000001" << true << TWords {0, 0, 0, 1};
        QTest::newRow("all ones") << "FFFFFFFFFFFFFFFF" << true << TWords {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        QTest::newRow("longer, leading zeros") << "000028FF12345678ABCD" << true << sample;
        QTest::newRow("15 digits") << "28FF12345678ABC" << false << TWords {};
        QTest::newRow("empty") << "" << false << TWords {};
        QTest::newRow("longer, nonzero in front") << "1028FF12345678ABCD" << false << TWords {};
        QTest::newRow("separators") << "28FF-1234-5678-ABCD" << false << TWords {};
        QTest::newRow("not hex") << "28FF12345678ABCG" << false << TWords {};
        QTest::newRow("leading blank") << " 28FF12345678ABCD" << false << TWords {};
        QTest::newRow("trailing blank") << "28FF12345678ABCD " << false << TWords {};
        QTest::newRow("sign") << "+28FF12345678ABCD" << false << TWords {};
        QTest::newRow("prefix") << "0x28FF12345678AB" << false << TWords {};
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("28FF12345678ABC\xD9\xA3") << false << TWords {};
    }
    void parseRomCode()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(TWords, words);
        // parsed starts zeroed, and its words are compared only when parsing succeeds.
        TRomWords parsed {};
        QCOMPARE(ParseRomCode(text, parsed), ok);
        if (ok) {
            QCOMPARE(TWords(parsed.begin(), parsed.end()), words);
            // Printing the parsed words gives back the last 16 digits in upper case. For the
            // leading-zeros row, "000028FF12345678ABCD" comes back as "28FF12345678ABCD".
            QCOMPARE(RomCodeText(parsed), text.right(16).toUpper());
        }
    }

    // RomCodeText prints each word as four zero-padded upper-case digits. RomFamily is the high
    // byte of the first word, 0x28 from 0x28FF. A single nonzero word is enough to make RomIsEmpty
    // false.
    void romCodeText()
    {
        QCOMPARE(RomCodeText(0x28FF, 0x1234, 0x5678, 0xABCD), QStringLiteral("28FF12345678ABCD"));
        QCOMPARE(RomCodeText(TRomWords {0, 0x00AB, 0, 1}), QStringLiteral("000000AB00000001"));
        QCOMPARE(int(RomFamily(TRomWords {0x28FF, 0, 0, 0})), 0x28);
        QVERIFY(RomIsEmpty(TRomWords {0, 0, 0, 0}));
        QVERIFY(!RomIsEmpty(TRomWords {0, 0, 0, 1}));
    }

    void channelNumbering_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("firstRegister");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("commandRegister");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shown");
        QTest::newRow("1") << 1 << 1 << 0 << 0 << 1010 << 0 << 0;
        QTest::newRow("10 last of block 0") << 10 << 1 << 90 << 0 << 1010 << 9 << 9;
        QTest::newRow("11 starts block 1") << 11 << 1 << 100 << 1 << 1010 << 10 << 10;
        QTest::newRow("20 last of line 1") << 20 << 1 << 190 << 1 << 1010 << 19 << 19;
        QTest::newRow("21 first of line 2") << 21 << 2 << 200 << 2 << 1020 << 20 << 20;
        QTest::newRow("40") << 40 << 2 << 390 << 3 << 1020 << 39 << 39;
    }
    void channelNumbering()
    {
        QFETCH(int, n);
        QFETCH(int, line);
        QFETCH(int, firstRegister);
        QFETCH(int, block);
        QFETCH(int, commandRegister);
        QFETCH(int, index);
        QFETCH(int, shown);
        QCOMPARE(ChannelLine(n), line);
        QCOMPARE(int(ChannelFirstRegister(n)), firstRegister);
        QCOMPARE(int(ChannelBlockIndex(n)), block);
        QCOMPARE(int(ChannelCommandRegister(n)), commandRegister);
        QCOMPARE(ChannelIndex(n), index);
        QCOMPARE(ChannelDisplayNumber(n), shown);
        QCOMPARE(int(LineCommandRegister(line - 1)), commandRegister);
    }

    // Each code is a rate divided by 100, so 96 stands for 9600. Its index is its position in the
    // 16-entry list, from 12 at 0 to 2304 at 15. 9600 itself is a rate, not a code, and gives -1.
    void baudCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("index");
        // A code that is no rate gives -1, which a list shows as no selection.
        QTest::newRow("96") << 96 << 5;
        QTest::newRow("12 first") << 12 << 0;
        QTest::newRow("1152") << 1152 << 13;
        QTest::newRow("2304 last") << 2304 << 15;
        QTest::newRow("0 not a rate") << 0 << -1;
        QTest::newRow("97 not a rate") << 97 << -1;
        QTest::newRow("9600 is a rate, not a code") << 9600 << -1;
        QTest::newRow("negative") << -96 << -1;
    }
    void baudCodes()
    {
        QFETCH(int, code);
        QFETCH(int, index);
        QCOMPARE(BaudCodeToIndex(code), index);
        // The reverse mapping is checked only for codes that have a position, because -1 has no
        // code to return to.
        if (index != -1)
            QCOMPARE(IndexToBaudCode(index), code);
    }

    // Any position outside 0..15 gives code 0 rather than a rate.
    void indexToBaudCode_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        QTest::newRow("13") << 13 << 1152;
        QTest::newRow("0") << 0 << 12;
        QTest::newRow("15") << 15 << 2304;
        QTest::newRow("16") << 16 << 0;
        QTest::newRow("-1") << -1 << 0;
    }
    void indexToBaudCode()
    {
        QFETCH(int, index);
        QFETCH(int, code);
        QCOMPARE(IndexToBaudCode(index), code);
    }

    // Each entry shows the rate in kBd with one decimal, using the default locale's separator: a
    // point for en_US and C, a comma for de_DE.
    void fillBaudRateList_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("eleventh");
        QTest::addColumn<QString>("last");
        QTest::newRow("point") << "en_US"
                               << "1.2 kBd"
                               << "56.0 kBd"
                               << "230.4 kBd";
        QTest::newRow("comma") << "de_DE"
                               << "1,2 kBd"
                               << "56,0 kBd"
                               << "230,4 kBd";
        QTest::newRow("C") << "C"
                           << "1.2 kBd"
                           << "56.0 kBd"
                           << "230.4 kBd";
    }
    void fillBaudRateList()
    {
        QFETCH(QString, locale);
        QFETCH(QString, first);
        QFETCH(QString, eleventh);
        QFETCH(QString, last);
        QLocale::setDefault(QLocale(locale));
        // Port types 0, 1 and 2 all get the same 16 rates. FillBaudRateList appends, so the
        // existing "kept" stays at 0 and the rates fill positions 1 to 16.
        for (int port = 0; port <= 2; ++port) {
            QStringList list {QStringLiteral("kept")};
            FillBaudRateList(list, port);
            QCOMPARE(list.size(), 17);
            QCOMPARE(list[0], QStringLiteral("kept"));
            QCOMPARE(list[1], first);
            QCOMPARE(list[11], eleventh);
            QCOMPARE(list[16], last);
        }
        // Port types 3 and -1 add nothing, so the list stays empty.
        QStringList none;
        FillBaudRateList(none, 3);
        FillBaudRateList(none, -1);
        QVERIFY(none.isEmpty());
    }

    void fillBaudRateListAllTexts()
    {
        QLocale::setDefault(QLocale::c());
        QStringList list;
        FillBaudRateList(list, 0);
        const QStringList expected {"1.2 kBd", "1.8 kBd", "2.4 kBd", "4.8 kBd", "7.2 kBd", "9.6 kBd", "14.4 kBd",
            "19.2 kBd", "28.8 kBd", "38.4 kBd", "56.0 kBd", "57.6 kBd", "76.8 kBd", "115.2 kBd", "128.0 kBd",
            "230.4 kBd"};
        QCOMPARE(list, expected);
    }

    // RS485 and RS232 offer addresses 1 to 247, and USB offers only address 1. Unknown port types
    // get empty address, parity and stop-bit lists.
    void otherLists_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QStringList>("parities");
        QTest::addColumn<QStringList>("stopBits");
        const QStringList parities {"NONE", "ODD", "EVEN"};
        const QStringList stops {"One", "Two"};
        QTest::newRow("RS485") << 0 << 247 << parities << stops;
        QTest::newRow("RS232") << 1 << 247 << parities << stops;
        QTest::newRow("USB") << 2 << 1 << parities << stops;
        QTest::newRow("3") << 3 << 0 << QStringList() << QStringList();
        QTest::newRow("-1") << -1 << 0 << QStringList() << QStringList();
    }
    void otherLists()
    {
        QFETCH(int, port);
        QFETCH(int, addresses);
        QFETCH(QStringList, parities);
        QFETCH(QStringList, stopBits);
        QStringList a;
        FillAddressList(a, port);
        QCOMPARE(a.size(), addresses);
        if (addresses > 0) {
            QCOMPARE(a.first(), QStringLiteral("1"));
            QCOMPARE(a.last(), QString::number(addresses));
        }
        QStringList p;
        FillParityList(p, port);
        QCOMPARE(p, parities);
        QStringList s;
        FillStopBitsList(s, port);
        QCOMPARE(s, stopBits);
    }
};

QTEST_GUILESS_MAIN(TestGatewayMap)
#include "tst_gatewaymap.moc"
