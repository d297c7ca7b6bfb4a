// The Descriptions menu of the main window: show, delete, save and load, with the
// dialogs scripted as a user would answer them.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "FileFaults.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "platform/SafeFile.h"

#include <QAction>
#include <QToolButton>
#include <stdexcept>

namespace {
// A file that cannot be opened reads as a marker rather than as empty bytes, so a comparison
// against expected content fails instead of passing by accident.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the file opened and every byte was written.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A channel block with a DS18B20 in each of its ten channels, ROM codes 28000000000000nn.
void ShowDevices(TMainForm& form, uint16_t start)
{
    // Each channel takes ten words. Word 0 is 0x2800 and word 3 is the channel number start / 10 +
    // k, so a block at 300 fills channels 30 to 39. For start 300 and k = 9, word 3 is 39, or
    // 0x27, which shows as ROM code 2800000000000027.
    TRegisterBlock words = {};
    for (int k = 0; k < 10; ++k) {
        words[10 * k] = 0x2800;
        words[10 * k + 3] = static_cast<uint16_t>(start / 10 + k);
        words[10 * k + 4] = 215;
    }
    form.ShowRegisterBlock(start, words);
}

// Lists the descriptions in box order, one per box, forty in all.
QStringList Descriptions(const TMainForm& form)
{
    QStringList out;
    for (const TFrame_SensorBox* box : form.Boxes())
        out << box->Description();
    return out;
}

// Runs a menu item as the program does: what its handler throws reaches the window's
// one exception handler, which shows it.
void Trigger(TMainForm& form, QAction* item)
{
    try {
        item->trigger();
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception are routed to the handler; any other kind
        // still leaves the test.
        form.ApplicationEvents1Exception(e);
    }
}

// Maps a menu path to its action's object name. Any path not matched, including "Descriptions >
// Load from File", falls through to the load item.
QAction* Item(TMainForm& form, const QString& name)
{
    if (name == QLatin1String("File > Save to File"))
        return Child<QAction>(&form, "Export1");
    if (name == QLatin1String("File > Open File"))
        return Child<QAction>(&form, "Import1");
    if (name == QLatin1String("Descriptions > Save to File"))
        return Child<QAction>(&form, "SaveToFile1");
    return Child<QAction>(&form, "LoadfomFile1");
}

// Keeps the messages that report an outcome. File dialogs ("save:", "open:") and yes/no questions
// ("warning: " without "ok") are left out, so the count shows how many failures the user was told
// about.
QStringList ErrorsOf(const QStringList& asked)
{
    QStringList errors;
    for (const QString& a : asked)
        if (a.startsWith(QLatin1String("error: ")) || a.startsWith(QLatin1String("warning ok: "))
            || a.startsWith(QLatin1String("info: ")))
            errors << a;
    return errors;
}

// A file is accepted only when it starts with the program name line; record lines after the column
// header are channel, ROM code and description, separated by tabs.
const char FileHeader[] = "LINKORA Tool V1.09.3\r\nGateway channel configuration\r\n1.2.2026\r\n10:00:00\r\n\r\n"
                          "ChannelNumber\tROMCode\tDescription\r\n";
} // namespace

// FDialogs is rebuilt before each test, so the recorded questions and scripted answers never carry
// over between tests. FDir lives as long as the whole object, so every test must use its own file
// names.
class TestDescriptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;
    QTemporaryDir FDir;

    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

