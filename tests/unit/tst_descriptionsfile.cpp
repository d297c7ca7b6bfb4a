// The descriptions file as bytes, its reader's matching rules, and its text in UTF-8
// and in the 8-bit code pages of Windows.

#include "gateway/DescriptionsFile.h"
#include "platform/RegionalText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using TFoundMap = QMap<int, QString>;

namespace {
// ROM text of an empty position: sixteen hex zeros.
const QString Zeros = QStringLiteral("0000000000000000");

// Forty rows numbered 0 to 39, each with the empty ROM and no description; the tests edit this
// baseline.
TDynamicBackupArray FortyRows()
{
    TDynamicBackupArray rows;
    for (int n = 0; n < 40; ++n)
        rows.push_back(BackupRow(n, Zeros, QString()));
    return rows;
}

// Expected file head: a title, a name line, the date and time of saving, a blank line and the
// column names, each ended by CR LF. Date and time are passed in as the bytes the locale should
// produce.
QByteArray Header(const char* date, const char* time)
{
    return QByteArray("LINKORA Tool V1.09.3\r\nGateway channel configuration\r\n") + date + "\r\n" + time
        + "\r\n\r\nChannelNumber\tROMCode\tDescription\r\n";
}

// A file that cannot be opened reads as a marker text, so a comparison against an expected empty
// file still fails.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the file opened, was truncated and took every byte.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Channel number -> description for the channels that did not get "[not found]".
QMap<int, QString> Found(const TDescriptionRows& rows)
{
    QMap<int, QString> found;
    for (const auto* line : {&rows.Line1, &rows.Line2})
        for (const TBackupData& row : *line)
            if (row.Description != QLatin1String("[not found]"))
                found.insert(row.Number, row.Description);
    return found;
}
} // namespace

