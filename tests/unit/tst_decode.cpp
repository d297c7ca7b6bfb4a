/*
 * Unit tests for decoding gateway channel records: the 22-byte record layout and its reader,
 * splitting a block of 16-bit registers into records, and turning values, family codes, error
 * codes and line states into display text, colours and hints. Most cases are data-driven: each
 * *_data slot fills a table of rows, and the slot of the same name fetches each row and checks one
 * function against it. Tests that format numbers set the default QLocale, and cleanup restores the
 * locale saved when the object was built, so one test's locale does not reach the next. The
 * updateAction table fixes when a record for a box is ignored, cleared, frozen or shown.
 */
#include "ChannelRecords.h"
#include "TestSupport.h"
#include "gateway/ChannelRecord.h"
#include "gateway/LineRows.h"
#include "gateway/SensorDecode.h"
#include "platform/HintText.h"

#include <QtTest>

// Registering TRgb and TUpdateAction as metatypes lets them serve as QTest data columns and be
// read back with QFETCH in the errorCodes, lineStates and updateAction tables.
Q_DECLARE_METATYPE(TRgb)
Q_DECLARE_METATYPE(TUpdateAction)

class TestDecode : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function; formatValue rows, familyViews and sensorView change the
    // default locale, and restoring it here keeps that change out of later tests.
    void cleanup() { QLocale::setDefault(FSavedLocale); }

    // One 22-byte record, as the expected bytes lay it out: number byte, a reserved zero byte,
    // four ROM words, five value words, the error code byte and a reserved zero byte, every word
    // low byte first. For example ROM word 0x2801 is written as 01 28, and value 0xFFFF as FF FF.
    void recordBytesAreLittleEndianFieldByField()
    {
        const TChannelRecord r
            = Record(0x27, {0x2801, 0x0203, 0x0405, 0x0607}, {0xFF83, 0x0001, 0x0002, 0xABCD, 0xFFFF}, 5);
        const QByteArray expected = Hex("27 00 01 28 03 02 05 04 07 06 83 FF 01 00 02 00 CD AB FF FF 05 00");
        QCOMPARE(ChannelRecordBytes, 22);
        // QCOMPARE on hex strings prints both sides as hex when they differ.
        QCOMPARE(ToHex(ToBytes(r)), ToHex(expected));

        // Reading the expected bytes must give back an equal record, and writing that record must
        // reproduce the same 22 bytes, so the layout holds in both directions.
        TChannelRecord back;
        QVERIFY(FromBytes(expected, back));
        QVERIFY(back == r);
        QCOMPARE(ToHex(ToBytes(back)), ToHex(expected));
    }

    void recordFromBytesEdges()
    {
        // Reserved bytes of a foreign file are not carried on; they are written as 0.
        const QByteArray dirty = Hex("01 AA 00 00 00 00 00 00 00 00 01 00 02 00 03 00 04 00 05 00 FE BB");
        TChannelRecord r;
        QVERIFY(FromBytes(dirty, r));
        QCOMPARE(int(r.Number), 1);
        // Byte 20 is the error code, so 0xFE is read even though the byte after it, 0xBB, is
        // discarded.
        QCOMPARE(int(r.ErrorCode), 0xFE);
        QCOMPARE(ToHex(ToBytes(r)), ToHex(Hex("01 00 00 00 00 00 00 00 00 00 01 00 02 00 03 00 04 00 05 00 FE 00")));

        // A short buffer leaves the record as it was.
        const TChannelRecord before = r;
        // 21 bytes is one short of a record, so the read fails.
        QVERIFY(!FromBytes(dirty.left(21), r));
        // With offset 1 only 21 bytes remain after the offset, again one short; a negative offset
        // is rejected too.
        QVERIFY(!FromBytes(dirty, r, 1));
        QVERIFY(!FromBytes(dirty, r, -1));
        // None of the failed reads changed r, so it still equals the record read first.
        QVERIFY(r == before);

        // Records follow one another in a file.
        const TChannelRecord second = Record(40, {0x1000, 0, 0, 0x00FF}, {1, 2, 3, 4, 5}, 0);
        // Offset 22 skips the first record and reads the one appended after it; the buffer is
        // exactly 44 bytes, so the read fits with nothing to spare.
        QVERIFY(FromBytes(dirty + ToBytes(second), r, ChannelRecordBytes));
        QVERIFY(r == second);
    }

    void channelBlockIntoRecords()
    {
        TRegisterBlock words;
        for (int i = 0; i < 100; ++i)
            words[i] = static_cast<uint16_t>(0x0100 * (i / 10) + i % 10);
        words[9] = 0x12FE; // only the low byte of the status is the error code
        // A 100-word block yields ten records of ten words each: four ROM words, five values and a
        // status word whose low byte is the error code.
        const std::vector<TChannelRecord> records = ChannelRecordsFromBlock(100, words);
        QCOMPARE(records.size(), size_t(10));
        // With 100 as the first argument, numbering runs from 11 to 20.
        QCOMPARE(int(records[0].Number), 11);
        QCOMPARE(int(records[9].Number), 20);
        QCOMPARE(int(records[0].ErrorCode), 0xFE);
        QCOMPARE(records[3].ROMCode, (TRomWords {0x0300, 0x0301, 0x0302, 0x0303}));
        QCOMPARE(records[3].Values, (std::array<uint16_t, 5> {0x0304, 0x0305, 0x0306, 0x0307, 0x0308}));
        // Record 3's status word 0x0309 gives error code 0x09.
        QCOMPARE(int(records[3].ErrorCode), 0x09);

        // Starting at 300 the last record is channel 40; starting at 1000 or 50 gives an empty
        // result, not a partial one.
        QCOMPARE(int(ChannelRecordsFromBlock(300, words).back().Number), 40);
        QVERIFY(ChannelRecordsFromBlock(1000, words).empty());
        QVERIFY(ChannelRecordsFromBlock(50, words).empty());
    }

    // Kind picks unit and scaling: 2 is signed tenths of a degree, 0xFF83 being -125 and so -12.5;
    // 3 is unsigned tenths of a percent; 4 is whole milliamps; 5 is hundredths of a volt, 1234
    // giving 12.34; 0, 1, 6, 7 and 8 print the raw unsigned number. The decimal separator follows
    // the default locale, with no group separator even at 65535.
    void formatValue_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QString deg = QStringLiteral(" \u00B0C");
        QTest::newRow("temperature negative") << "en_US" << 0xFF83 << 2 << QStringLiteral("-12.5") + deg;
        QTest::newRow("temperature negative comma") << "de_DE" << 0xFF83 << 2 << QStringLiteral("-12,5") + deg;
        QTest::newRow("temperature zero") << "en_US" << 0 << 2 << QStringLiteral("0.0") + deg;
        // 0xFFFB is -5, so -0.5 keeps its minus sign although the whole part is zero.
        QTest::newRow("temperature below one") << "en_US" << 0xFFFB << 2 << QStringLiteral("-0.5") + deg;
        // 0x8000 and 0x7FFF are the two ends of the signed 16-bit range.
        QTest::newRow("temperature lowest") << "en_US" << 0x8000 << 2 << QStringLiteral("-3276.8") + deg;
        QTest::newRow("temperature highest") << "en_US" << 0x7FFF << 2 << QStringLiteral("3276.7") + deg;
        QTest::newRow("humidity") << "en_US" << 456 << 3 << "45.6 %";
        QTest::newRow("humidity comma") << "de_DE" << 655 << 3 << "65,5 %";
        QTest::newRow("humidity no grouping") << "en_US" << 65535 << 3 << "6553.5 %";
        QTest::newRow("humidity no grouping comma") << "de_DE" << 65535 << 3 << "6553,5 %";
        QTest::newRow("current") << "en_US" << 1234 << 4 << "1234 mA";
        QTest::newRow("current max") << "de_DE" << 65535 << 4 << "65535 mA";
        QTest::newRow("voltage") << "en_US" << 1234 << 5 << "12.34 V";
        QTest::newRow("voltage small comma") << "de_DE" << 5 << 5 << "0,05 V";
        QTest::newRow("reserved unsigned") << "en_US" << 0xFFFF << 0 << "65535";
        QTest::newRow("value unsigned") << "de_DE" << 0xFF83 << 1 << "65411";
        QTest::newRow("chip state") << "en_US" << 1 << 6 << "1";
        QTest::newRow("connect counter") << "en_US" << 40000 << 7 << "40000";
        QTest::newRow("connect indicator") << "en_US" << 0 << 8 << "0";
        // Kind 9 lies past the table and 0x82 has its high bit set; FormatValue gives empty text
        // for both, whereas ValueCaption ignores the high bit.
        QTest::newRow("kind beyond table") << "en_US" << 12 << 9 << "";
        QTest::newRow("kind with high bit") << "en_US" << 12 << 0x82 << "";
    }
    void formatValue()
    {
        QFETCH(QString, locale);
        QFETCH(int, raw);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        // Rows hold plain ints, cast here to the 16-bit raw value and the 8-bit kind the function
        // takes.
        QCOMPARE(FormatValue(static_cast<uint16_t>(raw), static_cast<uint8_t>(kind)), text);
    }

    // Kinds 0 and 1 build their hint from position n, with " - Reserved" added for kind 0; the
    // other kinds reuse the caption. Kind 6 depends on value1: only 1 counts as connected, so 0
    // and 2 both read as not connected. Texts with '|' hold a short and a long part for
    // HintTooltip and HintStatusText.
    void valueHints_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("value1");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::newRow("reserved") << 4 << 0 << 0 << "Reserved"
                                  << "Value4 - Reserved";
        QTest::newRow("value") << 3 << 1 << 0 << "Value"
                               << "Value3";
        QTest::newRow("temperature") << 1 << 2 << 0 << "Temperature"
                                     << "Temperature";
        QTest::newRow("humidity") << 2 << 3 << 0 << "Humidity"
                                  << "Humidity";
        QTest::newRow("current") << 1 << 4 << 0 << "Current"
                                 << "Current";
        QTest::newRow("voltage") << 1 << 5 << 0 << "Voltage"
                                 << "Voltage";
        const QString on = QStringLiteral("Chip is connected|Chip detected on the probe.");
        const QString off = QStringLiteral("Chip is not connected|No chip detected on the probe.");
        QTest::newRow("chip connected") << 1 << 6 << 1 << on << on;
        QTest::newRow("chip not connected") << 1 << 6 << 0 << off << off;
        QTest::newRow("chip value 2") << 1 << 6 << 2 << off << off;
        QTest::newRow("counter") << 2 << 7 << 0 << "Connections counter"
                                 << "Connections counter";
        const QString ind = QStringLiteral(
            "Connection indicator|Indicates connection approximately 20 seconds after the chip is removed.");
        QTest::newRow("indicator") << 5 << 8 << 0 << ind << ind;
        QTest::newRow("beyond table") << 1 << 9 << 0 << ""
                                      << "";
        // Only the low seven bits of the kind choose the caption.
        QTest::newRow("high bit ignored") << 1 << 0x82 << 0 << "Temperature"
                                          << "Temperature";
        // 0x81 drops its high bit to kind 1, so position 2 gives Value2.
        QTest::newRow("high bit value") << 2 << 0x81 << 0 << "Value"
                                        << "Value2";
    }
    void valueHints()
    {
        QFETCH(int, n);
        QFETCH(int, kind);
        QFETCH(int, value1);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QCOMPARE(ValueCaption(static_cast<uint8_t>(kind), static_cast<uint16_t>(value1)), caption);
        QCOMPARE(ValueHint(n, static_cast<uint8_t>(kind), static_cast<uint16_t>(value1)), hint);
    }

    // Kinds are the five value kinds of a family written as digits, one per value position:
    // DS18B20 "20000" is a temperature and four reserved values, iButton "67008" is chip state,
    // counter, two reserved and the indicator, and an unknown code gives five plain values.
    void families_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("iButton") << 0x01 << "iButton|Serial number iButton. (Family code: 0x01)"
                                 << "67008";
        QTest::newRow("DS18S20") << 0x10 << "DS18S20|Digital thermometer. (Family code: 0x10)"
                                 << "20000";
        QTest::newRow("DS28E17") << 0x19 << "DS28E17|Temperature and humidity sensor. (Family code: 0x19)"
                                 << "23000";
        QTest::newRow("DS2438") << 0x26 << "DS2438|Smart battery monitor. (Family code: 0x26)"
                                << "21111";
        QTest::newRow("DS18B20") << 0x28 << "DS18B20|Digital thermometer. (Family code: 0x28)"
                                 << "20000";
        QTest::newRow("unknown") << 0x00 << "Unknown family code"
                                 << "11111";
        QTest::newRow("unknown FF") << 0xFF << "Unknown family code"
                                    << "11111";
    }
    void families()
    {
        QFETCH(int, family);
        QFETCH(QString, hint);
        QFETCH(QString, kinds);
        const TFamilyInfo info = FamilyKinds(static_cast<uint8_t>(family));
        QCOMPARE(info.Hint, hint);
        QString got;
        // Concatenating the kinds turns the array into a string the table can compare in one step.
        for (const uint8_t k : info.Kinds)
            got += QString::number(k);
        QCOMPARE(got, kinds);
    }

    // FamilyView applies the family's kinds position by position, so the text and hint at index i
    // come from value i and kind i; position numbers in hints are the index plus one.
    void familyViews()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const TFamilyView ds18b20 = FamilyView(0x28, {0xFF83, 7, 8, 9, 10});
        QCOMPARE(ds18b20.ValueTexts[0], QStringLiteral("-12.5 \u00B0C"));
        // Position 5 of a DS18B20 is reserved, kind 0, so 10 prints as a plain number.
        QCOMPARE(ds18b20.ValueTexts[4], QStringLiteral("10"));
        QCOMPARE(ds18b20.ValueHints[0], QStringLiteral("Temperature"));
        QCOMPARE(ds18b20.ValueHints[1], QStringLiteral("Value2 - Reserved"));
        QCOMPARE(ds18b20.ValueHints[4], QStringLiteral("Value5 - Reserved"));

        const TFamilyView ds28e17 = FamilyView(0x19, {215, 655, 0, 0, 0});
        QCOMPARE(ds28e17.ValueTexts[1], QStringLiteral("65.5 %"));
        QCOMPARE(ds28e17.ValueHints[1], QStringLiteral("Humidity"));

        const TFamilyView ds2438 = FamilyView(0x26, {250, 1, 2, 3, 0xFFFF});
        QCOMPARE(ds2438.ValueTexts[0], QStringLiteral("25.0 \u00B0C"));
        QCOMPARE(ds2438.ValueTexts[4], QStringLiteral("65535"));
        // DS2438 positions 2 to 5 are kind 1, giving hints Value2 to Value5 without the reserved
        // suffix.
        for (int n = 2; n <= 5; ++n)
            QCOMPARE(ds2438.ValueHints[n - 1], QStringLiteral("Value%1").arg(n));

        const TFamilyView ibutton = FamilyView(0x01, {1, 3, 0, 0, 1});
        // The chip hint follows the first value: 1 gives connected, and the same family with first
        // value 0 gives not connected.
        QCOMPARE(ibutton.ValueHints[0], QStringLiteral("Chip is connected|Chip detected on the probe."));
        QCOMPARE(ibutton.ValueHints[1], QStringLiteral("Connections counter"));
        QCOMPARE(ibutton.ValueHints[2], QStringLiteral("Value3 - Reserved"));
        QVERIFY(ibutton.ValueHints[4].startsWith(QStringLiteral("Connection indicator|")));
        QCOMPARE(FamilyView(0x01, {0, 3, 0, 0, 1}).ValueHints[0],
            QStringLiteral("Chip is not connected|No chip detected on the probe."));

        // 0x42 is not in the family table, so every position is a plain value: 3 stays 3 and its
        // hint is Value3.
        const TFamilyView unknown = FamilyView(0x42, {1, 2, 3, 4, 5});
        QCOMPARE(unknown.FamilyHint, QStringLiteral("Unknown family code"));
        QCOMPARE(unknown.ValueTexts[2], QStringLiteral("3"));
        QCOMPARE(unknown.ValueHints[2], QStringLiteral("Value3"));
    }

    // Codes 1 to 5 have their own texts and red, 0 is OK in green, and 255 is a free position in
    // white; any other code gets the face colour, with "Undefined error code" for 6 to 253 but
    // empty text for 254.
    void errorCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TRgb>("colour");
        const TRgb green {215, 255, 215};
        const TRgb red {255, 215, 215};
        const TRgb face {240, 240, 240};
        QTest::newRow("0") << 0 << "OK" << green;
        QTest::newRow("1") << 1 << "Line in high" << red;
        QTest::newRow("2") << 2 << "Short circuit" << red;
        QTest::newRow("3") << 3 << "Not supp. family" << red;
        QTest::newRow("4") << 4 << "CRC error" << red;
        QTest::newRow("5") << 5 << "Timeout" << red;
        QTest::newRow("6") << 6 << "Undefined error code" << face;
        QTest::newRow("253") << 253 << "Undefined error code" << face;
        QTest::newRow("254") << 254 << "" << face;
        QTest::newRow("255") << 255 << "Free position" << TRgb {255, 255, 255};
    }
    void errorCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(TRgb, colour);
        QCOMPARE(ErrorText(static_cast<uint8_t>(code)), text);
        QVERIFY(ErrorColour(static_cast<uint8_t>(code)) == colour);
        // The hint is the fixed prefix plus the text for every code, so 254 gives a hint ending in
        // "Error code: ".
        QCOMPARE(ErrorHint(static_cast<uint8_t>(code)), QStringLiteral("Error code|Error code: ") + text);
    }

    // Each row is a record for channel 5 checked against box boxNumber. A record for another box
    // is ignored; error 255 clears the box whatever the ROM; codes 1, 2 and 254 freeze it when the
    // ROM is all zeros or all ones and show it otherwise; every other code shows the record, even
    // with a blank ROM.
    void updateAction_data()
    {
        QTest::addColumn<int>("boxNumber");
        QTest::addColumn<TRomWords>("rom");
        QTest::addColumn<int>("error");
        QTest::addColumn<TUpdateAction>("action");
        const TRomWords device {0x2800, 0x1122, 0x3344, 0x5566};
        const TRomWords zeros {0, 0, 0, 0};
        const TRomWords ones {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        QTest::newRow("other box") << 6 << device << 0 << TUpdateAction::Ignore;
        QTest::newRow("other box free") << 6 << device << 255 << TUpdateAction::Ignore;
        QTest::newRow("free with device") << 5 << device << 255 << TUpdateAction::Clear;
        QTest::newRow("free empty") << 5 << zeros << 255 << TUpdateAction::Clear;
        // addRow puts the code into the row name, giving three distinct rows per code.
        for (const int code : {1, 2, 254}) {
            QTest::addRow("zeros code %d", code) << 5 << zeros << code << TUpdateAction::Freeze;
            QTest::addRow("ones code %d", code) << 5 << ones << code << TUpdateAction::Freeze;
            QTest::addRow("device code %d", code) << 5 << device << code << TUpdateAction::Show;
        }
        QTest::newRow("ones ok") << 5 << ones << 0 << TUpdateAction::Show;
        QTest::newRow("zeros timeout") << 5 << zeros << 5 << TUpdateAction::Show;
        QTest::newRow("zeros not supported") << 5 << zeros << 3 << TUpdateAction::Show;
        // One word differing from the others is a device, however odd.
        QTest::newRow("almost ones") << 5 << TRomWords {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE} << 1 << TUpdateAction::Show;
        QTest::newRow("almost zeros") << 5 << TRomWords {0, 0, 1, 0} << 2 << TUpdateAction::Show;
    }
    void updateAction()
    {
        QFETCH(int, boxNumber);
        QFETCH(TRomWords, rom);
        QFETCH(int, error);
        QFETCH(TUpdateAction, action);
        // The record number is fixed at 5, so boxNumber 5 is the record's own box and 6 is
        // another.
        const TChannelRecord r = Record(5, rom, {1, 2, 3, 4, 5}, static_cast<uint8_t>(error));
        QCOMPARE(UpdateActionFor(r, boxNumber), action);
    }

    // ROM words print as four upper-case hex digits each, in word order with zero padding kept, so
    // 0x00CD shows as 00CD; the family comes from the high byte of the first word, 0x28 for
    // DS18B20 and 0xFF for the unknown all-ones ROM.
    void sensorView()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const TSensorView v = DecodeSensorView(Record(1, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {1, 2, 3, 4, 5}, 0));
        QCOMPARE(v.ROMCodeText, QStringLiteral("FFFFFFFFFFFFFFFF"));
        QCOMPARE(v.Family.FamilyHint, QStringLiteral("Unknown family code"));
        QCOMPARE(v.ErrorText, QStringLiteral("OK"));
        // Error 0 selects the box colour ClBoxOk.
        QVERIFY(v.Colour == ClBoxOk);
        const TSensorView w = DecodeSensorView(Record(1, {0x28AB, 0x00CD, 0x0E0F, 0x1234}, {0, 0, 0, 0, 0}, 4));
        QCOMPARE(w.ROMCodeText, QStringLiteral("28AB00CD0E0F1234"));
        QVERIFY(w.Family.FamilyHint.startsWith(QStringLiteral("DS18B20|")));
    }

    // Hint text splits at the first '|': the part before it is the tooltip and the rest is the
    // status text, which may itself contain '|'; without a '|' both are the whole string, and a
    // leading '|' leaves an empty tooltip.
    void hintsAndTexts()
    {
        QCOMPARE(HintTooltip(QStringLiteral("Error code|Error code: OK")), QStringLiteral("Error code"));
        QCOMPARE(HintStatusText(QStringLiteral("Error code|Error code: OK")), QStringLiteral("Error code: OK"));
        QCOMPARE(HintTooltip(QStringLiteral("a|b|c")), QStringLiteral("a"));
        QCOMPARE(HintStatusText(QStringLiteral("a|b|c")), QStringLiteral("b|c"));
        QCOMPARE(HintTooltip(QStringLiteral("Temperature")), QStringLiteral("Temperature"));
        QCOMPARE(HintStatusText(QStringLiteral("Temperature")), QStringLiteral("Temperature"));
        QCOMPARE(HintTooltip(QStringLiteral("|long only")), QString());

        // Captions number channels from zero, so channel 1 is Ch0 and channel 40 is Ch39.
        QCOMPARE(ChannelCaption(1), QStringLiteral("Ch0"));
        QCOMPARE(ChannelCaption(40), QStringLiteral("Ch39"));
        // The command is a fixed high byte plus the channel number minus one: channel 40 gives 39,
        // which is 0x27, hence 0x0927 to save and 0x0F27 to delete; channel 11 gives 0x0F0A.
        QVERIFY(SaveNewHint(1).endsWith(QStringLiteral("(Send command 0x0900)")));
        QCOMPARE(SaveNewHint(40),
            QStringLiteral("Save new|Save the new device, which was found using the command 0x05FF. (Send "
                           "command 0x0927)"));
        QCOMPARE(DeleteHint(40), QStringLiteral("Delete|Delete the position. (Send command 0x0F27)"));
        QCOMPARE(DeleteHint(11), QStringLiteral("Delete|Delete the position. (Send command 0x0F0A)"));
        QCOMPARE(
            DescriptionEditHint(), QStringLiteral("Edit description|Write a short description. (max 30 characters)"));
        // The dialog caption also counts from zero: channel 13 shows as Channel 12.
        QCOMPARE(DescriptionDialogCaption(13), QStringLiteral("Edit description - Channel 12"));
        QCOMPARE(DescriptionDialogPrompt(), QStringLiteral("Write a short description (max 30 characters):"));
    }

    void descriptionsAreCut()
    {
        const QString long45 = QStringLiteral("0123456789abcdefghijABCDEFGHIJklmnopqrstuvwxy");
        QCOMPARE(long45.size(), 45);
        // Cutting keeps at most 30 UTF-16 code units and leaves shorter or empty text unchanged.
        QCOMPARE(CutDescription(long45), long45.left(30));
        QCOMPARE(CutDescription(long45.left(30)), long45.left(30));
        QCOMPARE(CutDescription(QString()), QString());
        // A character of two code units across the limit goes as a whole.
        const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
        // 29 'x' plus the two-unit character need 31 units, so the whole character is dropped and
        // 29 units remain, never a lone half.
        const QString crossing = QString(29, QLatin1Char('x')) + clef + QStringLiteral("tail");
        QCOMPARE(CutDescription(crossing), QString(29, QLatin1Char('x')));
        // With 28 'x' the character ends exactly at unit 30 and is kept.
        const QString inside = QString(28, QLatin1Char('x')) + clef + QStringLiteral("tail");
        QCOMPARE(CutDescription(inside), QString(28, QLatin1Char('x')) + clef);
    }

    // Only codes 1 and 2 change the caption and turn it red; 0, 5 and 254 all read OK in blue.
    void lineStates_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<TRgb>("colour");
        QTest::newRow("0") << 0 << "LINE 2 - OK" << TRgb {0, 102, 204};
        QTest::newRow("1") << 1 << "LINE 2 - Line in high" << TRgb {210, 0, 0};
        QTest::newRow("2") << 2 << "LINE 2 - Short circuit" << TRgb {210, 0, 0};
        QTest::newRow("5") << 5 << "LINE 2 - OK" << TRgb {0, 102, 204};
        QTest::newRow("254") << 254 << "LINE 2 - OK" << TRgb {0, 102, 204};
    }
    void lineStates()
    {
        QFETCH(int, code);
        QFETCH(QString, caption);
        QFETCH(TRgb, colour);
        QCOMPARE(LineStateCaption(LineName(2), code), caption);
        QVERIFY(LineStateColour(code) == colour);
    }

private:
    // A default-constructed QLocale holds the default locale in force when the test object is
    // built, and cleanup puts it back.
    QLocale FSavedLocale;
};

// Runs the tests with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestDecode)
#include "tst_decode.moc"
