// The Recorder menu of the main window on the built-in simulated gateway, and the
// "Recorder options" dialog with its stored period.

#include "recorder/widgets/FormRecSettings.h"
#include "comm/widgets/FrameKomunikace.h"
#include "ui/widgets/MainForm.h"
#include "FileFaults.h"
#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "recorder/widgets/FormRecSettings.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

namespace {
// Settings the tests clear in init and seed before a window or dialog reads them, so each test
// starts with no stored Recorder/Period.
QSettings Store()
{
    return ProgramSettings();
}

// Reads a log file as lines split at '\n'. A file that cannot be opened yields one "<unreadable>"
// entry, so a size comparison fails instead of passing on an empty list. Lines written with "\r\n"
// keep their '\r', as the overwrite test's "old\r" shows.
QList<QByteArray> Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"<unreadable>"};
    // A file ending in a line break splits into one more, empty, piece; dropping it makes the
    // count equal the number of written lines, e.g. 7 header lines plus one sample give 8.
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeLast(); // after the last line end
    return lines;
}
} // namespace

// Drives the main window's Recorder actions and the TForm_RecSettings dialog. File dialogs and
// questions go to FDialogs, whose FileNames and Answers are queued per test and whose Asked lists
// each prompt as "kind: text". Timer ticks are made by calling Timer_recorderTimer directly rather
// than waiting out a period.
class TestRecorderWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;
    // Parent object handed to CreateMainWindow; each Connected call replaces it, and cleanup
    // releases it after the dialogs.
    std::unique_ptr<QObject> FDemoOwner;
    // Folder for the test's log files; QTemporaryDir removes it with its contents when the test
    // object is destroyed.
    QTemporaryDir FDir;

    // Joins a bare name onto the temporary folder; no extension is added here, so the window's own
    // ".csv" rule can be tested.
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

    // The main window connected to the built-in simulated gateway.
    std::unique_ptr<TMainForm> Connected()
    {
        // Demo makes the window connect to the simulated gateway; startLoggingFollowsTheConnection
        // checks the returned window is already connected.
        TStartupOptions o;
        o.Demo = true;
        FDemoOwner = std::make_unique<QObject>();
        return CreateMainWindow(o, FDemoOwner.get());
    }

    // Text of the first status bar panel, which shows "Logging... (n)" with n counting the samples
    // written after the first line.
    static QString Status(const TMainForm& form) { return Child<QLabel>(&form, "StatusBarPanel1")->text(); }