private slots:
    void init() { FDialogs = std::make_unique<TRecordingDialogs>(); }
    void cleanup() { FDialogs.reset(); }

    // The menu item toggles every box. A box's own button toggles only that box and leaves the
    // menu's check mark as it was.
    void showSwitchesEveryBoxAndTheBoxSwitchOnlyItsOwn()
    {
        TMainForm form;
        ShowDevices(form, 0);
        form.Boxes().at(2)->SetDescription(QStringLiteral("Boiler room"));
        QCOMPARE(form.Boxes().at(2)->Label_ROMCode->text(), QStringLiteral("2800000000000002"));

        Child<QAction>(&form, "ShowDescriptions1")->trigger();
        QVERIFY(Child<QAction>(&form, "ShowDescriptions1")->isChecked());
        for (const TFrame_SensorBox* box : form.Boxes())
            QVERIFY(box->ShowDescription());
        QCOMPARE(form.Boxes().at(2)->Label_ROMCode->text(), QStringLiteral("Boiler room"));
        // A box with no description shows empty text while descriptions are shown.
        QCOMPARE(form.Boxes().at(3)->Label_ROMCode->text(), QString());

        // A box's own switch leaves the menu's mark alone.
        QTest::mouseClick(form.Boxes().at(2)->SpeedButton_DescrSwitch, Qt::LeftButton);
        QCOMPARE(form.Boxes().at(2)->Label_ROMCode->text(), QStringLiteral("2800000000000002"));
        QVERIFY(Child<QAction>(&form, "ShowDescriptions1")->isChecked());
        QVERIFY(form.Boxes().at(3)->ShowDescription());

        Child<QAction>(&form, "ShowDescriptions1")->trigger();
        QVERIFY(!Child<QAction>(&form, "ShowDescriptions1")->isChecked());
        for (const TFrame_SensorBox* box : form.Boxes())
            QVERIFY(!box->ShowDescription());
        QCOMPARE(form.Boxes().at(2)->Label_ROMCode->text(), QStringLiteral("2800000000000002"));
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    // A No answer leaves every description in place; a Yes answer clears all forty.
    void deleteAsksFirst()
    {
        TMainForm form;
        form.Boxes().at(0)->SetDescription(QStringLiteral("a"));
        form.Boxes().at(39)->SetDescription(QStringLiteral("b"));
        FDialogs->Answers = {false};
        Child<QAction>(&form, "DeleteDescriptions1")->trigger();
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("warning: All descriptions will be lost. Continue?")});
        QCOMPARE(form.Boxes().at(39)->Description(), QStringLiteral("b"));

        FDialogs->Answers = {true};
        Child<QAction>(&form, "DeleteDescriptions1")->trigger();
        QCOMPARE(Descriptions(form), QStringList(40, QString()));
    }

    // Saves from one window, then loads into a new window made after the first is destroyed, so
    // nothing can pass through memory.
    void savedFileHoldsTheBoxesAndReloadsAfterARestart()
    {
        const QString path = Path("round.txt");
        const QString accented = QStringLiteral("Kotelna \u010D. 1 \u00B0C");
        {
            TMainForm form;
            ShowDevices(form, 0);
            // Two blocks cover channels 0-9 and 30-39; channels 10-29 never get a record, so their
            // ROM codes stay all zeros in the file.
            ShowDevices(form, 300);
            Child<QAction>(&form, "ShowDescriptions1")->trigger();
            // Named from the boxes, as a user does: a click on the description opens the input box.
            FDialogs->Inputs = {QStringLiteral("Boiler room"), accented,
                QStringLiteral("A description far longer than thirty characters")};
            // Each click takes the next scripted input in order: the first for box 0, the second
            // for box 5, the third for box 39.
            QTest::mouseClick(form.Boxes().at(0)->Label_ROMCode, Qt::LeftButton);
            QTest::mouseClick(form.Boxes().at(5)->Label_ROMCode, Qt::LeftButton);
            QTest::mouseClick(form.Boxes().at(39)->Label_ROMCode, Qt::LeftButton);
            QCOMPARE(FDialogs->Asked.size(), 3);
            QCOMPARE(FDialogs->Asked.first(),
                QStringLiteral("input: Edit description - Channel 0 / Write a short description (max 30 characters):"));

            FDialogs->FileNames = {path};
            Child<QAction>(&form, "SaveToFile1")->trigger();
            QCOMPARE(FDialogs->Asked.mid(3), QStringList {QStringLiteral("save: Save As")});
        }
        const QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.startsWith("LINKORA Tool V1.09.3\r\nGateway channel configuration\r\n"));
        QVERIFY(bytes.contains("\r\n\r\nChannelNumber\tROMCode\tDescription\r\n0\t2800000000000000\tBoiler room\r\n"));
        QVERIFY(bytes.contains("\r\n1\t2800000000000001\t\r\n"));
        QVERIFY(bytes.contains("\r\n10\t0000000000000000\t\r\n")); // never received a record
        // The third input is cut to its first 30 characters, trailing space included.
        QVERIFY(bytes.endsWith("\r\n39\t2800000000000027\tA description far longer than \r\n"));
        // Forty record lines, one per channel, plus the six header lines before them.
        QCOMPARE(bytes.count("\r\n"), 46);

        FDialogs->Asked.clear();
        TMainForm restarted;
        FDialogs->FileNames = {path};
        Child<QAction>(&restarted, "LoadfomFile1")->trigger();
        // A load shows only the open dialog and asks no confirmation before replacing
        // descriptions.
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("open: Open")});
        QCOMPARE(restarted.Boxes().at(0)->Description(), QStringLiteral("Boiler room"));
        QCOMPARE(restarted.Boxes().at(5)->Description(), accented);
        QCOMPARE(restarted.Boxes().at(39)->Description(), QStringLiteral("A description far longer than "));
        // Every channel has a line in the saved file, so an empty description comes back empty
        // rather than as "[not found]".
        QCOMPARE(restarted.Boxes().at(1)->Description(), QString());
    }

    // Scripted file names are used one per showing of the save dialog. A refused name and a No to
    // the overwrite question each reopen it, and a name without an extension is saved with ".txt"
    // added.
    void saveDialogRules()
    {
        TMainForm form;
        const QString existing = Path("existing.txt");
        QVERIFY(WriteAll(existing, "keep me\r\n"));
        // Refused name, existing file answered No, then a name without extension.
        FDialogs->FileNames = {Path("bad?name.txt"), existing, Path("abc")};
        FDialogs->Answers = {false};
        Child<QAction>(&form, "SaveToFile1")->trigger();
        QCOMPARE(FDialogs->Asked,
            QStringList({QStringLiteral("save: Save As"),
                QStringLiteral(
                    "info: The file name %1 contains invalid characters.\nMake sure the file name, including "
                    "folder names, does not contain diacritics or any special characters.")
                    .arg(QDir::toNativeSeparators(Path("bad?name.txt"))),
                QStringLiteral("save: Save As"),
                QStringLiteral("warning: %1 already exists. Do you want to rewrite it?")
                    .arg(QDir::toNativeSeparators(existing)),
                QStringLiteral("save: Save As")}));
        // Answering No leaves the existing file untouched.
        QCOMPARE(ReadAll(existing), QByteArray("keep me\r\n"));
        QVERIFY(!QFile::exists(Path("abc")));
        QVERIFY(ReadAll(Path("abc.txt")).startsWith("LINKORA Tool V1.09.3\r\n"));

        // Yes rewrites; cancel ends without writing.
        FDialogs->Asked.clear();
        FDialogs->FileNames = {existing};
        FDialogs->Answers = {true};
        Child<QAction>(&form, "SaveToFile1")->trigger();
        QVERIFY(ReadAll(existing).startsWith("LINKORA Tool V1.09.3\r\n"));
        FDialogs->Asked.clear();
        Child<QAction>(&form, "SaveToFile1")->trigger();
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("save: Save As")});
    }

    // Both saves of the window on a disk that takes no more data: the old file stays byte
    // for byte and one error box names it.
    void saveThatCannotBeWrittenKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("backup") << "File > Save to File";
        QTest::newRow("descriptions") << "Descriptions > Save to File";
    }
    // The existing file is 902 bytes and writes are capped at 64 bytes while the limit is in
    // scope. Because it must still be unchanged afterwards, the save cannot shorten or partly
    // overwrite the old file when writing fails.
    void saveThatCannotBeWrittenKeepsTheOldFile()
    {
        QFETCH(QString, item);
        TMainForm form;
        ShowDevices(form, 0);
        const QString path = Path(item.startsWith(QLatin1String("File")) ? "old.bin" : "old.txt");
        const QByteArray old = QByteArray(902, '\x5A');
        QVERIFY(WriteAll(path, old));
        FDialogs->FileNames = {path};
        // This Yes answers the overwrite question for the existing file.
        FDialogs->Answers = {true}; // rewrite it
        {
            // The cap ends with this scope, before the file is read back for the checks.
            TFileSizeLimit full(64);
            QVERIFY(full.IsActive());
            Trigger(form, Item(form, item));
        }
        QCOMPARE(ReadAll(path), old);
        const QStringList errors = ErrorsOf(FDialogs->Asked);
        QVERIFY2(errors.size() == 1, qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
        QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));
    }

    // A FIFO named in the window's file dialogs: never replaced, never opened, one error
    // naming it, and nothing waits for a writer that never comes.
    void fifoIsRefusedByEverySaveAndOpen_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("backup save") << "File > Save to File";
        QTest::newRow("backup open") << "File > Open File";
        QTest::newRow("descriptions save") << "Descriptions > Save to File";
        QTest::newRow("descriptions load") << "Descriptions > Load from File";
    }
    void fifoIsRefusedByEverySaveAndOpen()
    {
        QFETCH(QString, item);
        // The counter gives each data row its own FIFO name, since FDir is shared by all rows and
        // runs.
        static int n = 0;
        const QString fifo = FDir.filePath(QStringLiteral("pipe%1.txt").arg(++n));
        QVERIFY(MakeFifo(fifo));
        TMainForm form;
        FDialogs->FileNames = {fifo};
        FDialogs->Answers = {true};
        {
            // The watchdog reports through Fired() if the handler was still blocked on the FIFO
            // when 10000 ms ran out.
            TFifoWatchdog watchdog(fifo, 10000);
            Trigger(form, Item(form, item));
            QVERIFY2(!watchdog.Fired(), "blocked on the FIFO");
        }
        // The path is still a FIFO afterwards, so no save replaced it with a regular file.
        QCOMPARE(int(FileKindOf(fifo)), int(TFileKind::Fifo));
        const QStringList errors = ErrorsOf(FDialogs->Asked);
        QVERIFY2(errors.size() == 1, qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
        QVERIFY2(errors.first().contains(fifo), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(QLatin1String("FIFO")), qPrintable(errors.first()));
    }

    // A descriptions file is about 2 KB: one of 2 MiB is refused as not being one.
    void hugeDescriptionsFileIsRefused()
    {
        const QString path = Path("huge.txt");
        // The header is valid; only the 2 MiB body makes the file unacceptable.
        QVERIFY(WriteAll(path, QByteArray(FileHeader) + QByteArray(2 * 1024 * 1024, 'd')));
        TMainForm form;
        FDialogs->FileNames = {path};
        Trigger(form, Child<QAction>(&form, "LoadfomFile1"));
        QCOMPARE(
            FDialogs->Asked, QStringList({QStringLiteral("open: Open"), QStringLiteral("error: Error reading file.")}));
    }

    // Only well-formed lines for channels 0-39 are applied. The line with two fields, the one with
    // four fields and channel 40 are ignored. The ROM code column is not matched against the box,
    // and a description longer than 30 characters is cut to 30. Every channel without an accepted
    // line, including box 7 with its earlier "old", gets "[not found]".
    void loadGivesNotFoundToChannelsWithoutALine()
    {
        const QString path = Path("channel3.txt");
        QVERIFY(WriteAll(path,
            QByteArray(FileHeader) + "3\t28FF0A1B2C3D4E5F\tBoiler room\r\n25\tX\t" + QByteArray(40, 'd') + "\r\n"
                + "7\tonly two\r\n8\ta\tb\tc\r\n40\ta\tforty\r\n"));
        TMainForm form;
        ShowDevices(form, 0);
        form.Boxes().at(7)->SetDescription(QStringLiteral("old"));
        FDialogs->FileNames = {path};
        Child<QAction>(&form, "LoadfomFile1")->trigger();
        QStringList expected(40, QStringLiteral("[not found]"));
        expected[3] = QStringLiteral("Boiler room");
        expected[25] = QString(30, QLatin1Char('d'));
        QCOMPARE(Descriptions(form), expected);
        // Loaded while the ROM codes are shown: nothing visible changes until shown.
        QCOMPARE(form.Boxes().at(3)->Label_ROMCode->text(), QStringLiteral("2800000000000003"));
        Child<QAction>(&form, "ShowDescriptions1")->trigger();
        QCOMPARE(form.Boxes().at(3)->Label_ROMCode->text(), QStringLiteral("Boiler room"));
        QCOMPARE(form.Boxes().at(4)->Label_ROMCode->text(), QStringLiteral("[not found]"));
    }

    // Each row is a file that lacks the program name on its first line.
    void loadRefusals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("other first line") << QByteArray("Some other tool\r\n3\tX\tBoiler room\r\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("name on the second line") << QByteArray("\r\nLINKORA Tool V1.09.3\r\n3\tX\tBoiler room\r\n");
    }
    void loadRefusals()
    {
        QFETCH(QByteArray, content);
        const QString path = Path("refused.txt");
        QVERIFY(WriteAll(path, content));
        TMainForm form;
        form.Boxes().at(3)->SetDescription(QStringLiteral("kept"));
        FDialogs->FileNames = {path};
        Child<QAction>(&form, "LoadfomFile1")->trigger();
        QCOMPARE(
            FDialogs->Asked, QStringList({QStringLiteral("open: Open"), QStringLiteral("error: Error reading file.")}));
        QStringList expected(40, QString());
        expected[3] = QStringLiteral("kept");
        // A refused file leaves every description exactly as it was.
        QCOMPARE(Descriptions(form), expected);
    }

    // A missing file and a refused name each report the problem and reopen the open dialog. Once
    // the scripted names run out, nothing has been loaded.
    void loadDialogReopensForAMissingFileOrARefusedName()
    {
        TMainForm form;
        const QString missing = Path("missing.txt");
        FDialogs->FileNames = {missing, Path("what?.txt")};
        Child<QAction>(&form, "LoadfomFile1")->trigger();
        QCOMPARE(FDialogs->Asked,
            QStringList({QStringLiteral("open: Open"),
                QStringLiteral("info: The file %1 does not exist.").arg(QDir::toNativeSeparators(missing)),
                QStringLiteral("open: Open"),
                QStringLiteral(
                    "info: The file name %1 contains invalid characters.\nMake sure the file name, including "
                    "folder names, does not contain diacritics or any special characters.")
                    .arg(QDir::toNativeSeparators(Path("what?.txt"))),
                QStringLiteral("open: Open")}));
        QCOMPARE(Descriptions(form), QStringList(40, QString()));
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestDescriptions)
#include "tst_descriptions.moc"
