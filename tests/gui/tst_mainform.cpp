// The main window: its fixed layout, menu and status bar, the block dispatch into
// channel boxes, line states, version labels and found-device rows, and its placement.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "app/widgets/FrameLogo.h"
#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/VirtualLink.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/LinkoraApplication.h"
#include "sim/DemoGateway.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/FrameSensorNewBox.h"
#include "ui/widgets/MainForm.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {
// Same meaning as in the line tab tests: HotLight for a line name or OK state, DarkRed for a line
// fault.
const QColor HotLight(0, 102, 204);
const QColor DarkRed(210, 0, 0);

// A channel block whose channel k carries a DS18B20 with a value and the given error code.
void ChannelBlock(TRegisterBlock& words, uint16_t start, const QVector<uint8_t>& errorCodes)
{
    // The block holds ten channels of ten words each, so words must have room for at least 100.
    // Words 0 to 3 are the ROM code 2800, start + k, 0000, 00AA. Word 4 is the first value 200 +
    // k, words 5 to 8 are zero, and word 9 carries the error code. For example, start 100 with k =
    // 3 gives ROM 2800 0067 0000 00AA and the value 203.
    for (int k = 0; k < 10; ++k) {
        uint16_t* r = words.data() + 10 * k;
        r[0] = 0x2800;
        r[1] = static_cast<uint16_t>(start + k);
        r[2] = 0x0000;
        r[3] = 0x00AA;
        r[4] = static_cast<uint16_t>(200 + k);
        r[5] = r[6] = r[7] = r[8] = 0;
        // The error code sits in the low byte, with 0xAB in the high byte. A channel past the end
        // of errorCodes gets code 0. The tests expect ErrorCode 0 for 0xAB00, so the form reads
        // only the low byte.
        r[9] = static_cast<uint16_t>(0xAB00 | (k < errorCodes.size() ? errorCodes[k] : 0));
    }
}

// Codes returns ten zeros with the listed channels overridden, so {{4, 2}} puts a short circuit on
// channel index 4. Each k must lie in 0 to 9, because operator[] does not check bounds.
QVector<uint8_t> Codes(std::initializer_list<std::pair<int, uint8_t>> set)
{
    QVector<uint8_t> codes(10, 0);
    for (const auto& [k, code] : set)
        codes[k] = code;
    return codes;
}
} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;

