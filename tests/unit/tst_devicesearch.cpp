// Device search and ROM code entry without widgets: the search windows' texts, the
// save flow's entry, the 1-Wire check of a typed ROM code and the edit loop.

#include "gateway/DeviceSearch.h"
#include "gateway/RomCheck.h"
#include "gateway/RomEntry.h"
#include "TestSupport.h"

#include <QtTest>

// Registers TRomCrcCheck with Qt's meta-type system, so romCrc_data can use it as a column type
// and romCrc can fetch it with QFETCH.
Q_DECLARE_METATYPE(TRomCrcCheck)

namespace {
// Turns a ROM code text into its words for the expected values. A literal that ParseRomCode
// refuses stops the whole run through qFatal rather than comparing against the all-zero words left
// in place.
TRomWords Rom(const char* text)
{
    // Zero-initialised, so the words hold defined values even before ParseRomCode fills them.
    TRomWords words {};
    if (!ParseRomCode(QString::fromLatin1(text), words))
        qFatal("bad ROM code in the test: %s", text);
    return words;
}

// An entry script: each call answers the next text, or cancels when none is left.
struct TScriptedInput
{
    // Taken from the front. Once the list is empty, every further call reports a cancel.
    QStringList Answers;
    QStringList Seen; // the text each entry opened with
    QString Caption;
    QString Prompt;
    // Matches the entry callback's shape: it keeps the caption and prompt of the latest call and
    // appends the text that entry opened with. It then replaces the text with the next answer and
    // returns true, or leaves the text alone and returns false. In editLoop each new entry opens
    // with the text that was just rejected, so Seen ends as the starting code plus the first two
    // answers.
    bool operator()(const QString& caption, const QString& prompt, QString& text)
    {
        Caption = caption;
        Prompt = prompt;
        Seen << text;
        if (Answers.isEmpty())
            return false;
        text = Answers.takeFirst();
        return true;
    }
};
} // namespace

