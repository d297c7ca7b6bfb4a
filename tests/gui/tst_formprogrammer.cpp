// The firmware window as a user meets it: its texts and layout, the hand-over from the
// main window with the built-in simulated gateway (--demo), an upload to it, and the
// questions on cancel and close in the middle of a run.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgrammerLink.h"
#include "firmware/widgets/FormProgrammer.h"
#include "platform/AfComPort.h"
#include "sim/GatewaySimulator.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {
// Aims 8 px in from the left edge at half height, a point that lies on a push button and on the
// indicator of a check box alike, so one helper clicks both kinds of control.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}
} // namespace

class TestFormProgrammer : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Feeds the windows' questions from queues the tests fill: FileNames answers the open-file
    // dialog, Answers the yes/no questions, and Asked keeps each question in order; it is rebuilt
    // per test so nothing queued carries over.
    std::unique_ptr<TRecordingDialogs> FDialogs;
    // Parent handed to the main window in demo mode; the simulated gateway is found among its
    // children, and dropping it in cleanup destroys everything built under it before the next
    // test.
    std::unique_ptr<QObject> FDemoParent;

    std::unique_ptr<TMainForm> OpenDemo()
    {
        const TStartupOptions options = ParseCommandLine({QStringLiteral("linkora-tool"), QStringLiteral("--demo")});
        QObject* parent = FDemoParent.get();
        auto form = CreateMainWindow(options, parent);
        form->show();
        return form;
    }

    // Null until OpenDemo has run, since the simulator only exists under the demo parent;
    // demoUpload checks it with QVERIFY before use.
    TGatewaySimulator* Demo() const { return FDemoParent->findChild<TGatewaySimulator*>(); }

    // With the ticks shortened for the test, the built-in gateway answers at once
    // instead of taking the wire time of 9600 Bd.
    void FastDemo() const { Demo()->SetWireTime(false); }

    // Writes under the temporary directory, whose subdirectories must already exist, and returns
    // the full path, or an empty string when the file cannot be opened or is written short.
    QString WriteImage(const QString& name, const QByteArray& bytes)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // The firmware window runs modally, so trigger does not return until it closes; the zero-delay
    // call queued just before trigger therefore fires inside that nested loop, once the window
    // shows. Each attempt first waits up to 20 s for a shown version and no timeout flag, because
    // with the flag set the action opens nothing. An attempt whose window was not visible leaves
    // ran false and is repeated, at most 5 times; a wait that runs out returns false at once.
    static bool HandOver(TMainForm& form, const std::function<void(TForm_Programmer&)>& inside)
    {
        bool ran = false;
        for (int attempt = 0; attempt < 5 && !ran; ++attempt) {
            if (!QTest::qWaitFor(
                    [&] {
                        return !Child<QLabel>(&form, "Label_SWVer")->text().isEmpty()
                            && !Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->FLastTimeout;
                    },
                    20000))
                return false;
            QTimer::singleShot(0, &form, [&] {
                if (TForm_Programmer* window = form.FirmwareWindow(); window && window->isVisible()) {
                    ran = true;
                    inside(*window);
                    // A test that failed half-way must not leave the modal window open.
                    if (window->isVisible())
                        window->done(QDialog::Rejected);
                }
            });
            Child<QAction>(&form, "SWUpgrade1")->trigger();
        }
        return ran;
    }

