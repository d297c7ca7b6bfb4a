// Firmware uploads end to end: the real main window hands its link to the firmware
// window, which uploads an image file to the gateway simulator over a pseudo-terminal;
// the simulator saves what it stored, which must be the file, byte for byte, also when
// replies are dropped or corrupted on the way. Then the main window takes its link back.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "comm/widgets/FramePocitadlo.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgrammerLink.h"
#include "SettingsSandbox.h"
#include "ProgramWindow.h"
#include "SimProcess.h"
#include "TestSupport.h"
#include "firmware/widgets/FormProgrammer.h"
#include "platform/AfComPort.h"
#include "platform/widgets/AfPortComboBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <functional>

namespace {
// Presses the left button at a point 8 pixels in from the left edge and halfway down, so the press
// lands inside the widget whatever its width.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}
} // namespace

class TestE2EFirmware : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Replaced on every StartSimulator call and reset in cleanup, so a test that fails before
    // StopSimulator still ends the simulator process.
    std::unique_ptr<TSimProcess> FSim;
    std::unique_ptr<TRecordingDialogs> FDialogs;
    // Copied out in StopSimulator before the simulator object is destroyed, so upload can check
    // the fault counts afterwards.
    QString FSimReport; // the simulator's last words: requests, replies, faults

    // Returns an empty string if the simulator does not start; upload then fails its "/dev/"
    // prefix check and prints that empty path.
    QString StartSimulator(const QStringList& extra)
    {
        FSim = std::make_unique<TSimProcess>();
        // The simulator writes the image it received into its own folder, which StopSimulator
        // reads back from the same file name.
        if (!FSim->Start(QStringList {QStringLiteral("--pty"), QStringLiteral("--no-drift"),
                             QStringLiteral("--firmware-out"), FSim->FilePath(QStringLiteral("stored.bin"))}
                + extra))
            return {};
        return FSim->Path;
    }

    // Ends the simulator as Ctrl+C would and returns the image it stored.
    QByteArray StopSimulator()
    {
        // On failure these short strings are returned in place of an image, so the size and
        // content comparisons in upload fail and show why.
        if (FSim->Terminate(20000) < 0)
            return "not finished";
        FSimReport = FSim->Errors;
        QFile stored(FSim->FilePath(QStringLiteral("stored.bin")));
        if (!stored.open(QIODevice::ReadOnly))
            return "no file";
        const QByteArray image = stored.readAll();
        // Reached only on success; on the early returns the simulator is left for cleanup to
        // reset.
        FSim.reset();
        return image;
    }

    QString WriteImage(const QByteArray& bytes)
    {
        const QString path = FDir.filePath(QStringLiteral("firmware.bin"));
        QFile f(path);
        // Truncate matters because every data row writes the same path, so a shorter image must
        // not keep the tail of a longer one from an earlier row. A short write counts as failure
        // and yields an empty path.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Chooses "Upgrade SW" once the main link polls without a timeout; `inside` runs
    // while the firmware window is open, and must close it.
    static bool HandOver(TMainForm& form, const std::function<void(TForm_Programmer&)>& inside)
    {
        // Set only by the queued call, which runs inside the event loop that the trigger below
        // enters while the firmware window is shown.
        bool ran = false;
        // At most five tries, each waiting up to 20 s for a poll that shows a version and has no
        // timeout.
        for (int attempt = 0; attempt < 5 && !ran; ++attempt) {
            if (!QTest::qWaitFor(
                    [&] {
                        return !Child<QLabel>(&form, "Label_SWVer")->text().isEmpty()
                            && !Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->FLastTimeout;
                    },
                    20000))
                return false;
            // A zero-delay call runs only once events are processed, so it finds the firmware
            // window already open when the trigger shows it.
            QTimer::singleShot(0, &form, [&] {
                if (TForm_Programmer* window = form.FirmwareWindow(); window && window->isVisible()) {
                    ran = true;
                    inside(*window);
                    // A test that failed half-way must not leave the modal window open.
                    if (window->isVisible())
                        window->done(QDialog::Rejected);
                }
            });
            // If the window opens, this returns only after the queued call has run `inside` and
            // the window is closed.
            Child<QAction>(&form, "SWUpgrade1")->trigger();
            // Refused for a timeout of the moment: the main link stays; try again.
            if (!ran && !Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->IsConnected())
                return false;
        }
        // False if the window never opened in five tries, even though the main link stayed
        // connected each time.
        return ran;
    }

private slots:
    void initTestCase()
    {
        // Every image file is written into this folder, and refusedWithoutALink names a port
        // inside it that does not exist.
        QVERIFY(FDir.isValid());
        QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator");
    }

    void init()
    {
        // Each test starts from empty settings, a fresh recorder of dialog answers and an empty
        // loaded image. Otherwise the length check in upload could see an image left by an earlier
        // row.
        ProgramSettings().clear();
        FDialogs = std::make_unique<TRecordingDialogs>();
        FirmwareImage().Clear();
    }

    void cleanup()
    {
        FSim.reset();
        FDialogs.reset();
    }

    // The sizes 1, 192 and 65536 are edge cases for the block padding checked at the end of
    // upload. The fault rows fix their seeds so that the same replies are dropped or corrupted on
    // every run.
    void upload_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("1 byte") << 1 << QStringList();
        QTest::newRow("192 bytes") << 192 << QStringList();
        QTest::newRow("40000 random bytes") << 40000 << QStringList();
        QTest::newRow("65536 bytes") << 65536 << QStringList();
        QTest::newRow("40000 bytes, drops and bad CRCs")
            << 40000
            << QStringList {QStringLiteral("--drop"), QStringLiteral("0.05"), QStringLiteral("--bad-crc"),
                   QStringLiteral("0.05"), QStringLiteral("--seed"), QStringLiteral("11")};
        QTest::newRow("65536 bytes, drops and bad CRCs")
            << 65536
            << QStringList {QStringLiteral("--drop"), QStringLiteral("0.04"), QStringLiteral("--bad-crc"),
                   QStringLiteral("0.04"), QStringLiteral("--seed"), QStringLiteral("5")};
    }
    void upload()
    {
        QFETCH(int, length);
        QFETCH(QStringList, faults);
        QByteArray image(length, Qt::Uninitialized);
        // The seed depends only on the length, so each row uploads the same bytes on every run.
        QRandomGenerator random(static_cast<quint32>(length) * 7919u);
        for (int i = 0; i < length; ++i)
            image[i] = static_cast<char>(random.bounded(256));
        const QString file = WriteImage(image);
        QVERIFY(!file.isEmpty());

        const QString pty = StartSimulator(faults);
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));
        // The returned window is shown not connected; connecting is done by the click on the line
        // below.
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        Click(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        QVERIFY(form->ComPort()->Active());

        bool completed = false;
        QString failure;
        const bool handedOver = HandOver(*form, [&](TForm_Programmer& window) {
            TProgrammerLink& link = window.Link();
            // Ticks shortened: this is about the bytes, not the pace.
            link.SetTickOverride(40, 80);
            // After the handover the main window is hidden, the firmware window's CheckBox1 is
            // ticked and the main window's port is closed.
            if (!form->isHidden() || !window.CheckBox1->isChecked() || form->ComPort()->Active())
                failure = QStringLiteral("the link was not handed over");
            // The file name is queued before the click so the file dialog that the button opens
            // gets it as its answer.
            FDialogs->FileNames.push_back(file);
            Click(window.Button_OpenFile);
            if (FirmwareImage().Length() != length)
                failure = QStringLiteral("image not loaded");
            (void)QTest::qWaitFor([&] { return link.View().StatusText == QStringLiteral("Communication OK"); }, 20000);
            // Agrees to the confirmation asked before erasing and programming; the question text
            // lands in FDialogs->Asked, which the failure message below prints.
            FDialogs->Answers.push_back(true);
            Click(window.Button_DelProgMem);
            if (!link.RunActive())
                failure = QStringLiteral("no run: ") + FDialogs->Asked.join(QLatin1Char('|'));
            // Up to 240 s, enough for 65536 bytes with retries after dropped and corrupted
            // replies.
            completed = QTest::qWaitFor([&] { return !link.RunActive(); }, 240000);
            // Connected again to hand a live link back.
            Click(window.CheckBox1);
            Click(window.Button_Close);
        });
        QVERIFY(handedOver);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(completed);
        QVERIFY(FDialogs->Asked.contains(
            QStringLiteral("info: Memory programming done. Restart the device to complete the firmware update.\n"
                           "(The PGM switch must be in the ON position during restart.)")));
        // The firmware window object outlives its closing; it is only hidden.
        QVERIFY(!form->FirmwareWindow()->isVisible());

        // The main window is back and polls again.
        QVERIFY(!form->isHidden());
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
        QVERIFY(form->ComPort()->Active());
        QVERIFY(Child<QAction>(form, "SWUpgrade1")->isEnabled());
        // Clearing the label first makes the compare below prove a fresh poll after the handback,
        // not text left from before.
        Child<QLabel>(form, "Label_SWVer")->clear();
        QTRY_COMPARE_WITH_TIMEOUT(
            Child<QLabel>(form, "Label_SWVer")->text(), QStringLiteral("Gateway FW version: V1.09"), 20000);
        // Disconnects before the simulator is stopped, so the main link does not see the port
        // vanish while it is still polling.
        Child<QAction>(form, "Disconnect1")->trigger();

        // The gateway stored the file, followed only by the erased-flash padding of its
        // last block (which the 16-bit offset range cuts off at 64 KiB).
        const QByteArray stored = StopSimulator();
        // Whole blocks of 192 are stored, with one more block than length / 192. For example,
        // 40000 gives 208 + 1 = 209 blocks, which is 40128 bytes. 192 gives 384 bytes, and 1 gives
        // 192. For 65536 the formula gives 65664, which qMin caps at 65536.
        QCOMPARE(stored.size(), qMin(65536, (length / 192 + 1) * 192));
        QVERIFY2(stored.left(length) == image, "the stored image differs from the file");
        QCOMPARE(stored.mid(length), QByteArray(stored.size() - length, '\xFF'));
        if (!faults.isEmpty()) {
            // The faults did happen, and the run rode them out.
            const QRegularExpression counts(QStringLiteral("faults: (\\d+) dropped, (\\d+) bad CRC"));
            // FSimReport holds the simulator's error output captured in StopSimulator; both
            // captured counts must be above zero.
            const QRegularExpressionMatch m = counts.match(FSimReport);
            QVERIFY2(m.hasMatch(), qPrintable(FSimReport));
            QVERIFY2(m.captured(1).toInt() > 0 && m.captured(2).toInt() > 0, qPrintable(FSimReport));
        }
    }

    void closingWhileDisconnectedLeavesTheLinkClosed()
    {
        const QString pty = StartSimulator({});
        QVERIFY(!pty.isEmpty());
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        Click(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        // Unticking CheckBox1 disconnects the firmware window's link before closing. The checks
        // below then expect the main window disconnected too, with Connect enabled and Disconnect
        // disabled.
        const bool handedOver = HandOver(*form, [&](TForm_Programmer& window) {
            (void)QTest::qWaitFor([&] { return !window.Lb_FWVer->text().isEmpty(); }, 20000);
            Click(window.CheckBox1);
            Click(window.Button_Close);
        });
        QVERIFY(handedOver);
        QVERIFY(!Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
        QVERIFY(!form->ComPort()->Active());
        QVERIFY(Child<QAction>(form, "Connect1")->isEnabled());
        QVERIFY(!Child<QAction>(form, "Disconnect1")->isEnabled());
        QCOMPARE(form->FirmwareWindow()->Lb_FWVer->text(), QStringLiteral("Gateway FW version: V1.09"));
    }

    void refusedWithoutALink()
    {
        // The port is a path that does not exist, and SWUpgrade1 is triggered without connecting.
        // So the action must report the inactive port and never create a firmware window.
        const auto form = OpenWindowOnPort(FDir.filePath(QStringLiteral("no-such-port")), 100);
        QVERIFY(form);
        Child<QAction>(form, "SWUpgrade1")->trigger();
        QVERIFY(FDialogs->Asked.contains(QStringLiteral("info: Communication port is inactive.")));
        QVERIFY(Child<QAction>(form, "SWUpgrade1")->isEnabled());
        QVERIFY(!form->FirmwareWindow());
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2EFirmware)
#include "tst_e2e_firmware.moc"