class TestDeviceSearch : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives ROM words, a command and a status, and the three label texts expected from
    // them. A status text is a description followed by the code in hex; 0x1234, which matches none
    // of the listed codes, gets the "Undefined error code" description.
    void serviceLabels_data()
    {
        QTest::addColumn<TRomWords>("rom");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("commandText");
        QTest::addColumn<QString>("statusText");
        // TRomWords {} is four zero words and prints as sixteen zeros. Each word prints as four
        // upper-case hex digits, first word first: 0x28FF in "found one" becomes "28FF".
        QTest::newRow("nothing yet") << TRomWords {} << 0 << 0 << "New: 0000000000000000"
                                     << "Command: 0x0000"
                                     << "Operation status: No command received (0x0000)";
        QTest::newRow("found one") << TRomWords {0x28FF, 0x0A1B, 0x2C3D, 0x018C} << 0x05FF << 0xFFFF
                                   << "New: 28FF0A1B2C3D018C"
                                   << "Command: 0x05FF"
                                   << "Operation status: OK (0xFFFF)";
        QTest::newRow("save refused") << TRomWords {0, 0, 0, 0x00AB} << 0x0914 << 0xEEE1 << "New: 00000000000000AB"
                                      << "Command: 0x0914"
                                      << "Operation status: Channel number out of range (0xEEE1)";
        QTest::newRow("crc") << TRomWords {} << 0x05FF << 0xEEE4 << "New: 0000000000000000"
                             << "Command: 0x05FF"
                             << "Operation status: CRC error when reading ROM code (0xEEE4)";
        // The row name marks that the digits are upper-case after a lower-case "0x": 0xABCD prints
        // as "0xABCD".
        QTest::newRow("unknown status, lower-case never") << TRomWords {} << 0xABCD << 0x1234 << "New: 0000000000000000"
                                                          << "Command: 0xABCD"
                                                          << "Operation status: Undefined error code (0x1234)";
    }
    void serviceLabels()
    {
        QFETCH(TRomWords, rom);
        QFETCH(int, command);
        QFETCH(int, status);
        QFETCH(QString, newText);
        QFETCH(QString, commandText);
        QFETCH(QString, statusText);
        QCOMPARE(NewRomCodeLabelText(rom), newText);
        // The columns are int to keep the table plain. The casts narrow them to 16 bits, and every
        // value in the table fits in 16 bits.
        QCOMPARE(CommandLabelText(uint16_t(command)), commandText);
        QCOMPARE(StatusLabelText(uint16_t(status)), statusText);
    }

    void captionsAndPrompts()
    {
        QCOMPARE(FindNewTabCaption(1), QStringLiteral("Service registers - LINE 1"));
        QCOMPARE(FindNewTabCaption(2), QStringLiteral("Service registers - LINE 2"));
        QCOMPARE(SaveDeviceCaption(3), QStringLiteral("Save device with index: 3"));
        QCOMPARE(SaveDevicePrompt(1), QStringLiteral("Enter target position (channel number 0-19): "));
        QCOMPARE(SaveDevicePrompt(2), QStringLiteral("Enter target position (channel number 20-39): "));
        QCOMPARE(TargetChannelErrorText(1), QStringLiteral("Incorrect input. Enter a channel number 0 to 19."));
        QCOMPARE(TargetChannelErrorText(2), QStringLiteral("Incorrect input. Enter a channel number 20 to 39."));
        QCOMPARE(FoundIndexText(12), QStringLiteral("Index: 12"));
        // The found row is one-based and the channel is zero-based, so row 1 shows "0" and row 40
        // shows "39".
        QCOMPARE(FoundRowChannelText(1), QStringLiteral("0"));
        QCOMPARE(FoundRowChannelText(40), QStringLiteral("39"));
        QCOMPARE(EditRomCaption(12), QStringLiteral("ROM Code - Channel 12"));
        QCOMPARE(EditRomPrompt(), QStringLiteral("Write a new value in HEX format: \nFF-FF-FF-FF-FF-FF-FF-FF"));
    }

    // A row shows only the record of its own number, and only a device with a ROM code.
    void foundRowTakesItsOwnDevice_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<TRomWords>("rom");
        QTest::addColumn<int>("rowNumber");
        QTest::addColumn<bool>("shows");
        QTest::newRow("own") << 5 << TRomWords {0x2800, 0, 0, 1} << 5 << true;
        QTest::newRow("other row") << 6 << TRomWords {0x2800, 0, 0, 1} << 5 << false;
        QTest::newRow("all zero") << 5 << TRomWords {} << 5 << false;
        QTest::newRow("only the last word") << 25 << TRomWords {0, 0, 0, 1} << 25 << true;
    }
    void foundRowTakesItsOwnDevice()
    {
        QFETCH(int, number);
        QFETCH(TRomWords, rom);
        QFETCH(int, rowNumber);
        QFETCH(bool, shows);
        // Only Number and ROMCode are set; every other field of TChannelRecord keeps its default
        // value.
        TChannelRecord r;
        r.Number = uint8_t(number);
        r.ROMCode = rom;
        QCOMPARE(FoundRowShows(r, rowNumber), shows);
    }

    void targetChannelEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("channel"); // -1: refused
        // Blanks around the number are trimmed, so " 7 " gives 7. Both ends of each range are
        // accepted and the value one past them is refused. A sign, a trailing letter, a decimal
        // point or an empty text are all refused, and a channel that is valid on one line is
        // refused on the other.
        QTest::newRow("7 with blanks") << " 7 " << 1 << 7;
        QTest::newRow("19") << "19" << 1 << 19;
        QTest::newRow("0") << "0" << 1 << 0;
        QTest::newRow("20 on line 1") << "20" << 1 << -1;
        QTest::newRow("-1") << "-1" << 1 << -1;
        QTest::newRow("7a") << "7a" << 1 << -1;
        QTest::newRow("empty") << "" << 1 << -1;
        QTest::newRow("7.0") << "7.0" << 1 << -1;
        QTest::newRow("25 on line 2") << "25" << 2 << 25;
        QTest::newRow("39") << "39" << 2 << 39;
        QTest::newRow("5 on line 2") << "5" << 2 << -1;
        QTest::newRow("40") << "40" << 2 << -1;
    }
    void targetChannelEntry()
    {
        QFETCH(QString, entry);
        QFETCH(int, line);
        QFETCH(int, channel);
        QCOMPARE(TargetChannel(entry, line), channel);
    }

    // The dialogs of the save flow: the question, and the error only for a refused entry.
    void askTargetChannel_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QStringList>("inputs"); // none: the user cancels
        QTest::addColumn<int>("channel");
        QTest::addColumn<QStringList>("asked");
        // The expected dialogs, in order: an "input:" entry joins caption and prompt with " / ",
        // and an "error:" entry follows only a refused answer. A cancel, with no input queued,
        // returns -1 and shows no error.
        const QString q1 = "input: Save device with index: 3 / Enter target position (channel number 0-19): ";
        const QString q2 = "input: Save device with index: 3 / Enter target position (channel number 20-39): ";
        QTest::newRow("7") << 1 << QStringList {" 7 "} << 7 << QStringList {q1};
        QTest::newRow("7a") << 1 << QStringList {"7a"} << -1
                            << QStringList {q1, "error: Incorrect input. Enter a channel number 0 to 19."};
        QTest::newRow("cancel") << 1 << QStringList {} << -1 << QStringList {q1};
        QTest::newRow("5 on line 2") << 2 << QStringList {"5"} << -1
                                     << QStringList {q2, "error: Incorrect input. Enter a channel number 20 to 39."};
    }
    void askTargetChannel()
    {
        QFETCH(int, line);
        QFETCH(QStringList, inputs);
        QFETCH(int, channel);
        QFETCH(QStringList, asked);
        TRecordingDialogs dialogs;
        // One queued answer per input dialog, set up before the call.
        for (const QString& i : inputs)
            dialogs.Inputs.push_back(i);
        // Index 3 is the one named in every expected caption, "Save device with index: 3".
        QCOMPARE(AskTargetChannel(3, line), channel);
        QCOMPARE(dialogs.Asked, asked);
    }

    // Codes with a known check byte: the worked example of the 1-Wire CRC literature,
    // devices of the simulator's scenario, and the same codes with one digit or the byte
    // order changed.
    void romCrc_data()
    {
        QTest::addColumn<QString>("rom");
        QTest::addColumn<TRomCrcCheck>("check");
        // Ok when the last byte equals the CRC of the first seven bytes, Reversed for codes that
        // are valid once their byte order is reversed, and Mismatch otherwise.
        QTest::newRow("worked example 02 1C B8 01 00 00 00 A2") << "021CB801000000A2" << TRomCrcCheck::Ok;
        QTest::newRow("DS18B20 of the scenario") << "28FF0A1B2C3D018C" << TRomCrcCheck::Ok;
        QTest::newRow("DS28E17 of the scenario") << "1900000C4F7E11E2" << TRomCrcCheck::Ok;
        QTest::newRow("iButton of the scenario") << "0100001D5E8A44F8" << TRomCrcCheck::Ok;
        // An all-zero code counts as Ok here, so the check sum on its own does not reject it.
        QTest::newRow("all zero") << "0000000000000000" << TRomCrcCheck::Ok;
        QTest::newRow("one digit mistyped") << "28FF0A1B2C3D019C" << TRomCrcCheck::Mismatch;
        QTest::newRow("two digits swapped") << "28FF0A1B2C3D108C" << TRomCrcCheck::Mismatch;
        QTest::newRow("worked example reversed") << "A2000000 01B81C02" << TRomCrcCheck::Reversed;
        QTest::newRow("scenario code reversed") << "8C013D2C1B0AFF28" << TRomCrcCheck::Reversed;
        // All F is Mismatch, not Reversed: reversing a code of eight equal bytes gives the same
        // code, which has already failed.
        QTest::newRow("all F") << "FFFFFFFFFFFFFFFF" << TRomCrcCheck::Mismatch;
    }
    void romCrc()
    {
        QFETCH(QString, rom);
        QFETCH(TRomCrcCheck, check);
        TRomWords words {};
        // The blank in the reversed worked example is removed first, so ParseRomCode gets the
        // sixteen digits alone.
        QVERIFY(ParseRomCode(QString(rom).remove(QLatin1Char(' ')), words));
        QCOMPARE(CheckRomCrc(words), check);
    }

    void crcOfSevenBytes()
    {
        // The first seven bytes of "021CB801000000A2"; their CRC must equal the eighth byte, 0xA2.
        // A length of 0 reads nothing and yields 0x00.
        const uint8_t example[7] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
        QCOMPARE(OneWireCrc8(example, 7), uint8_t(0xA2));
        QCOMPARE(OneWireCrc8(example, 0), uint8_t(0x00));
        // ReversedRom reverses all eight bytes, not the bytes inside each word: the words 021C
        // B801 0000 00A2 become A200 0000 01B8 1C02.
        QCOMPARE(ReversedRom(Rom("021CB801000000A2")), Rom("A200000001B81C02"));
    }

    void keyFilterCharacters_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<bool>("allowed");
        // Allowed are hex digits in either case, backspace, and the control codes 0x03 and 0x16.
        for (const char* c : {"0", "9", "A", "F", "a", "f", "\b", "\x03", "\x16"})
            QTest::newRow(qPrintable(QString::fromLatin1(c).toHtmlEscaped() + QStringLiteral(" allowed")))
                << QString::fromLatin1(c) << true;
        // Refused rows are named by their hex code, because several are blanks or control
        // characters that would make an unreadable row name.
        for (const char* c : {"g", "G", "-", " ", "_", "\r", "\x1b", "\x01", "\x18", "z"})
            QTest::newRow(qPrintable(QStringLiteral("0x%1 refused").arg(int(c[0]), 2, 16, QLatin1Char('0'))))
                << QString::fromLatin1(c) << false;
    }
    void keyFilterCharacters()
    {
        QFETCH(QString, character);
        QFETCH(bool, allowed);
        // front() takes the single character that each row holds.
        QCOMPARE(RomEntryCharAllowed(character.front()), allowed);
    }

    void entryTextWithoutSeparators()
    {
        // RomEntryText drops the dash separators of the masked text but keeps the '_'
        // placeholders.
        QCOMPARE(RomEntryText(QStringLiteral("28-FF-0A-1B-2C-3D-01-8C")), QStringLiteral("28FF0A1B2C3D018C"));
        QCOMPARE(RomEntryText(QStringLiteral("28-F_-__-__-__-__-__-__")), QStringLiteral("28F_____________"));
        // The position counts the dashes: in "28-FF-0A-1B-2C-3D-0_-__" the first '_' is at index
        // 19, counting from 0. A full code gives -1.
        QCOMPARE(FirstMissingPosition(QStringLiteral("28-FF-0A-1B-2C-3D-0_-__")), 19);
        QCOMPARE(FirstMissingPosition(QStringLiteral("28-FF-0A-1B-2C-3D-01-8C")), -1);
    }

    // The edit loop: a code that does not convert comes back with its text; a code that
    // fails its check sum is written only on Yes, and No brings the entry back with it.
    void editLoop()
    {
        TRecordingDialogs dialogs;
        TScriptedInput input;
        // In order: a text whose 'G' stops it converting, a code whose last byte fails the check
        // sum, and a valid code. The single No answer goes to the check-sum warning, which brings
        // the entry back; the third code then passes without another question.
        input.Answers = {
            QStringLiteral("28FF0A1B2C3D01G0"), QStringLiteral("28FF0A1B2C3D019C"), QStringLiteral("28FF0A1B2C3D018C")};
        dialogs.Answers = {false};
        // std::ref makes the calls reach this very object, so the Seen, Caption and Prompt it
        // records can be checked after the call.
        const std::optional<TRomWords> words = AskChannelRom(12, QStringLiteral("0000000000000000"), std::ref(input));
        QVERIFY(words);
        QCOMPARE(*words, (TRomWords {0x28FF, 0x0A1B, 0x2C3D, 0x018C}));
        QCOMPARE(input.Caption, QStringLiteral("ROM Code - Channel 12"));
        QCOMPARE(input.Seen, (QStringList {"0000000000000000", "28FF0A1B2C3D01G0", "28FF0A1B2C3D019C"}));
        QCOMPARE(dialogs.Asked.size(), 2);
        // The error text is compared with its surrounding blanks included.
        QCOMPARE(dialogs.Asked[0], QStringLiteral("error:    Invalid input data.   "));
        QVERIFY(
            dialogs.Asked[1].startsWith(QStringLiteral("warning: The ROM code 28FF0A1B2C3D019C fails its check sum")));
        // The warning gives both bytes: the typed last byte 9C and the 8C computed from the first
        // seven.
        QVERIFY(
            dialogs.Asked[1].contains(QStringLiteral("its last byte is 9C, the CRC of the first seven bytes is 8C")));
        QVERIFY(dialogs.Asked[1].contains(QStringLiteral("a typing error")));
        QVERIFY(dialogs.Asked[1].contains(QStringLiteral("reversed byte order")));
        QVERIFY(dialogs.Asked[1].endsWith(QStringLiteral("Do you want to write it anyway?")));
    }

    void editLoopWritesAFailingCodeOnYes()
    {
        TRecordingDialogs dialogs;
        TScriptedInput input;
        // This is the valid scenario code with its bytes reversed. On Yes it is written exactly as
        // typed, not as the valid reading.
        input.Answers = {QStringLiteral("8C013D2C1B0AFF28")};
        dialogs.Answers = {true};
        const std::optional<TRomWords> words = AskChannelRom(3, QStringLiteral("0000000000000000"), std::ref(input));
        QVERIFY(words);
        QCOMPARE(*words, (TRomWords {0x8C01, 0x3D2C, 0x1B0A, 0xFF28}));
        QCOMPARE(dialogs.Asked.size(), 1);
        // The code read backwards is offered as the likely right one.
        QVERIFY(
            dialogs.Asked[0].contains(QStringLiteral("In reversed byte order the code is valid: 28FF0A1B2C3D018C.")));
    }

    void editLoopCancelled()
    {
        TRecordingDialogs dialogs;
        TScriptedInput input;
        // With no answers, the first entry cancels: the result is empty, the entry opened with the
        // channel's current code, and no other dialog appeared.
        QVERIFY(!AskChannelRom(0, QStringLiteral("28FF0A1B2C3D018C"), std::ref(input)));
        QCOMPARE(input.Seen, QStringList {"28FF0A1B2C3D018C"});
        QVERIFY(dialogs.Asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDeviceSearch)
#include "tst_devicesearch.moc"