private slots:
    void init()
    {
        // Each test starts from empty settings, fresh recorded answers, a new demo parent and no
        // image loaded in the shared FirmwareImage.
        ProgramSettings().clear();
        FDialogs = std::make_unique<TRecordingDialogs>();
        FDemoParent = std::make_unique<QObject>();
        FirmwareImage().Clear();
    }

    void cleanup()
    {
        // The demo parent goes first, so the windows and simulator under it are torn down while
        // the dialog recorder still exists.
        FDemoParent.reset();
        FDialogs.reset();
    }

    void windowAsCreated()
    {
        TFirmwareImage image;
        TForm_Programmer window(image);
        QCOMPARE(window.size(), QSize(747, 532));
        QCOMPARE(window.Label_Caption->text(), QStringLiteral("Communication"));
        QVERIFY(window.Label_Caption->font().bold());
        QCOMPARE(window.CheckBox1->text(), QStringLiteral("Connected"));
        QVERIFY(window.Lb_FWVer->font().bold());
        QCOMPARE(window.Button_OpenFile->text(), QStringLiteral("Open File"));
        QCOMPARE(window.Button_DelProgMem->text(), QStringLiteral("Program Memory..."));
        QCOMPARE(window.Button_Abort->text(), QStringLiteral("Cancel"));
        QCOMPARE(window.Button_Close->text(), QStringLiteral("Close"));
        QVERIFY(!window.Button_Abort->isEnabled());
        QVERIFY(window.Gauge1->isHidden());
        QVERIFY(window.Memo_Path->toPlainText().isEmpty());
        QVERIFY(window.Memo_FromFile->toPlainText().isEmpty());
        QVERIFY(window.Memo_Path->isReadOnly());
        QVERIFY(window.Memo_FromFile->isReadOnly());
        // The link polls from construction on, every 500 ms, without waiting for the window to be
        // shown.
        QCOMPARE(window.Link().TickInterval(), 500);
        QVERIFY(window.Link().Timer()->isActive());
        QCOMPARE(window.Img_Logo->pixmap().size(), QSize(137, 59));
    }

    void pathViewScrollsOnlyForALongPath()
    {
        TFirmwareImage image;
        TForm_Programmer window(image);
        window.show();
        // Each byte is shown as two upper-case hex digits and a space, so 0x12, 0xAB becomes "12
        // AB ".
        FDialogs->FileNames.push_back(WriteImage(QStringLiteral("a.bin"), "\x12\xAB"));
        Click(window.Button_OpenFile);
        QCOMPARE(window.Memo_FromFile->toPlainText(), QStringLiteral("12 AB "));
        QVERIFY(window.Memo_Path->toPlainText().startsWith(QStringLiteral("Open file:\n")));
        QCOMPARE(window.Memo_Path->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(window.Link().Timer()->isActive());

        // WriteImage creates no directories, so both 120-character levels are made first; the
        // resulting path is long enough to need the vertical scroll bar.
        QDir(FDir.path()).mkpath(QString(120, QLatin1Char('d')) + QStringLiteral("/") + QString(120, QLatin1Char('e')));
        FDialogs->FileNames.push_back(WriteImage(QString(120, QLatin1Char('d')) + QStringLiteral("/")
                + QString(120, QLatin1Char('e')) + QStringLiteral("/b.bin"),
            "\x01"));
        Click(window.Button_OpenFile);
        QCOMPARE(window.Memo_FromFile->toPlainText(), QStringLiteral("01 "));
        QCOMPARE(window.Memo_Path->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // --demo: the hand-over reaches the built-in gateway, the upload lands in it, and the
    // main window connects again after the window closes while connected.
    void demoUpload()
    {
        const auto form = OpenDemo();
        QVERIFY(Demo());
        FastDemo();
        QTRY_VERIFY_WITH_TIMEOUT(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected(), 10000);
        // Byte i is the low byte of i*7+3: byte 0 is 3, byte 1 is 10, byte 40 is 283 - 256 = 27,
        // so a shifted or dropped byte shows in the compare below.
        QByteArray bytes(1000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        const QString file = WriteImage(QStringLiteral("demo.bin"), bytes);

        QString failure;
        // A QVERIFY inside the lambda would return only from the lambda, so each check stores a
        // message in failure instead, the last one found winning, and the verdict is given after
        // HandOver returns.
        const bool ran = HandOver(*form, [&](TForm_Programmer& window) {
            TProgrammerLink& link = window.Link();
            link.SetTickOverride(30, 60);
            // While the firmware window is up, the main window must be hidden and its port refresh
            // timer stopped.
            if (Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Timer_Update->isActive() || !form->isHidden())
                failure = QStringLiteral("the main window still refreshes its ports or shows");
            if (window.windowTitle() != QStringLiteral("LINKORA Tool - Upgrade SW"))
                failure = QStringLiteral("caption ") + window.windowTitle();
            FDialogs->FileNames.push_back(file);
            Click(window.Button_OpenFile);
            (void)QTest::qWaitFor([&] { return !window.Lb_FWVer->text().isEmpty(); }, 10000);
            if (window.Lb_FWVer->text() != QStringLiteral("Gateway FW version: V1.09"))
                failure = QStringLiteral("version ") + window.Lb_FWVer->text();
            FDialogs->Answers.push_back(true);
            Click(window.Button_DelProgMem);
            // For 1000 bytes the expected maximum is 1000 / 192 + 33 = 5 + 33 = 38 in integer
            // division.
            if (window.Gauge1->isHidden() || window.Gauge1->maximum() != 1000 / 192 + 33
                || !window.Button_Abort->isEnabled() || window.Button_OpenFile->isEnabled())
                failure = QStringLiteral("run not shown");
            (void)QTest::qWaitFor([&] { return !link.RunActive(); }, 60000);
            if (window.Gauge1->value() != window.Gauge1->maximum() || window.Label_ErrInfo->text().isEmpty())
                failure = QStringLiteral("completion not shown");
            Click(window.CheckBox1);
            (void)QTest::qWaitFor(
                [&] { return window.Label_ErrInfo->text() == QStringLiteral("Communication OK"); }, 10000);
            if (window.Label_ErrInfo->palette().color(QPalette::WindowText) != QColor(0, 128, 0))
                failure = QStringLiteral("status colour");
            Click(window.Button_Close);
        });
        QVERIFY(ran);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The simulator keeps the uploaded image: the 1000 bytes sent, then 152 bytes of 0xFF
        // after them.
        const QByteArray stored = Demo()->Model().FirmwareImage();
        QCOMPARE(stored.left(1000), bytes);
        QCOMPARE(stored.mid(1000), QByteArray(152, '\xFF'));
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
        QVERIFY(form->ComPort()->Active());
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Timer_Update->isActive());
        QVERIFY(!form->isHidden());
    }

    void refusedWhileTheMainLinkTimesOut()
    {
        const auto form = OpenDemo();
        FastDemo();
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(form, "Label_SWVer")->text().isEmpty(), 10000);
        // Set after the version is shown, so the action meets a pending timeout on the main link.
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->FLastTimeout = true;
        Child<QAction>(form, "SWUpgrade1")->trigger();
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("info: Timeout.")});
        QVERIFY(!form->FirmwareWindow());
        QVERIFY(Child<QAction>(form, "SWUpgrade1")->isEnabled());
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
    }

    void closeAndCancelDuringARunAsk()
    {
        const auto form = OpenDemo();
        FastDemo();
        QTRY_VERIFY_WITH_TIMEOUT(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected(), 10000);
        // 30000 bytes keep the run going long enough for the questions below to be asked mid-run.
        FDialogs->FileNames.push_back(WriteImage(QStringLiteral("c.bin"), QByteArray(30000, '\x42')));
        QStringList asked;
        bool stayedOpen = false;
        bool cancelled = false;
        const bool ran = HandOver(*form, [&](TForm_Programmer& window) {
            window.Link().SetTickOverride(30, 60);
            Click(window.Button_OpenFile);
            (void)QTest::qWaitFor([&] { return !window.Lb_FWVer->text().isEmpty(); }, 10000);
            FDialogs->Answers.push_back(true);
            Click(window.Button_DelProgMem);
            QTest::qWait(200);
            // The answer queue is empty at this point, so the cancel question comes back declined.
            Click(window.Button_Close); // No: the run goes on
            stayedOpen = window.isVisible() && window.Link().RunActive();
            Click(window.Button_Abort); // No
            FDialogs->Answers.push_back(true);
            Click(window.Button_Abort); // Yes
            cancelled = !window.Link().RunActive() && window.Gauge1->isHidden()
                && window.Label_Progress->text().isEmpty() && window.Button_OpenFile->isEnabled();
            asked = FDialogs->Asked;
            Click(window.Button_Close);
        });
        QVERIFY(ran);
        QVERIFY(stayedOpen);
        QVERIFY(cancelled);
        // One question from the Close and one from each Cancel click, all asked while the run was
        // active.
        QCOMPARE(asked.count(QStringLiteral("question: Cancel programming?")), 3);
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected()); // it was connected: handed back
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestFormProgrammer)
#include "tst_formprogrammer.moc"