// All tests share one temporary folder that lives as long as the test object; each test uses its
// own file name, and windows.txt is rewritten by every row of its table.
class TestDescriptionsFile : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    // Tests here set the default locale for date, time and code page, and after each one it goes
    // back to C.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The rows fix the date as day.month.year with points and no leading zeros in every locale.
    // The time is the hour without padding and two-digit minutes and seconds, joined by the
    // locale's time separator, which is a point in the Finnish row.
    void fileIsByteForByte_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("saved");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("time");
        QTest::newRow("morning") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)) << QByteArray("5.3.2026")
                                 << QByteArray("7:08:09");
        QTest::newRow("evening, two-digit day and month")
            << QLocale(QLocale::German, QLocale::Germany) << QDateTime(QDate(2019, 11, 20), QTime(23, 0, 0))
            << QByteArray("20.11.2019") << QByteArray("23:00:00");
        // A locale whose time separator is a point.
        QTest::newRow("point as time separator")
            << QLocale(QLocale::Finnish, QLocale::Finland) << QDateTime(QDate(2026, 1, 1), QTime(0, 5, 30))
            << QByteArray("1.1.2026") << QByteArray("0.05.30");
    }
    void fileIsByteForByte()
    {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, saved);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, time);
        QLocale::setDefault(locale);

        // Three rows are changed; the other 37 stay empty and must still be written with their
        // number, the zero ROM and an empty description.
        TDynamicBackupArray rows = FortyRows();
        rows[0] = BackupRow(0, QStringLiteral("28FF0A1B2C3D4E5F"), QStringLiteral("Boiler room"));
        rows[5] = BackupRow(5, QStringLiteral("1900000C4F7E0002"), QStringLiteral("Return pipe"));
        rows[39] = BackupRow(39, QStringLiteral("FFFFFFFFFFFFFFFF"), QStringLiteral("Last one"));
        QByteArray expected = Header(date, time);
        expected += "0\t28FF0A1B2C3D4E5F\tBoiler room\r\n";
        expected += "1\t0000000000000000\t\r\n2\t0000000000000000\t\r\n3\t0000000000000000\t\r\n";
        expected += "4\t0000000000000000\t\r\n5\t1900000C4F7E0002\tReturn pipe\r\n";
        for (int n = 6; n <= 38; ++n)
            expected += QByteArray::number(n) + "\t0000000000000000\t\r\n";
        expected += "39\tFFFFFFFFFFFFFFFF\tLast one\r\n";

        const QString path = FDir.filePath(QStringLiteral("channels.txt"));
        // The saving time comes in as an argument, so the header is the same on every run.
        WriteDescriptionsFile(path, rows, saved);
        QCOMPARE(ReadAll(path), expected);
    }

    void emptyDescriptionsStillGiveFortySixLines()
    {
        const QString path = FDir.filePath(QStringLiteral("empty.txt"));
        WriteDescriptionsFile(path, FortyRows(), QDateTime(QDate(2026, 12, 12), QTime(14, 0, 0)));
        const QByteArray bytes = ReadAll(path);
        const QList<QByteArray> lines = bytes.split('\n');
        // Six header lines and forty rows make 46, and splitting at '\n' after the last CR LF
        // leaves one more, empty, element.
        QCOMPARE(lines.size(), 47); // 46 lines, each ended by CR LF
        QCOMPARE(lines.last(), QByteArray());
        for (int i = 6; i < 46; ++i)
            QCOMPARE(lines[i], QByteArray::number(i - 6) + "\t0000000000000000\t\r");
    }

    void savingReplacesAWholeFile()
    {
        const QString path = FDir.filePath(QStringLiteral("replace.txt"));
        // The file is filled with 'x' beforehand; no 'x' left after saving shows the file was
        // truncated, not overwritten in place.
        QVERIFY(WriteAll(path, QByteArray(5000, 'x')));
        WriteDescriptionsFile(path, FortyRows(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        const QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.startsWith("LINKORA Tool V1.09.3\r\n"));
        QVERIFY(!bytes.contains('x'));
        QVERIFY(bytes.endsWith("39\t0000000000000000\t\r\n"));
    }

    // A folder that does not exist makes the save throw std::runtime_error naming the file, and no
    // file is left behind.
    void aFailedSaveKeepsThePreviousFile()
    {
        const QString missingFolder = FDir.filePath(QStringLiteral("no/such/folder/x.txt"));
        try {
            WriteDescriptionsFile(missingFolder, FortyRows(), QDateTime::currentDateTime());
            QFAIL("no error for a folder that does not exist");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("x.txt")), e.what());
        }
        QVERIFY(!QFile::exists(missingFolder));

        // Root is not stopped by permission bits, so the read-only case is skipped there.
        if (geteuid() == 0)
            QSKIP("root writes through a read-only mark");
        const QString readOnly = FDir.filePath(QStringLiteral("readonly.txt"));
        QVERIFY(WriteAll(readOnly, "previous\r\n"));
        // With only read permission the save must throw, and the earlier bytes must stay as they
        // were.
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, WriteDescriptionsFile(readOnly, FortyRows(), QDateTime::currentDateTime()));
        QCOMPARE(ReadAll(readOnly), QByteArray("previous\r\n"));
    }

    // A body line counts only with exactly three tab-separated fields whose first is a channel
    // number from 0 to 39; anything else leaves that channel at "[not found]". An empty
    // description still counts, a 40-character one is kept whole by the reader, and a later line
    // for the same channel replaces an earlier one.
    void readerMatchesLinesByChannelNumber_data()
    {
        QTest::addColumn<QStringList>("body");
        QTest::addColumn<TFoundMap>("found");
        using Map = QMap<int, QString>;
        QTest::newRow("only channel 3") << QStringList {QStringLiteral("3\t28FF0A1B2C3D4E5F\tBoiler room")}
                                        << Map {{3, QStringLiteral("Boiler room")}};
        QTest::newRow("number alone") << QStringList {QStringLiteral("3")} << Map {};
        QTest::newRow("two fields") << QStringList {QStringLiteral("3\tBoiler room")} << Map {};
        QTest::newRow("four fields") << QStringList {QStringLiteral("3\t28FF0A1B2C3D4E5F\tBoiler\troom")} << Map {};
        QTest::newRow("first field not a number")
            << QStringList {QStringLiteral("three\t28FF0A1B2C3D4E5F\tBoiler room")} << Map {};
        QTest::newRow("40 and -1") << QStringList {QStringLiteral("40\t0\tforty"), QStringLiteral("-1\t0\tminus")}
                                   << Map {};
        QTest::newRow("3 with two empty fields") << QStringList {QStringLiteral("3\t\t")} << Map {{3, QString()}};
        QTest::newRow("40 characters kept whole here")
            << QStringList {QStringLiteral("0\tx\t") + QString(40, QLatin1Char('d'))}
            << Map {{0, QString(40, QLatin1Char('d'))}};
        QTest::newRow("both lines, last line for a channel wins")
            << QStringList {QStringLiteral("19\tA\tend of line 1"), QStringLiteral("20\tB\tfirst"),
                   QStringLiteral("39\tC\tlast"), QStringLiteral("20\tD\tsecond")}
            << Map {
                   {19, QStringLiteral("end of line 1")}, {20, QStringLiteral("second")}, {39, QStringLiteral("last")}};
        QTest::newRow("column names and blank lines")
            << QStringList {QStringLiteral("ChannelNumber\tROMCode\tDescription"), QString(), QStringLiteral("\t\t")}
            << Map {};
    }
    void readerMatchesLinesByChannelNumber()
    {
        QFETCH(QStringList, body);
        QFETCH(TFoundMap, found);
        // Body lines follow five header lines: title, name, date, time and a blank line.
        const QStringList lines
            = QStringList {QStringLiteral("LINKORA Tool V1.09.3"), QStringLiteral("Gateway channel configuration"),
                  QStringLiteral("5.3.2026"), QStringLiteral("7:08:09"), QString()}
            + body;
        // Every row of the table gives two lines of 20 channels, 0 to 19 and 20 to 39, in order,
        // whatever the body matched.
        const TDescriptionRows rows = ParseDescriptions(lines);
        QVERIFY(rows.Valid);
        QCOMPARE(rows.Line1.size(), size_t(20));
        QCOMPARE(rows.Line2.size(), size_t(20));
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(int(rows.Line1[size_t(i)].Number), i);
            QCOMPARE(int(rows.Line2[size_t(i)].Number), i + 20);
        }
        QCOMPARE(Found(rows), found);
    }

    // Validity rests on the first line alone: it must contain the title text somewhere, whatever
    // version follows. Title text only on a later line, or no lines at all, makes the file
    // invalid.
    void firstLineDecides_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("valid");
        QTest::newRow("title") << QStringList {QStringLiteral("LINKORA Tool V1.09.3")} << true;
        QTest::newRow("name inside other text")
            << QStringList {QStringLiteral("## exported by LINKORA Tool V2.00 beta ##")} << true;
        QTest::newRow("other program") << QStringList {QStringLiteral("Some Tool V1.09.3"), QStringLiteral("3\t\tx")}
                                       << false;
        QTest::newRow("name on the second line only")
            << QStringList {QString(), QStringLiteral("LINKORA Tool V1.09.3")} << false;
        QTest::newRow("no lines at all") << QStringList {} << false;
    }
    void firstLineDecides()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, valid);
        QCOMPARE(ParseDescriptions(lines).Valid, valid);
    }

    // CR LF, LF and a lone CR each end a line. A final line end adds no empty line, empty lines
    // between others are kept, and empty text gives no lines.
    void linesSplitAtAnyLineEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList {};
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n") << QStringList {"a", "b"};
        QTest::newRow("LF, no end") << QStringLiteral("a\nb") << QStringList {"a", "b"};
        QTest::newRow("CR") << QStringLiteral("a\rb\r") << QStringList {"a", "b"};
        QTest::newRow("empty lines kept") << QStringLiteral("\r\n\r\nx\r\n") << QStringList {"", "", "x"};
    }
    void linesSplitAtAnyLineEnd()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitTextLines(text), lines);
    }

    // Characters outside ASCII that are written and read back must come out equal.
    void nonAsciiDescriptionsRoundTrip()
    {
        const QString accented = QStringLiteral("Kotelna \u010D. 1 \u2013 \u017Elu\u0165 \u00B0C");
        TDynamicBackupArray rows = FortyRows();
        rows[7].Description = accented;
        const QString path = FDir.filePath(QStringLiteral("accents.txt"));
        WriteDescriptionsFile(path, rows, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
#ifndef Q_OS_WIN
        // UTF-8 where the system's text is UTF-8.
        QVERIFY(
            ReadAll(path).contains("7\t0000000000000000\tKotelna \xC4\x8D. 1 \xE2\x80\x93 \xC5\xBElu\xC5\xA5 \xC2\xB0"
                                   "C\r\n"));
#endif
        // The file is read from disk and split into lines before parsing, as a load from a file
        // would be.
        const TDescriptionRows read = ParseDescriptions(ReadTextFileLines(path));
        QVERIFY(read.Valid);
        QCOMPARE(read.Line1[7].Description, accented);
    }

    // Files written in an 8-bit Windows code page must load with their accented characters; in the
    // C locale row, where no code page fits, the bytes are decoded as Windows-1252.
    void windowsFilesLoadWithTheirAccents_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("expected");
        // "Kotelna č. 2 – šachta" in Windows-1250 (č E8, – 96, š 9A).
        QTest::newRow("Windows-1250, Czech locale") << QLocale(QLocale::Czech, QLocale::CzechRepublic)
                                                    << QByteArray("Kotelna \xE8. 2 \x96 \x9A"
                                                                  "achta")
                                                    << QStringLiteral("Kotelna \u010D. 2 \u2013 \u0161achta");
        // "Café Müller – 5 °C" in Windows-1252 (é E9, ü FC, – 96, ° B0).
        QTest::newRow("Windows-1252, English locale") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                      << QByteArray("Caf\xE9 M\xFCller \x96 5 \xB0"
                                                                    "C")
                                                      << QStringLiteral("Caf\u00E9 M\u00FCller \u2013 5 \u00B0C");
        QTest::newRow("Windows-1252 where no code page fits")
            << QLocale::c() << QByteArray("Caf\xE9 \x80") << QStringLiteral("Caf\u00E9 \u20AC");
    }
    void windowsFilesLoadWithTheirAccents()
    {
        QFETCH(QLocale, locale);
        QFETCH(QByteArray, description);
        QFETCH(QString, expected);
        // Rows differ only in default locale and bytes, so the code page used to read the file
        // follows the default locale.
        QLocale::setDefault(locale);
        const QString path = FDir.filePath(QStringLiteral("windows.txt"));
        QVERIFY(WriteAll(
            path, Header("5.3.2026", "7:08:09") + "2\t28FF0A1B2C3D4E5F\t" + description + "\r\n3\t0\tplain\r\n"));
        const TDescriptionRows read = ParseDescriptions(ReadTextFileLines(path));
        QVERIFY(read.Valid);
        QCOMPARE(read.Line1[2].Description, expected);
        QCOMPARE(read.Line1[3].Description, QStringLiteral("plain"));
    }

    // Central European languages and Serbian in Latin script map to 1250, Russian and Serbian in
    // Cyrillic to 1251, Greek, Turkish and Lithuanian to their own pages, and German and the C
    // locale to 1252.
    void codePageOfTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("codePage");
        QTest::newRow("cs") << QLocale(QLocale::Czech) << "windows-1250";
        QTest::newRow("pl") << QLocale(QLocale::Polish) << "windows-1250";
        QTest::newRow("sr Latin") << QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia) << "windows-1250";
        QTest::newRow("sr Cyrillic") << QLocale(QLocale::Serbian, QLocale::CyrillicScript, QLocale::Serbia)
                                     << "windows-1251";
        QTest::newRow("ru") << QLocale(QLocale::Russian) << "windows-1251";
        QTest::newRow("el") << QLocale(QLocale::Greek) << "windows-1253";
        QTest::newRow("tr") << QLocale(QLocale::Turkish) << "windows-1254";
        QTest::newRow("lt") << QLocale(QLocale::Lithuanian) << "windows-1257";
        QTest::newRow("de") << QLocale(QLocale::German) << "windows-1252";
        QTest::newRow("C") << QLocale::c() << "windows-1252";
    }
    void codePageOfTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, codePage);
        QCOMPARE(WindowsCodePageName(locale), codePage);
    }

    // A file that does not exist makes the line reader throw std::runtime_error rather than return
    // no lines.
    void unreadableFileRaises()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ReadTextFileLines(FDir.filePath(QStringLiteral("none.txt"))));
    }
};

// Runs the tests with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestDescriptionsFile)
#include "tst_descriptionsfile.moc"