private slots:
    // Qt Test calls init and cleanup around each test function and each data row, so every test
    // gets a new TRecordingDialogs. The exit test relies on its Asked list holding nothing from
    // earlier tests.
    void init() { FDialogs = std::make_unique<TRecordingDialogs>(); }
    void cleanup() { FDialogs.reset(); }

    void layoutFollowsTheTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        // Rects are in Client coordinates. The main table starts at x 180 and spans 1030 px, line
        // tab 1 fills its left 512 px, and line tab 2 starts at 698 = 180 + 512 + 6.
        QTest::newRow("Panel1") << "Panel1" << QRect(8, 2, 154, 28);
        QTest::newRow("Frame_Komunikace1") << "Frame_Komunikace1" << QRect(8, 30, 154, 234);
        QTest::newRow("Pan_GWYSettingsHead") << "Pan_GWYSettingsHead" << QRect(8, 264, 154, 28);
        QTest::newRow("Pan_GWYSettings") << "Pan_GWYSettings" << QRect(8, 292, 154, 37);
        QTest::newRow("Frame_Logo1") << "Frame_Logo1" << QRect(0, 594, 180, 66);
        QTest::newRow("Panel_MainTable") << "Panel_MainTable" << QRect(180, 0, 1030, 662);
        QTest::newRow("Frame_LineTab1") << "Frame_LineTab1" << QRect(180, 0, 512, 662);
        QTest::newRow("Frame_LineTab2") << "Frame_LineTab2" << QRect(698, 0, 512, 662);
    }

    void layoutFollowsTheTable()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        TMainForm form;
        // Widgets are found by object name anywhere under Client. mapTo turns each widget's origin
        // into Client coordinates, so nesting inside Panel_MainTable or other panels does not
        // change the expected rect.
        auto* w = Child<QWidget>(&form, "Client")->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(QRect(w->mapTo(Child<QWidget>(&form, "Client"), QPoint(0, 0)), w->size()), geometry);
        // isHidden is checked rather than isVisible because the form is never shown in this test.
        QVERIFY(!w->isHidden());
    }

    void windowFrameCaptionsAndColours()
    {
        // The title set here is replaced by the form's constructor, as the next two comparisons
        // show.
        TLinkoraApplication::SetTitle(QStringLiteral("LINKORA-MOD Tool"));
        TMainForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("LINKORA Tool V1.09.3"));
        // The caption of every message box from here on.
        QCOMPARE(TLinkoraApplication::Title(), QStringLiteral("LINKORA Tool V1.09.3"));
        // The client area has a fixed size of 1211 x 662. The status bar is 19 px high with two
        // panels, 1000 px and 200 px wide.
        QCOMPARE(Child<QWidget>(&form, "Client")->size(), QSize(1211, 662));
        QCOMPARE(form.statusBar()->height(), 19);
        QCOMPARE(Child<QLabel>(&form, "StatusBarPanel0")->width(), 1000);
        QCOMPARE(Child<QLabel>(&form, "StatusBarPanel1")->width(), 200);

        QCOMPARE(Child<QLabel>(&form, "Client/Panel1/Label1")->text(), QStringLiteral("Communication"));
        QCOMPARE(
            Child<QLabel>(&form, "Client/Pan_GWYSettingsHead/Label_Caption")->text(), QStringLiteral("Port settings"));
        // Both heading panels fill their background with HotLight, and their captions are bold and
        // white.
        for (QWidget* heading :
            {Child<QWidget>(&form, "Client/Panel1"), Child<QWidget>(&form, "Pan_GWYSettingsHead")}) {
            QCOMPARE(heading->palette().color(QPalette::Window), HotLight);
            QVERIFY(heading->autoFillBackground());
        }
        for (QLabel* label : {Child<QLabel>(&form, "Client/Panel1/Label1"),
                 Child<QLabel>(&form, "Client/Pan_GWYSettingsHead/Label_Caption")}) {
            QVERIFY(label->font().bold());
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
        // The Edit button has no "|" in its hint, so tooltip and status tip hold the same text.
        QCOMPARE(Child<QToolButton>(&form, "SpdBtn_GWYSettings")->text(), QStringLiteral("Edit"));
        QCOMPARE(Child<QToolButton>(&form, "SpdBtn_GWYSettings")->toolTip(),
            QStringLiteral("RS485 and RS232 configuration"));
        QCOMPARE(Child<QToolButton>(&form, "SpdBtn_GWYSettings")->statusTip(),
            QStringLiteral("RS485 and RS232 configuration"));

        QCOMPARE(Child<QLabel>(&form, "Label_SWVer")->pos(), QPoint(8, 560));
        QCOMPARE(Child<QLabel>(&form, "Label_HWVer")->pos(), QPoint(8, 575));
        QVERIFY(Child<QLabel>(&form, "Label_SWVer")->font().bold());
        QCOMPARE(Child<QLabel>(&form, "Label_SWVer")->text(), QString());
        QCOMPARE(Child<QLabel>(&form, "Label_HWVer")->text(), QString());

        // The logo frame has a white background. Its image list holds one 137 x 59 pixmap, whose
        // top-left pixel is (212, 208, 200), and the logo label shows a non-null pixmap.
        QCOMPARE(Child<TFrame_Logo>(&form, "Frame_Logo1")->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(Child<TFrame_Logo>(&form, "Frame_Logo1")->ImageList_Logo.size(), 1);
        QCOMPARE(Child<TFrame_Logo>(&form, "Frame_Logo1")->ImageList_Logo.first().size(), QSize(137, 59));
        QCOMPARE(Child<TFrame_Logo>(&form, "Frame_Logo1")->ImageList_Logo.first().toImage().pixelColor(0, 0),
            QColor(212, 208, 200));
        QVERIFY(!Child<TFrame_Logo>(&form, "Frame_Logo1")->Image_LOGO->pixmap().isNull());

        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1"));
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab2")->Label_Caption->text(), QStringLiteral("LINE 2"));
        QCOMPARE(form.Boxes().size(), 40);
        for (int n = 1; n <= 40; ++n)
            QCOMPARE(form.Boxes().at(n - 1)->Number(), n);
    }

    void menuAsTheProgramHasIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        // Shortcuts are compared as QKeySequence::toString text, and an empty string means no
        // shortcut. Disconnect and both logging items start disabled, and the gateway manual item
        // starts hidden.
        QTest::newRow("Open") << "Import1"
                              << "Open"
                              << "Ctrl+O" << true << true;
        QTest::newRow("Save to File") << "Export1"
                                      << "Save to File"
                                      << "Ctrl+S" << true << true;
        QTest::newRow("Exit") << "Exit1"
                              << "Exit"
                              << "Alt+F4" << true << true;
        QTest::newRow("Connect") << "Connect1"
                                 << "Connect"
                                 << "F3" << true << true;
        QTest::newRow("Disconnect") << "Disconnect1"
                                    << "Disconnect"
                                    << "F4" << false << true;
        // The menu text is compared verbatim, including the two spaces between its words.
        QTest::newRow("Port settings") << "Portsetti1"
                                       << "Port  settings..."
                                       << "" << true << true;
        QTest::newRow("Expert settings") << "Expertsettings1"
                                         << "Expert settings..."
                                         << "" << true << true;
        QTest::newRow("Upgrade SW") << "SWUpgrade1"
                                    << "Upgrade SW"
                                    << "F5" << true << true;
        QTest::newRow("Show") << "ShowDescriptions1"
                              << "Show"
                              << "Ctrl+D" << true << true;
        QTest::newRow("Delete") << "DeleteDescriptions1"
                                << "Delete"
                                << "" << true << true;
        QTest::newRow("Descriptions Save") << "SaveToFile1"
                                           << "Save to File"
                                           << "" << true << true;
        QTest::newRow("Load from File") << "LoadfomFile1"
                                        << "Load from File"
                                        << "" << true << true;
        QTest::newRow("Start Logging") << "Startlogging1"
                                       << "Start Logging"
                                       << "" << false << true;
        QTest::newRow("Stop Logging") << "StopLogging1"
                                      << "Stop Logging"
                                      << "" << false << true;
        QTest::newRow("Recorder Options") << "RecordOptions1"
                                          << "Recorder Options"
                                          << "" << true << true;
        QTest::newRow("manual") << "ApplicationManual1"
                                << "LINKORA Tool User Manual"
                                << "F1" << true << true;
        // Qt disables a hidden item, so that its shortcut cannot fire either.
        QTest::newRow("gateway manual") << "GatewayManual1"
                                        << "Gateway 1-Wire/Modbus User Manual"
                                        << "" << false << false;
        QTest::newRow("About...") << "About2"
                                  << "About..."
                                  << "" << true << true;
        QTest::newRow("About") << "About1"
                               << "About"
                               << "" << true << true;
    }

    void menuAsTheProgramHasIt()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        TMainForm form;
        auto* action = form.findChild<QAction*>(name);
        QVERIFY2(action, qPrintable(name));
        QCOMPARE(action->text(), text);
        // toString uses the portable format, for example "Ctrl+O", and returns an empty string
        // when no shortcut is set.
        QCOMPARE(action->shortcut().toString(), shortcut);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isVisible(), visible);
    }

    void menuOrderAndHints()
    {
        TMainForm form;
        QStringList top;
        // The menu bar's actions are its top-level menus in order. "Upgrade SW", "Recorder" and
        // "About" are menus in their own right, with items beneath them.
        for (QAction* a : form.menuBar()->actions())
            top << a->text();
        QCOMPARE(top,
            QStringList({"File", "Communication", "Settings", "Upgrade SW", "Descriptions", "Recorder", "View", "Help",
                "About"}));
        QVERIFY(Child<QMenu>(&form, "Settings1")->menuAction()->isVisible());
        // Show descriptions is a checkable item that starts unchecked, matching the tabs showing
        // ROM codes.
        QVERIFY(Child<QAction>(&form, "ShowDescriptions1")->isCheckable());
        QVERIFY(!Child<QAction>(&form, "ShowDescriptions1")->isChecked());
        QCOMPARE(Child<QMenu>(&form, "UpgradeSW1")->actions().first()->text(), QStringLiteral("Upgrade SW"));
        QCOMPARE(Child<QMenu>(&form, "Recorder1")->actions().first()->text(), QStringLiteral("Start Logging"));

        // A menu item's hint is split into a short tooltip part and a long status tip part.
        QCOMPARE(Child<QAction>(&form, "Import1")->toolTip(), QStringLiteral("Import ROM codes from file"));
        QCOMPARE(Child<QAction>(&form, "Import1")->statusTip(),
            QStringLiteral("If a gateway connected, ROM codes from that file will be written to the gateway."));
        QCOMPARE(Child<QAction>(&form, "Export1")->statusTip(),
            QStringLiteral("Used to back up the gateway configurations."));
        QCOMPARE(Child<QAction>(&form, "SWUpgrade1")->statusTip(),
            QStringLiteral("If connected, the firmware update window is open."));
    }

    void statusBarShowsTheLongHint()
    {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // A menu item's long part, as the menu bar passes it on while the pointer rests on the item.
        Child<QAction>(&form, "SWUpgrade1")->showStatusText(form.menuBar());
        QCOMPARE(Child<QLabel>(&form, "StatusBarPanel0")->text(),
            QStringLiteral("If connected, the firmware update window is open."));

        // A channel's error label: entering it puts its long hint into the first panel.
        TRegisterBlock words;
        // Channel index 4 of block 0 is box number 5, and it is given error code 2. Its error
        // label then carries a hint whose long part names the short circuit.
        ChannelBlock(words, 0, Codes({{4, 2}}));
        form.ShowRegisterBlock(0, words);
        QLabel* error = form.Boxes().at(4)->Label_Error;
        // Local, scene and global positions are all (5, 5). Sending the event directly triggers
        // the hint handling without moving the real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(error, &enter);
        QCOMPARE(Child<QLabel>(&form, "StatusBarPanel0")->text(), QStringLiteral("Error code: Short circuit"));

        // A hint without "|" serves as both parts.
        QEnterEvent enterEdit(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(Child<QToolButton>(&form, "SpdBtn_GWYSettings"), &enterEdit);
        QCOMPARE(Child<QLabel>(&form, "StatusBarPanel0")->text(), QStringLiteral("RS485 and RS232 configuration"));
        // The second panel is cleared when a hint is shown in the first.
        QCOMPARE(Child<QLabel>(&form, "StatusBarPanel1")->text(), QString());
    }

    void channelBlockUpdatesItsTenBoxesAndBothLines()
    {
        TMainForm form;
        TRegisterBlock words;
        // Start 100 selects channels 11 to 20. Block start s fills channels s / 10 + 1 to s / 10 +
        // 10, that is box indexes s / 10 to s / 10 + 9.
        ChannelBlock(words, 100, Codes({}));
        form.ShowRegisterBlock(100, words);
        for (int n = 1; n <= 40; ++n) {
            const TFrame_SensorBox* box = form.Boxes().at(n - 1);
            if (n >= 11 && n <= 20) {
                QCOMPARE(int(box->Record().Number), n);
                // For box n the second ROM word is 100 + n - 11. Box 15 gets 104 = 0x0068, so its
                // text is "28000068000000AA".
                QCOMPARE(box->ROMCodeText(),
                    QStringLiteral("2800") + QStringLiteral("%1").arg(100 + n - 11, 4, 16, QChar('0')).toUpper()
                        + QStringLiteral("000000AA"));
                QCOMPARE(box->Record().Values[0], uint16_t(200 + n - 11));
                // The first value is shown in tenths of a degree with one decimal in the current
                // locale. Box 15's 204 becomes 20.4 °C.
                QCOMPARE(box->Label_Value1->text(),
                    QStringLiteral("%1 °C").arg(QLocale().toString(20.0 + (n - 11) / 10.0, 'f', 1)));
                QCOMPARE(int(box->Record().ErrorCode), 0);
                // A box with a record and error code 0 turns light green, (215, 255, 215).
                QCOMPARE(box->Colour(), QColor(215, 255, 215));
            } else {
                // Boxes outside the block keep an empty record with Number 0 and an empty ROM
                // label.
                QCOMPARE(int(box->Record().Number), 0);
                QCOMPARE(box->Label_ROMCode->text(), QString());
            }
        }
        // Both line captions were recomputed, though the block belongs to line 1.
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1 - OK"));
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab2")->Label_Caption->text(), QStringLiteral("LINE 2 - OK"));
    }

    void lineStateIsTheLastFaultInTheLine_data()
    {
        QTest::addColumn<QVector<uint8_t>>("block0");
        QTest::addColumn<QVector<uint8_t>>("block100");
        QTest::addColumn<QVector<uint8_t>>("block200");
        QTest::addColumn<QVector<uint8_t>>("block300");
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        QTest::newRow("box 5 short circuit, box 17 line in high")
            << Codes({{4, 2}}) << Codes({{6, 1}}) << Codes({}) << Codes({}) << "LINE 1 - Line in high"
            << "LINE 2 - OK";
        QTest::newRow("box 17 line in high, box 20 short circuit")
            << Codes({}) << Codes({{6, 1}, {9, 2}}) << Codes({}) << Codes({}) << "LINE 1 - Short circuit"
            << "LINE 2 - OK";
        // Codes 3, 4, 5, 7, 254 and 255 leave both lines at OK, so only codes 1 and 2 count as
        // line faults.
        QTest::newRow("other error codes are no line fault")
            << Codes({{0, 3}, {1, 4}, {2, 5}, {3, 254}, {4, 255}}) << Codes({}) << Codes({{0, 3}}) << Codes({{9, 7}})
            << "LINE 1 - OK"
            << "LINE 2 - OK";
        QTest::newRow("line 2 short circuit in box 40")
            << Codes({}) << Codes({}) << Codes({}) << Codes({{9, 2}}) << "LINE 1 - OK"
            << "LINE 2 - Short circuit";
    }

    void lineStateIsTheLastFaultInTheLine()
    {
        QFETCH(QVector<uint8_t>, block0);
        QFETCH(QVector<uint8_t>, block100);
        QFETCH(QVector<uint8_t>, block200);
        QFETCH(QVector<uint8_t>, block300);
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        TMainForm form;
        const std::pair<uint16_t, QVector<uint8_t>> blocks[]
            = {{0, block0}, {100, block100}, {200, block200}, {300, block300}};
        // Blocks are applied in ascending address order, so within each line the higher channels
        // are processed last.
        for (const auto& [start, codes] : blocks) {
            TRegisterBlock words;
            ChannelBlock(words, start, codes);
            form.ShowRegisterBlock(start, words);
        }
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), line1);
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab2")->Label_Caption->text(), line2);
        // The colour follows the caption: HotLight for an OK state and DarkRed for any fault
        // shown.
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Colour(),
            line1.endsWith(QLatin1String("OK")) ? HotLight : DarkRed);
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab2")->Colour(),
            line2.endsWith(QLatin1String("OK")) ? HotLight : DarkRed);
    }

    void serviceBlockShowsTheVersions_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("hardware");
        QTest::addColumn<QString>("fwText");
        QTest::addColumn<QString>("hwText");
        // A version word v is shown as V(v / 100).(v % 100 in two digits). So 109 gives V1.09, 5
        // gives V0.05, 100 gives V1.00 and 65535 gives V655.35.
        QTest::newRow("109 and 5") << 109 << 5 << "Gateway FW version: V1.09"
                                   << "Gateway HW version: V0.05";
        QTest::newRow("110 and 100") << 110 << 100 << "Gateway FW version: V1.10"
                                     << "Gateway HW version: V1.00";
        QTest::newRow("65535 and 0") << 65535 << 0 << "Gateway FW version: V655.35"
                                     << "Gateway HW version: V0.00";
    }

    void serviceBlockShowsTheVersions()
    {
        QFETCH(int, firmware);
        QFETCH(int, hardware);
        QFETCH(QString, fwText);
        QFETCH(QString, hwText);
        TMainForm form;
        // The service block starts zeroed, so every register the test does not set reads 0.
        TRegisterBlock words = {};
        words[0] = static_cast<uint16_t>(firmware);
        words[9] = static_cast<uint16_t>(hardware);
        words[10] = 0x05FF;
        words[11] = 0xFFFF;
        words[12] = 0x2811;
        words[15] = 0x0042;
        words[20] = 0x0F21;
        words[21] = 0xEEE1;
        words[25] = 0x1234;
        // Start address 1000 selects the service block rather than a channel block.
        form.ShowRegisterBlock(1000, words);
        QCOMPARE(Child<QLabel>(&form, "Label_SWVer")->text(), fwText);
        QCOMPARE(Child<QLabel>(&form, "Label_HWVer")->text(), hwText);
        // The search windows take their line's service registers while hidden.
        QVERIFY(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1")->isHidden());
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1")->Label_Command->text(),
            QStringLiteral("Command: 0x05FF"));
        // Status 0xFFFF is shown as OK and 0xEEE1 as "Channel number out of range", each followed
        // by the raw value in hex.
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1")->Label_Status->text(),
            QStringLiteral("Operation status: OK (0xFFFF)"));
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1")->Label_NewROMCode->text(),
            QStringLiteral("New: 2811000000000042"));
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2")->Label_Command->text(),
            QStringLiteral("Command: 0x0F21"));
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2")->Label_Status->text(),
            QStringLiteral("Operation status: Channel number out of range (0xEEE1)"));
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2")->Label_NewROMCode->text(),
            QStringLiteral("New: 0000000000001234"));
        // The service block touches no channel.
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1"));
    }

    void foundDeviceBlocksFillTheirLinesRows_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("first");
        QTest::newRow("line 1") << 1100 << 1;
        QTest::newRow("line 2") << 1200 << 21;
    }

    void foundDeviceBlocksFillTheirLinesRows()
    {
        QFETCH(int, start);
        QFETCH(int, first);
        TMainForm form;
        TRegisterBlock words;
        for (int k = 0; k < 20; ++k) {
            // Each found device takes five words: four ROM words, then its index. Twenty devices
            // use words 0 to 99, and the fourth ROM word is set to the start address so that each
            // line's codes differ.
            words[5 * k] = 0x2800;
            words[5 * k + 1] = static_cast<uint16_t>(k);
            words[5 * k + 2] = 0x0000;
            words[5 * k + 3] = static_cast<uint16_t>(start);
            words[5 * k + 4] = static_cast<uint16_t>(k + 1);
        }
        form.ShowRegisterBlock(static_cast<uint16_t>(start), words);
        // FoundRows holds forty rows numbered 1 to 40 across both lines. The other line's twenty
        // rows stay empty and show no device.
        QCOMPARE(form.FoundRows().size(), 40);
        for (int e = 1; e <= 40; ++e) {
            const TFrame_SensorNewBox* row = form.FoundRows().at(e - 1);
            QCOMPARE(row->RowNumber(), e);
            if (e >= first && e < first + 20) {
                const int k = e - first;
                QCOMPARE(row->Label_ROMCode->text(), RomCodeText(0x2800, uint16_t(k), 0, uint16_t(start)));
                // The index word k + 1 is shown as "Index: k + 1".
                QCOMPARE(row->Label_Index->text(), QStringLiteral("Index: %1").arg(k + 1));
                QVERIFY(row->ShowsDevice());
            } else {
                QCOMPARE(row->Label_ROMCode->text(), QString());
                QVERIFY(!row->ShowsDevice());
            }
        }
    }

    void boxOfChannelNumbers_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("index"); // -1: no box
        // BoxOf maps channel numbers 1 to 40 to Boxes index number - 1. Numbers 0, 41, 255 and -1
        // give nullptr.
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("21") << 21 << 20;
        QTest::newRow("40") << 40 << 39;
        QTest::newRow("41") << 41 << -1;
        QTest::newRow("255") << 255 << -1;
        QTest::newRow("-1") << -1 << -1;
    }
    void boxOfChannelNumbers()
    {
        QFETCH(int, number);
        QFETCH(int, index);
        TMainForm form;
        QCOMPARE(form.BoxOf(number), index < 0 ? nullptr : form.Boxes().at(index));
    }

    void otherStartAddressesAreIgnored()
    {
        TMainForm form;
        TRegisterBlock words;
        ChannelBlock(words, 0, Codes({{0, 2}}));
        // None of these starts is one that the other tests feed (0, 100, 200, 300, 1000, 1100,
        // 1200). The form ignores them, so no box, caption or version label changes.
        for (const uint16_t start : {uint16_t(10), uint16_t(400), uint16_t(1300), uint16_t(999)})
            form.ShowRegisterBlock(start, words);
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1"));
        QCOMPARE(Child<QLabel>(&form, "Label_SWVer")->text(), QString());
        for (const TFrame_SensorBox* box : form.Boxes())
            QCOMPARE(int(box->Record().Number), 0);
    }

    void smallScreenOpensMaximizedAndSizeable()
    {
        // The offscreen test screen is 800 x 600: too small for the window.
        TMainForm form;
        // On a screen too small for the form, OpensMaximized is true and the window offers a
        // maximize button.
        QVERIFY(form.OpensMaximized());
        QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        // Left unmaximized by the system, it still fills the work area, frame and caption included.
        const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
        // The normal geometry lies inside the work area and leaves at most 40 px of width and 60
        // px of height for frame and caption.
        QVERIFY(workArea.contains(form.normalGeometry()));
        QVERIFY(form.normalGeometry().width() >= workArea.width() - 40);
        QVERIFY(form.normalGeometry().height() >= workArea.height() - 60);
        // ShowPlaced shows the window maximized on such a screen.
        form.ShowPlaced();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.windowState() & Qt::WindowMaximized);
        // Every control stays reachable in the scrolled client area.
        QCOMPARE(Child<QWidget>(&form, "Client")->size(), QSize(1211, 662));
        // Client is no longer a direct child of the form. It sits in a container that scrolls it,
        // and keeps its fixed 1211 x 662 size.
        QVERIFY(Child<QWidget>(&form, "Client")->parentWidget() != &form);
    }

    void exitClosesTheWindowAndTheLink()
    {
        // simulators owns the demo gateway's objects until the test ends. StartDemoGateway makes
        // the virtual link "Sim M1", which TVirtualLink::Find returns.
        QObject simulators;
        StartDemoGateway(&simulators, QStringLiteral("Sim M1"));
        const auto link = TVirtualLink::Find(QStringLiteral("Sim M1"));
        QVERIFY(link);
        TMainForm form;
        // Stops the form from writing its settings when it is destroyed at the end of the test.
        form.SetSaveSettingsOnDestroy(false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The port must be added to the combo box before it can be selected. Connect then opens
        // whichever port the combo names.
        Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->AddExtraPort(QStringLiteral("Sim M1"));
        Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->SetPortName(QStringLiteral("Sim M1"));
        // Connect opens the COM port and the link's master end, and starts the communicator's
        // timer.
        Child<QAction>(&form, "Connect1")->trigger();
        QVERIFY(form.ComPort()->Active());
        QVERIFY(link->MasterOpen());
        QVERIFY(form.Communicator()->TimerEnabled());

        // Exit hides the form, closes the port and the link, and stops the timer, all without
        // asking any dialog.
        Child<QAction>(&form, "Exit1")->trigger();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.ComPort()->Active());
        QVERIFY(!link->MasterOpen());
        QVERIFY(!form.Communicator()->TimerEnabled());
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    void exitEndsTheMessageLoopWhateverElseIsOpen()
    {
        TMainForm form;
        form.show();
        // Another window of the program still open: closing the main window alone would not end the loop.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The zero-delay timer queues Exit until exec has started the loop. exec returns 0 only if
        // Exit ends the loop while the other window is still open.
        QTimer::singleShot(0, &form, [&form] { Child<QAction>(&form, "Exit1")->trigger(); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If the loop does not end, the watchdog exits it with 3 after 10 s. The comparison with 0
        // then fails instead of hanging the run.
        connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(3); });
        watchdog.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!form.isVisible());
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestMainForm)
#include "tst_mainform.moc"