private slots:
    // Runs before every test: the store is emptied, so an unset period falls back to 60 s, and
    // fresh recording dialogs start with empty queues and no recorded prompts.
    void init()
    {
        Store().clear();
        FDialogs = std::make_unique<TRecordingDialogs>();
    }
    void cleanup()
    {
        FDialogs.reset();
        FDemoOwner.reset();
        // Some tests switch to an English (US) default locale; putting C back keeps it from
        // leaking into the next test.
        QLocale::setDefault(QLocale::c());
    }

    void startLoggingFollowsTheConnection()
    {
        {
            // A window made without the demo option has no connection, so neither Recorder item is
            // enabled.
            TMainForm form;
            QVERIFY(!Child<QAction>(&form, "Startlogging1")->isEnabled());
            QVERIFY(!Child<QAction>(&form, "StopLogging1")->isEnabled());
        }
        const auto connected = Connected();
        QVERIFY(Child<TFrame_Komunikace>(connected, "Frame_Komunikace1")->IsConnected());
        QVERIFY(Child<QAction>(connected, "Startlogging1")->isEnabled());
        Child<QAction>(connected, "Disconnect1")->trigger();
        QVERIFY(!Child<QAction>(connected, "Startlogging1")->isEnabled());
        Child<QAction>(connected, "Connect1")->trigger();
        QVERIFY(Child<QAction>(connected, "Startlogging1")->isEnabled());
    }

    void startWritesTheHeaderAndAFirstLineAtOnce()
    {
        // Fixes the locale before the window is built, so the header and time formats do not
        // depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto form = Connected();
        // Names typed without an extension get ".csv".
        FDialogs->FileNames = {Path("first")};
        // The single queued name answers the Save As dialog; a name typed without an extension is
        // stored as first.csv.
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("save: Save As")});
        const QString path = Path("first.csv");
        const QList<QByteArray> lines = Lines(path);
        // Starting writes at once: seven header lines and the first sample, eight in all.
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines[0].startsWith("Application:,\"LINKORA Tool V1.09.3\",,"));
        QVERIFY(lines[3].startsWith("Channel:,Ch0,Ch1,"));
        // The first data line begins with the quoted current date in d.M.yyyy form followed by a
        // space.
        QVERIFY(lines[7].startsWith("\"" + QDate::currentDate().toString(QStringLiteral("d.M.yyyy")).toLatin1() + " "));
        QCOMPARE(Status(*form), QStringLiteral("Logging... (0)"));
        QCOMPARE(Child<QLabel>(form, "StatusBarPanel1")->toolTip(), QDir::toNativeSeparators(path));
        QVERIFY(!Child<QAction>(form, "Startlogging1")->isEnabled());
        QVERIFY(Child<QAction>(form, "StopLogging1")->isEnabled());
        QVERIFY(Child<QTimer>(form, "Timer_recorder")->isActive());
        QCOMPARE(Child<QTimer>(form, "Timer_recorder")->interval(), 60000); // nothing stored: 60 s

        // One tick writes one more line and raises the count to 1.
        form->Timer_recorderTimer();
        QCOMPARE(Lines(path).size(), 9);
        QCOMPARE(Status(*form), QStringLiteral("Logging... (1)"));
        // Connecting and disconnecting leave the Recorder items alone while logging.
        Child<QAction>(form, "Disconnect1")->trigger();
        // While logging, Start stays disabled and Stop enabled across disconnect and connect,
        // unlike when idle.
        QVERIFY(!Child<QAction>(form, "Startlogging1")->isEnabled());
        QVERIFY(Child<QAction>(form, "StopLogging1")->isEnabled());
        Child<QAction>(form, "Connect1")->trigger();
        QVERIFY(!Child<QAction>(form, "Startlogging1")->isEnabled());

        Child<QAction>(form, "StopLogging1")->trigger();
        QCOMPARE(Status(*form), QStringLiteral("Logging stopped."));
        QVERIFY(Child<QAction>(form, "Startlogging1")->isEnabled());
        QVERIFY(!Child<QAction>(form, "StopLogging1")->isEnabled());
        QVERIFY(!Child<QTimer>(form, "Timer_recorder")->isActive());
        // Stopping writes nothing more: the file keeps its nine lines.
        QCOMPARE(Lines(path).size(), 9);
    }

    void samplesWhileDisconnectedOrInTimeoutAreSkipped()
    {
        const auto form = Connected();
        const QString path = Path("skips.csv");
        FDialogs->FileNames = {path};
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(Lines(path).size(), 8);

        // A tick while disconnected writes nothing and leaves the count at 0.
        Child<QAction>(form, "Disconnect1")->trigger();
        form->Timer_recorderTimer();
        form->Timer_recorderTimer();
        QCOMPARE(Lines(path).size(), 8);
        QCOMPARE(Status(*form), QStringLiteral("Logging... (0)"));

        Child<QAction>(form, "Connect1")->trigger();
        // A connection whose last poll timed out is treated like no connection: the tick is
        // skipped.
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->FLastTimeout = true;
        form->Timer_recorderTimer();
        QCOMPARE(Lines(path).size(), 8);
        QCOMPARE(Status(*form), QStringLiteral("Logging... (0)"));

        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->FLastTimeout = false;
        form->Timer_recorderTimer();
        QCOMPARE(Lines(path).size(), 9);
        QCOMPARE(Status(*form), QStringLiteral("Logging... (1)"));
        // From the first data line on, each line must start with a quote, proving a skipped tick
        // added no empty line.
        for (const QByteArray& line : Lines(path).mid(7))
            QVERIFY(line.startsWith("\"")); // no empty data line, each begins with its quoted time
    }

    void stopWhileDisconnectedLeavesStartDisabled()
    {
        const auto form = Connected();
        FDialogs->FileNames = {Path("stop.csv")};
        Child<QAction>(form, "Startlogging1")->trigger();
        Child<QAction>(form, "Disconnect1")->trigger();
        // Stopping while disconnected disables both items; Start only comes back on reconnect.
        Child<QAction>(form, "StopLogging1")->trigger();
        QVERIFY(!Child<QAction>(form, "Startlogging1")->isEnabled());
        QVERIFY(!Child<QAction>(form, "StopLogging1")->isEnabled());
        QCOMPARE(Status(*form), QStringLiteral("Logging stopped."));
        Child<QAction>(form, "Connect1")->trigger();
        QVERIFY(Child<QAction>(form, "Startlogging1")->isEnabled());
    }

    void overwriteQuestionAndCancel()
    {
        const auto form = Connected();
        const QString existing = Path("existing.csv");
        QFile f(existing);
        // The file already exists with five bytes, so starting raises the overwrite question.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old\r\n") == 5);
        f.close();
        FDialogs->FileNames = {existing};
        FDialogs->Answers = {false};
        // The answer No brings back the Save As dialog; with no second name queued it counts as
        // cancelled, so nothing starts.
        Child<QAction>(form, "Startlogging1")->trigger(); // No, then the dialog again, cancelled
        QCOMPARE(FDialogs->Asked,
            QStringList({QStringLiteral("save: Save As"),
                QStringLiteral("warning: %1 already exists. Do you want to rewrite it?")
                    .arg(QDir::toNativeSeparators(existing)),
                QStringLiteral("save: Save As")}));
        // The old content is untouched: "old\r\n" reads back as one line "old\r".
        QCOMPARE(Lines(existing), QList<QByteArray> {"old\r"});
        QVERIFY(Child<QAction>(form, "Startlogging1")->isEnabled());
        QVERIFY(!Child<QTimer>(form, "Timer_recorder")->isActive());
        QCOMPARE(Status(*form), QString());
    }

    void uncreatableFileIsLoggedBesideTheProgramAndTheUserIsTold()
    {
        // The fallback file is removed first, so its later line count reflects this run only.
        const QString fallback = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("LogFile.csv"));
        QFile::remove(fallback);
        const auto form = Connected();
        // The folder does not exist, so the chosen file cannot be created and logging falls back
        // to LogFile.csv beside the program.
        const QString chosen = Path("no/such/folder/log.csv");
        FDialogs->FileNames = {chosen};
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(FDialogs->Asked.size(), 2);
        QVERIFY2(FDialogs->Asked[1].startsWith(
                     QStringLiteral("info: The file %1 could not be created (").arg(QDir::toNativeSeparators(chosen))),
            qPrintable(FDialogs->Asked[1]));
        QVERIFY(FDialogs->Asked[1].endsWith(
            QStringLiteral(").\nThe log is written to %1 instead.").arg(QDir::toNativeSeparators(fallback))));
        QCOMPARE(Child<QLabel>(form, "StatusBarPanel1")->toolTip(), QDir::toNativeSeparators(fallback));
        QCOMPARE(Status(*form), QStringLiteral("Logging... (0)"));
        form->Timer_recorderTimer();
        // The user is told once, at start; a later tick adds no prompt.
        QCOMPARE(FDialogs->Asked.size(), 2); // told once
        Child<QAction>(form, "StopLogging1")->trigger();
        // Eight lines at start plus the one tick give nine in the fallback file.
        QCOMPARE(Lines(fallback).size(), 9);
        QVERIFY(QFile::remove(fallback));
    }

    void logThatCannotBeWrittenLeavesTheRecorderIdle()
    {
        // A file that opens but takes no data, as on a full disk: the size limit makes every
        // write fail, for root too, and nothing outside the test's folder is touched.
        const QString full = Path("full.csv");
        {
            // Creating the file first means the start asks to overwrite it; the queued true
            // answers Yes.
            QFile existing(full);
            QVERIFY(existing.open(QIODevice::WriteOnly));
        }
        const auto form = Connected();
        FDialogs->FileNames = {full};
        FDialogs->Answers = {true};
        {
            // The size limit lasts only for this block, so just the start runs under it.
            TFileSizeLimit noRoom(0);
            QVERIFY(noRoom.IsActive());
            Child<QAction>(form, "Startlogging1")->trigger();
        }
        // The three prompts are Save As, the overwrite question and the write error.
        QVERIFY2(FDialogs->Asked.size() == 3, qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
        QVERIFY2(FDialogs->Asked[2].startsWith(QStringLiteral("error: Cannot write to file \"%1\"").arg(full)),
            qPrintable(FDialogs->Asked[2]));
        // After the failed write the recorder is idle: Start enabled, Stop disabled, timer
        // stopped.
        QVERIFY(Child<QAction>(form, "Startlogging1")->isEnabled());
        QVERIFY(!Child<QAction>(form, "StopLogging1")->isEnabled());
        QVERIFY(!Child<QTimer>(form, "Timer_recorder")->isActive());
    }

    void storedPeriodSetsTheTimer()
    {
        // A stored 5 s period becomes a 5000 ms timer interval at start.
        Store().setValue(QStringLiteral("Recorder/Period"), 5);
        Store().sync();
        const auto form = Connected();
        const QString path = Path("period.csv");
        FDialogs->FileNames = {path};
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(Child<QTimer>(form, "Timer_recorder")->interval(), 5000);
        Child<QAction>(form, "StopLogging1")->trigger();
    }

    void longestPeriodSamplesEverySecondTick()
    {
        // 4294967 s is 4294967000 ms, beyond what an int interval holds; the window halves it to
        // 2147483500 ms and writes a sample only on every second tick.
        Store().setValue(QStringLiteral("Recorder/Period"), 4294967);
        Store().sync();
        const auto form = Connected();
        const QString path = Path("long.csv");
        FDialogs->FileNames = {path};
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(Child<QTimer>(form, "Timer_recorder")->interval(), 2147483500);
        QCOMPARE(Lines(path).size(), 8);
        // First tick of the pair: no line is written.
        form->Timer_recorderTimer(); // half the period
        QCOMPARE(Lines(path).size(), 8);
        form->Timer_recorderTimer();
        QCOMPARE(Lines(path).size(), 9);
        QCOMPARE(Status(*form), QStringLiteral("Logging... (1)"));
        // Two more ticks give exactly one more line, ten in all.
        form->Timer_recorderTimer();
        form->Timer_recorderTimer();
        QCOMPARE(Lines(path).size(), 10);
        Child<QAction>(form, "StopLogging1")->trigger();
    }

    void newPeriodAppliesFromTheNextStart()
    {
        const auto form = Connected();
        // Two names, one for each start in this test.
        FDialogs->FileNames = {Path("a.csv"), Path("b.csv")};
        Child<QAction>(form, "Startlogging1")->trigger();
        TForm_RecSettings* options = Child<TForm_RecSettings>(form, "Form_RecSettings");
        // The options dialog is modal, so its changes are queued to run once its event loop
        // starts: period 2, then OK.
        QTimer::singleShot(0, options, [options] {
            options->SpinEdit_Period->setValue(2);
            QTest::mouseClick(options->Button_SAVE, Qt::LeftButton);
        });
        Child<QAction>(form, "RecordOptions1")->trigger();
        QCOMPARE(options->Period(), 2);
        // The running recording keeps its 60 s interval; the saved period only applies from the
        // next start.
        QCOMPARE(Child<QTimer>(form, "Timer_recorder")->interval(), 60000);
        Child<QAction>(form, "StopLogging1")->trigger();
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(Child<QTimer>(form, "Timer_recorder")->interval(), 2000);
        Child<QAction>(form, "StopLogging1")->trigger();
    }

    void optionsDialog()
    {
        TForm_RecSettings dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Recorder options"));
        QCOMPARE(dialog.Label1->text(), QStringLiteral("Sampling period:  "));
        QCOMPARE(dialog.Label2->text(), QStringLiteral("s"));
        QCOMPARE(dialog.Button_SAVE->text(), QStringLiteral("&OK"));
        QCOMPARE(dialog.Button_CANCEL->text(), QStringLiteral("Cancel"));
        // The spin box allows 1 to 4294967 s in steps of 10, starting at the default 60.
        QCOMPARE(dialog.SpinEdit_Period->minimum(), 1);
        QCOMPARE(dialog.SpinEdit_Period->maximum(), 4294967);
        QCOMPARE(dialog.SpinEdit_Period->singleStep(), 10);
        QCOMPARE(dialog.Period(), 60);
        QCOMPARE(dialog.SpinEdit_Period->value(), 60);
        // OK is enabled only once the value differs from the stored period.
        QVERIFY(!dialog.Button_SAVE->isEnabled());

        // Cancel after a change: the old period shows at the next opening, nothing is stored.
        dialog.show();
        // One step up adds the single step of 10: 60 becomes 70.
        QTest::keyClick(dialog.SpinEdit_Period, Qt::Key_Up);
        QCOMPARE(dialog.SpinEdit_Period->value(), 70);
        QVERIFY(dialog.Button_SAVE->isEnabled());
        QTest::mouseClick(dialog.Button_CANCEL, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Cancel puts the spin box back to the last stored period, 60, and disables OK again.
        QCOMPARE(dialog.SpinEdit_Period->value(), 60);
        QVERIFY(!dialog.Button_SAVE->isEnabled());
        QVERIFY(!Store().contains(QStringLiteral("Recorder/Period")));

        // Closed by Escape: the same.
        dialog.show();
        dialog.SpinEdit_Period->setValue(15);
        // Escape rejects the dialog, so the value goes back to 60 just as with Cancel.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.SpinEdit_Period->value(), 60);

        // OK stores the period.
        dialog.show();
        dialog.SpinEdit_Period->setValue(15);
        QTest::mouseClick(dialog.Button_SAVE, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Period(), 15);
        QVERIFY(!dialog.Button_SAVE->isEnabled());
        // Accepting writes the period to the store, where a dialog created later reads it.
        QCOMPARE(Store().value(QStringLiteral("Recorder/Period")).toInt(), 15);

        TForm_RecSettings next;
        QCOMPARE(next.Period(), 15);
        QCOMPARE(next.SpinEdit_Period->value(), 15);
    }

    // Stored values the dialog cannot use: text, and numbers below the spin box minimum of 1.
    void optionsDialogIgnoresAStoredValueOfAnotherType_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text") << QVariant(QStringLiteral("ten"));
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("negative") << QVariant(-60);
    }
    void optionsDialogIgnoresAStoredValueOfAnotherType()
    {
        QFETCH(QVariant, stored);
        Store().setValue(QStringLiteral("Recorder/Period"), stored);
        Store().sync();
        TForm_RecSettings dialog;
        // Each of these falls back to 60 s, with OK disabled.
        QCOMPARE(dialog.Period(), 60);
        QCOMPARE(dialog.SpinEdit_Period->value(), 60);
        QVERIFY(!dialog.Button_SAVE->isEnabled());
    }
};

// Runs the tests in a QApplication through the project's sandboxed test main.
LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestRecorderWindow)
#include "tst_recorderwindow.moc"
