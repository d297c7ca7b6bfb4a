// The real main window against the gateway simulator over a pseudo-terminal, chosen
// with --port as a user would: values arrive in the boxes, line faults show in the
// captions, a refused setting and a vanished gateway are reported.

#include "Child.h"
#include "ProgramWindow.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "comm/widgets/FramePocitadlo.h"
#include "platform/AfComPort.h"
#include "platform/widgets/AfPortComboBox.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/FrameSensorNewBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

namespace {
// Line 1: a DS18B20 in channel 0, a DS28E17 in channel 3 and a new DS18B20 in no channel;
// line 2: a DS18B20 in channel 25.
QByteArray Scenario(const char* line2Fault)
{
    return QByteArray(R"({
  "seed": 3, "firmwareVersion": 109, "hardwareVersion": 5,
  "lines": [
    { "devices": [ { "rom": "28FF0A1B2C3D0001", "channel": 0, "temperature": 21.5 },
                   { "rom": "1900000C4F7E0002", "channel": 3, "temperature": 19.0, "humidity": 55.0 },
                   { "rom": "28FF0A1B2C3D0004", "temperature": 20.0 } ] },
    { "fault": ")")
        + line2Fault + R"(",
      "devices": [ { "rom": "28FF0A1B2C3D0003", "channel": 25, "temperature": -12.5 } ] }
  ]
})";
}

} // namespace

class TestE2EPty : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // The simulator of the current test. cleanup resets it, and the next StartSimulator replaces
    // it, so each test gets its own pseudo-terminal.
    std::unique_ptr<TSimProcess> FSim;
    // Records what the window asks: Asked holds each dialog as "kind: text" and Inputs queues
    // answers for input prompts. A fresh one per test lets tests compare the whole Asked list.
    std::unique_ptr<TRecordingDialogs> FDialogs;

    // Starts the simulator on a new pseudo-terminal and returns the path it prints.
    QString StartSimulator(const char* line2Fault)
    {
        // A new simulator each call. The scenario file goes into the simulator's own directory
        // through WriteFile, which returns an empty path on failure.
        FSim = std::make_unique<TSimProcess>();
        const QString scenario = FSim->WriteFile(QStringLiteral("scenario.json"), Scenario(line2Fault));
        // Either failure returns an empty string, so the callers' isEmpty or startsWith("/dev/")
        // check stops the test. --no-drift is passed because the tests compare the scenario's
        // exact temperatures.
        if (scenario.isEmpty()
            || !FSim->Start({QStringLiteral("--pty"), QStringLiteral("--link"), FSim->FilePath(QStringLiteral("gw")),
                QStringLiteral("--scenario"), scenario, QStringLiteral("--no-drift")}))
            return {};
        // The pseudo-terminal path the simulator printed, which the window is then opened on as a
        // user's --port.
        return FSim->Path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Fails the whole run early when the binary named by LINKORA_SIM_BIN is absent, instead of
        // each test failing at Start.
        QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator");
    }

    void init()
    {
        // Each window saves its settings when it goes; every test starts from none.
        ProgramSettings().clear();
        // A new recorder, so Asked starts empty for each test.
        FDialogs = std::make_unique<TRecordingDialogs>();
    }

    void cleanup()
    {
        // The window is local to each test function and is already gone by now; only the simulator
        // and the dialog recorder outlive it.
        FSim.reset();
        FDialogs.reset();
    }

    void valuesArriveInTheBoxes()
    {
        const QString pty = StartSimulator("none");
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        // The port combo shows the chosen port before any connection is made.
        QCOMPARE(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->AfPortComboBox1->PortName(), pty);

        ClickCheckBox(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        // Connecting opens the port at once; on failure the message lists the dialogs raised,
        // which carry the reason.
        QVERIFY2(form->ComPort()->Active(), qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));

        // Versions come from the scenario: firmware 109 reads V1.09 and hardware 5 reads V0.05.
        // The 15 s timeout covers the first poll after connecting.
        QTRY_COMPARE_WITH_TIMEOUT(
            Child<QLabel>(form, "Label_SWVer")->text(), QStringLiteral("Gateway FW version: V1.09"), 15000);
        QCOMPARE(Child<QLabel>(form, "Label_HWVer")->text(), QStringLiteral("Gateway HW version: V0.05"));
        const TFrame_SensorBox* ch0 = form->Boxes().at(0);
        const TFrame_SensorBox* ch3 = form->Boxes().at(3);
        const TFrame_SensorBox* ch25 = form->Boxes().at(25);
        QTRY_COMPARE_WITH_TIMEOUT(ch0->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0001"), 15000);
        // Values are formatted with the default locale and one decimal, e.g. 21.5 becomes "21.5
        // °C" in the C locale.
        QCOMPARE(ch0->Label_Value1->text(), QStringLiteral("%1 °C").arg(QLocale().toString(21.5, 'f', 1)));
        QCOMPARE(ch0->Label_Error->text(), QStringLiteral("OK"));
        QCOMPARE(ch3->Label_ROMCode->text(), QStringLiteral("1900000C4F7E0002"));
        // The DS28E17's humidity 55.0 appears in the box's second value as "55.0 %".
        QCOMPARE(ch3->Label_Value2->text(), QStringLiteral("%1 %").arg(QLocale().toString(55.0, 'f', 1)));
        QTRY_COMPARE_WITH_TIMEOUT(ch25->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0003"), 15000);
        QCOMPARE(ch25->Label_Value1->text(), QStringLiteral("%1 °C").arg(QLocale().toString(-12.5, 'f', 1)));
        // No device is assigned to channel 10, so its box stays empty; the channel-less DS18B20
        // appears in no box either.
        QCOMPARE(form->Boxes().at(10)->Label_ROMCode->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(
            Child<TFrame_LineTab>(form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1 - OK"), 15000);
        QCOMPARE(Child<TFrame_LineTab>(form, "Frame_LineTab2")->Label_Caption->text(), QStringLiteral("LINE 2 - OK"));
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Frame_Pocitadlo1->Label_Rx->text()
            != QStringLiteral("Rx = 0"));
        // Only the prefix is checked; the error count itself is not fixed by the scenario.
        QCOMPARE(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Frame_Pocitadlo1->Label_Error->text().left(6),
            QStringLiteral("Err = "));
        // A healthy session raises no dialog at all.
        QVERIFY(FDialogs->Asked.isEmpty());

        Child<QAction>(form, "Disconnect1")->trigger();
        // Disconnect closes the port at once, without waiting for a poll.
        QVERIFY(!form->ComPort()->Active());
    }

    // The new device found with "Find New All", saved into channel 7 with the row's
    // "Save", and freed again with the box's delete button.
    void foundDeviceSavedAndDeleted()
    {
        const QString pty = StartSimulator("none");
        QVERIFY(!pty.isEmpty());
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        ClickCheckBox(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(form, "Label_SWVer")->text().isEmpty(), 15000);

        QTest::mouseClick(Child<TFrame_LineTab>(form, "Frame_LineTab1")->SpeedButton_AddNew, Qt::LeftButton);
        // Find New All lists devices without a channel in FoundRows. Only 28FF0A1B2C3D0004
        // qualifies, so row 1 is expected to stay empty.
        QTest::mouseClick(Child<TFrame_FindNewTab>(form, "Frame_FindNewTab1")->Button_FindNewAll, Qt::LeftButton);
        const TFrame_SensorNewBox* row = form->FoundRows().at(0);
        QTRY_COMPARE_WITH_TIMEOUT(row->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0004"), 15000);
        QCOMPARE(form->FoundRows().at(1)->Label_ROMCode->text(), QString());

        // The save asks for a target channel; the queued "7" answers it, and the prompt text is
        // checked in Asked below.
        FDialogs->Inputs.push_back(QStringLiteral("7"));
        QTest::mouseClick(row->SpeedButton_Save, Qt::LeftButton);
        TFrame_SensorBox* ch7 = form->Boxes().at(7);
        QTRY_COMPARE_WITH_TIMEOUT(ch7->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0004"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(ch7->Label_Error->text(), QStringLiteral("OK"), 15000);

        QTest::mouseClick(ch7->SpeedButton_Delete, Qt::LeftButton);
        // The delete frees the channel, and the box empties once the window reads the freed
        // channel back.
        QTRY_COMPARE_WITH_TIMEOUT(ch7->Label_ROMCode->text(), QString(), 15000);
        QCOMPARE(FDialogs->Asked,
            QStringList {
                QStringLiteral("input: Save device with index: 0 / Enter target position (channel number 0-19): ")});
        Child<QAction>(form, "Disconnect1")->trigger();
    }

    void shortCircuitOnLine2ShowsInItsCaption()
    {
        const QString pty = StartSimulator("short circuit");
        QVERIFY(!pty.isEmpty());
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        // The window must be exposed so that grab() below paints real pixels.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        ClickCheckBox(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        QTRY_COMPARE_WITH_TIMEOUT(Child<TFrame_LineTab>(form, "Frame_LineTab2")->Label_Caption->text(),
            QStringLiteral("LINE 2 - Short circuit"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            Child<TFrame_LineTab>(form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1 - OK"), 15000);
        // Red marks the faulted line and blue the healthy one.
        QCOMPARE(Child<TFrame_LineTab>(form, "Frame_LineTab2")->Colour(), QColor(210, 0, 0));
        QCOMPARE(Child<TFrame_LineTab>(form, "Frame_LineTab1")->Colour(), QColor(0, 102, 204));
        // What is painted, not only what is set: the caption's band of the frame.
        const QImage line2 = Child<TFrame_LineTab>(form, "Frame_LineTab2")->grab().toImage();
        // The point (300, 15) lies in the caption band, which assumes the tab is at least 301
        // pixels wide.
        QCOMPARE(line2.pixelColor(300, 15), QColor(210, 0, 0));
        QCOMPARE(form->Boxes().at(25)->Label_Error->text(), QStringLiteral("Short circuit"));
    }

    void pseudoTerminalRefusingParityIsReported()
    {
        const QString pty = StartSimulator("none");
        QVERIFY(!pty.isEmpty());
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        QComboBox* parity = Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->Cb_Parity;
        // End selects the last parity entry, EVEN, which the pseudo-terminal refuses when the port
        // is configured.
        QTest::keyClick(parity, Qt::Key_End);
        QCOMPARE(parity->currentText(), QStringLiteral("EVEN"));
        ClickCheckBox(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        // The refused setting leaves the frame disconnected and the port inactive, with exactly
        // one error dialog.
        QVERIFY(!Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
        QVERIFY(!form->ComPort()->Active());
        QCOMPARE(FDialogs->Asked,
            QStringList {QStringLiteral("error: Error setting parameters from DCB. %1 probably does not suport the "
                                        "selected baudrate.")
                             .arg(pty)});
    }

    void vanishedGatewayDisconnectsWithAMessage()
    {
        const QString pty = StartSimulator("none");
        QVERIFY(!pty.isEmpty());
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        ClickCheckBox(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect);
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(form, "Label_SWVer")->text().isEmpty(), 15000);

        // Killing the simulator removes the pseudo-terminal while the window is connected.
        QVERIFY(FSim->Kill());
        // The window notices the lost port on its own and disconnects within the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected(), 15000);
        QVERIFY(!form->ComPort()->Active());
        // Exactly one message is shown, even though polls may fail several times before the
        // disconnect.
        QCOMPARE(FDialogs->Asked.size(), 1);
        // The cause as the line shows it, not a leftover errno text.
        QCOMPARE(FDialogs->Asked.first(),
            QStringLiteral("error: The communication port %1 is no longer available (the device was removed). "
                           "Connect again when the device is back.")
                .arg(pty));
        // Connect is enabled again, so the user can reconnect when the device returns.
        QVERIFY(Child<QAction>(form, "Connect1")->isEnabled());
    }
};

// The tests create, show and grab widgets, which needs a QApplication rather than a core
// application.
LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2EPty)
#include "tst_e2e_pty.moc"
