// The communication panel in the main window: connecting and disconnecting, the link
// settings and the USB rule, the counters with the USB disconnect, the port list,
// the stored settings and the application-wide error handler.

#include "Child.h"
#include "FakeSysfs.h"
#include "ProgramWindow.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "comm/widgets/FramePocitadlo.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/SerialPortList.h"
#include "platform/Settings.h"
#include "platform/VirtualLink.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/LinkoraApplication.h"
#include "sim/DemoGateway.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// These are the port names the tests pretend the system lists. init and cleanup reset them to
// three names, and tests add or remove entries to simulate devices coming and going.
QStringList gSystemPorts;

// The port source joins the system names with every registered virtual link name, so simulated
// gateways appear in the list like real ports.
QStringList TestPorts()
{
    return gSystemPorts + TVirtualLink::Names();
}

// The ports of a sysfs tree that a test made in a folder of its own.
TSerialPortList* gFakeSysfs = nullptr;

// gFakeSysfs is dereferenced without a check, so this is installed as the port source only while
// gFakeSysfs points at a live list. The scope guard in the sysfs test keeps that true.
QStringList FakeSysfsPorts()
{
    return gFakeSysfs->Ports();
}

QSettings Store()
{
    return ProgramSettings();
}

// Each key is written under the CommSetting group and synced at once, so a form created next reads
// exactly these values.
void StoreCommSettings(const QVariantMap& values)
{
    QSettings s = Store();
    s.beginGroup(QStringLiteral("CommSetting"));
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.endGroup();
    s.sync();
}

// Picks a list entry with the keyboard, as a user does; every step runs the list's handler.
void Choose(QComboBox* box, int target)
{
    // With nothing selected, Home first selects index 0, so the Down and Up presses count from a
    // known position.
    if (box->currentIndex() < 0)
        QTest::keyClick(box, Qt::Key_Home);
    // The guard of 300 presses bounds the loops. It is enough for the longest list, which has 247
    // addresses. The final QCOMPARE reports a target that could not be reached.
    for (int guard = 0; guard < 300 && box->currentIndex() < target; ++guard)
        QTest::keyClick(box, Qt::Key_Down);
    for (int guard = 0; guard < 300 && box->currentIndex() > target; ++guard)
        QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->currentIndex(), target);
}

struct TPanelPositions
{
    int Baud, Addr, Parity, Stop;
};

// Reads the current index of the four setting lists in one value, so tests compare whole panel
// states.
TPanelPositions Positions(const TFrame_Komunikace* f)
{
    return {f->ComboBox_BaudRate->currentIndex(), f->ComboBox_Addr->currentIndex(), f->Cb_Parity->currentIndex(),
        f->Cb_Stopbit->currentIndex()};
}
} // namespace

class TestKomunikace : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;
    // Demo gateways are created with this object as their parent. Resetting it in cleanup destroys
    // them, and with them the links they answer on.
    std::unique_ptr<QObject> FSimulators;

    // A simulated gateway answering at once on a virtual link of that name.
    void StartGateway(const QString& name)
    {
        // Setting wireTime to false makes the simulated gateway answer at once, so polling tests
        // do not wait on simulated transmission times.
        QObject* sim = StartDemoGateway(FSimulators.get(), name);
        sim->setProperty("wireTime", false);
    }

    // A link on which nothing answers.
    static std::shared_ptr<TVirtualLink> SilentLink(const QString& name)
    {
        // Registering a link with no gateway behind it gives a port that opens but never answers.
        // The caller keeps the returned pointer and unregisters the name at the end.
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(name, link);
        return link;
    }

    static void SelectPort(TMainForm& form, const QString& name)
    {
        // The list is refreshed first, so a link registered just before is listed when SetPortName
        // looks for it. The comparison then proves the name was taken.
        Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->RefreshPorts();
        Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->SetPortName(name);
        QCOMPARE(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->PortName(), name);
    }

    static void ShowForm(TMainForm& form)
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    // The window on screen, and with it the system's ports listed.
    static void ShowListed(TMainForm& form)
    {
        ShowForm(form);
        // Ports are listed only after the window is exposed, and possibly later, so QTRY waits for
        // the list to be filled.
        QTRY_VERIFY(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->PortsListed());
    }

private slots:
    void initTestCase()
    {
        gSystemPorts = {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("COM5")};
        // The port source is global for the process, so it is set once. Only the sysfs test swaps
        // it for a while.
        TAfPortComboBox::SetPortSource(&TestPorts);
    }

    void init()
    {
        // Stored settings are cleared before every test, so a form constructed next starts from
        // the built-in defaults unless the test stores values.
        Store().clear();
        Store().sync();
        FDialogs = std::make_unique<TRecordingDialogs>();
        FSimulators = std::make_unique<QObject>();
    }

    void cleanup()
    {
        FSimulators.reset();
        FDialogs.reset();
        // The system port list is restored after tests that added or removed names.
        gSystemPorts = {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("COM5")};
    }

    void panelStartsDisconnectedWithDefaults()
    {
        TMainForm form;
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        QCOMPARE(f->size(), QSize(154, 234));
        // There are 16 baud rates, from 1.2 to 230.4 kBd, and the default is index 5, which is 9.6
        // kBd. The address list holds 247 entries, so position 0 is address 1.
        QCOMPARE(f->ComboBox_BaudRate->count(), 16);
        QCOMPARE(f->ComboBox_BaudRate->itemText(0), QStringLiteral("1.2 kBd"));
        QCOMPARE(f->ComboBox_BaudRate->itemText(15), QStringLiteral("230.4 kBd"));
        QCOMPARE(f->ComboBox_Addr->count(), 247);
        QCOMPARE(f->ComboBox_Addr->itemText(246), QStringLiteral("247"));
        QCOMPARE(f->Cb_Parity->itemText(2), QStringLiteral("EVEN"));
        QCOMPARE(f->Cb_Stopbit->itemText(1), QStringLiteral("Two"));
        const TPanelPositions p = Positions(f);
        QCOMPARE(p.Baud, 5);
        QCOMPARE(f->ComboBox_BaudRate->currentText(), QStringLiteral("9.6 kBd"));
        QCOMPARE(p.Addr, 0);
        QCOMPARE(p.Parity, 0);
        QCOMPARE(p.Stop, 0);
        QVERIFY(!f->CheckBox_USB->isChecked());
        QVERIFY(!f->IsConnected());
        QCOMPARE(f->CheckBox_Connect->text(), QStringLiteral("Connected"));
        QCOMPARE(f->CheckBox_USB->text(), QStringLiteral("USB"));

        // The system's ports are asked for once the window is on screen, not before.
        QVERIFY(!f->AfPortComboBox1->PortsListed());
        // Before the window is shown the port list is empty, since the system's ports are read
        // only once it is on screen.
        QCOMPARE(f->AfPortComboBox1->count(), 0);
        ShowListed(form);
        // No stored port: listed, none chosen until the first refresh.
        QVERIFY(f->AfPortComboBox1->count() >= 3);
        QCOMPARE(f->AfPortComboBox1->currentIndex(), -1);
        QCOMPARE(f->AfPortComboBox1->PortName(), QString());
        // Windows-style port names are shown with a space, so COM5 appears as "COM 5", while the
        // stored name stays COM5.
        QCOMPARE(f->AfPortComboBox1->itemText(2), QStringLiteral("COM 5"));

        QCOMPARE(f->Frame_Pocitadlo1->Label_Tx->text(), QString());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Rx->text(), QString());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Error->text(), QString());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Timeout->text(), QStringLiteral("Timeout"));
        QVERIFY(f->Frame_Pocitadlo1->Label_Timeout->isHidden());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Rx->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(f->Frame_Pocitadlo1->Label_Error->palette().color(QPalette::WindowText), QColor(255, 0, 0));

        // The update timer runs from construction every 10 seconds. Tests call Timer_UpdateTimer
        // directly instead of waiting for it.
        QCOMPARE(f->Timer_Update->interval(), 10000);
        QVERIFY(f->Timer_Update->isActive());
        // While disconnected only Connect is enabled in the menu. Disconnect and logging stay
        // disabled until a link is open.
        QVERIFY(Child<QAction>(&form, "Connect1")->isEnabled());
        QVERIFY(!Child<QAction>(&form, "Disconnect1")->isEnabled());
        QVERIFY(!Child<QAction>(&form, "Startlogging1")->isEnabled());
    }

    void connectPollsAndDisconnectStops()
    {
        StartGateway(QStringLiteral("Sim C1"));
        TMainForm form;
        ShowForm(form);
        // A 20 ms poll interval makes the simulated gateway's answers arrive within the QTRY
        // timeouts below.
        form.SetPollIntervalOverride(20);
        SelectPort(form, QStringLiteral("Sim C1"));
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");

        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(f->IsConnected());
        QVERIFY(form.ComPort()->Active());
        QVERIFY(form.Communicator()->TimerEnabled());
        QVERIFY(!f->AfPortComboBox1->isEnabled());
        QVERIFY(!Child<QAction>(&form, "Connect1")->isEnabled());
        QVERIFY(Child<QAction>(&form, "Disconnect1")->isEnabled());
        QVERIFY(Child<QAction>(&form, "Startlogging1")->isEnabled());

        // A ROM code no longer starting with "0000", a filled software version and a line caption
        // with a status prove real replies were read and shown.
        QTRY_VERIFY_WITH_TIMEOUT(!form.Boxes().at(0)->ROMCodeText().startsWith(QStringLiteral("0000")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(&form, "Label_SWVer")->text().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Child<TFrame_LineTab>(&form, "Frame_LineTab2")
                                     ->Label_Caption->text()
                                     .startsWith(QStringLiteral("LINE 2 - ")),
            10000);
        QVERIFY(f->Frame_Pocitadlo1->Label_Rx->text().startsWith(QStringLiteral("Rx = ")));
        QVERIFY(f->Frame_Pocitadlo1->Label_Rx->text() != QStringLiteral("Rx = 0"));

        Child<QAction>(&form, "Disconnect1")->trigger();
        QVERIFY(!f->IsConnected());
        QVERIFY(!form.ComPort()->Active());
        QVERIFY(!form.Communicator()->TimerEnabled());
        QVERIFY(f->AfPortComboBox1->isEnabled());
        QVERIFY(Child<QAction>(&form, "Connect1")->isEnabled());
        QVERIFY(!Child<QAction>(&form, "Disconnect1")->isEnabled());
        QVERIFY(!Child<QAction>(&form, "Startlogging1")->isEnabled());
        // The counters keep their last values while disconnected.
        const QString tx = f->Frame_Pocitadlo1->Label_Tx->text();
        // After disconnecting, 100 ms is five times the 20 ms poll interval, so an unchanged Tx
        // label shows polling really stopped.
        QTest::qWait(100);
        QCOMPARE(f->Frame_Pocitadlo1->Label_Tx->text(), tx);

        // Reconnecting through the menu action must work without any error dialog after a
        // disconnect.
        Child<QAction>(&form, "Connect1")->trigger();
        QVERIFY(f->IsConnected());
        QVERIFY(form.ComPort()->Active());
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    void connectClearsWhatTheLastLinkShowed()
    {
        StartGateway(QStringLiteral("Sim C2"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Sim C2"));
        // Register blocks are filled before connecting so the window shows captions, versions and
        // a ROM code as if from an earlier link. The connect below must blank all of them.
        TRegisterBlock service = {};
        service[0] = 109;
        service[9] = 5;
        form.ShowRegisterBlock(1000, service);
        TRegisterBlock channels = {};
        channels[0] = 0x2800;
        channels[1] = 0x1234;
        form.ShowRegisterBlock(0, channels);
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1 - OK"));
        QVERIFY(!Child<QLabel>(&form, "Label_SWVer")->text().isEmpty());

        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        QVERIFY(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->IsConnected());
        QCOMPARE(Child<QLabel>(&form, "Label_SWVer")->text(), QString());
        QCOMPARE(Child<QLabel>(&form, "Label_HWVer")->text(), QString());
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab1")->Label_Caption->text(), QStringLiteral("LINE 1"));
        QCOMPARE(Child<TFrame_LineTab>(&form, "Frame_LineTab2")->Label_Caption->text(), QStringLiteral("LINE 2"));
        QCOMPARE(form.Boxes().at(0)->Label_ROMCode->text(), QString());
        // A blank sensor box goes back to white as well as to an empty ROM code.
        QCOMPARE(form.Boxes().at(0)->Colour(), QColor(255, 255, 255));
    }

    void connectFailureUnticksAndReports_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        // One row is for nothing selected, and one is for a path that cannot be opened, whose
        // message starts with the port component's text.
        QTest::newRow("no port chosen") << QString() << QStringLiteral("error: No communication port selected.");
        QTest::newRow("port that cannot be opened")
            << QStringLiteral("/nonexistent/ttyLINKORA") << QStringLiteral("error: Cannot open port");
    }

    void connectFailureUnticksAndReports()
    {
        QFETCH(QString, port);
        QFETCH(QString, message);
        TMainForm form;
        if (!port.isEmpty()) {
            // AddExtraPort lets a path that the port source does not list be chosen.
            Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->AddExtraPort(port);
            SelectPort(form, port);
        }
        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        // After a failed connect the tick is taken back, the port is closed, polling is off and
        // the port list is enabled again, the same as before the click.
        QVERIFY(!Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->IsConnected());
        QVERIFY(!form.ComPort()->Active());
        QVERIFY(!form.Communicator()->TimerEnabled());
        QVERIFY(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->isEnabled());
        QVERIFY(Child<QAction>(&form, "Connect1")->isEnabled());
        QVERIFY(!Child<QAction>(&form, "Disconnect1")->isEnabled());
        QCOMPARE(FDialogs->Asked.size(), 1);
        QVERIFY2(FDialogs->Asked.first().startsWith(message), qPrintable(FDialogs->Asked.first()));
    }

    void usbTickFollowsTheSelections_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("addr");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("usb");
        // USB is ticked only for index 13, which is 115.2 kBd, together with address position 0,
        // NONE parity and one stop bit. Each other row changes exactly one of these four and must
        // leave USB unticked.
        QTest::newRow("115.2 kBd, 1, NONE, One") << 13 << 0 << 0 << 0 << true;
        QTest::newRow("57.6 kBd") << 11 << 0 << 0 << 0 << false;
        QTest::newRow("230.4 kBd") << 15 << 0 << 0 << 0 << false;
        QTest::newRow("address 2") << 13 << 1 << 0 << 0 << false;
        QTest::newRow("ODD") << 13 << 0 << 1 << 0 << false;
        QTest::newRow("two stop bits") << 13 << 0 << 0 << 1 << false;
    }

    void usbTickFollowsTheSelections()
    {
        QFETCH(int, baud);
        QFETCH(int, addr);
        QFETCH(int, parity);
        QFETCH(int, stop);
        QFETCH(bool, usb);
        TMainForm form;
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        // Baud is chosen last, so the rule is checked once more after all four lists hold their
        // row values.
        Choose(f->Cb_Stopbit, stop);
        Choose(f->Cb_Parity, parity);
        Choose(f->ComboBox_Addr, addr);
        Choose(f->ComboBox_BaudRate, baud);
        QCOMPARE(f->CheckBox_USB->isChecked(), usb);

        // Each choice reached the link at once.
        TAfComPort* port = form.ComPort();
        // The port's rate is the BaudCodes entry for the position times 100. Position 13 gives
        // 115200, as usbTickAppliesTheUsbSettings checks.
        QCOMPARE(port->BaudRate(), qint32(BaudCodes[static_cast<size_t>(baud)]) * 100);
        // The slave address is the position plus one, so position 0 is address 1.
        QCOMPARE(int(form.Communicator()->GetSlaveAddress()), addr + 1);
        QCOMPARE(int(port->Parity()), parity);
        QCOMPARE(port->StopBits(), stop == 0 ? TAfStopBits::One : TAfStopBits::Two);
    }

    void usbTickAppliesTheUsbSettings()
    {
        TMainForm form;
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        // Non-USB values are chosen first, so ticking USB below must move all four lists, not only
        // confirm them.
        Choose(f->ComboBox_BaudRate, 3);
        Choose(f->ComboBox_Addr, 4);
        Choose(f->Cb_Parity, 2);
        Choose(f->Cb_Stopbit, 1);
        QCOMPARE(form.ComPort()->Parity(), TAfParity::Even);

        // Ticking USB sets positions 13, 0, 0 and 0, applies them to the port and communicator at
        // once, and sets the poll interval to 300.
        ClickCheckBox(f->CheckBox_USB);
        QVERIFY(f->CheckBox_USB->isChecked());
        const TPanelPositions p = Positions(f);
        QCOMPARE(p.Baud, 13);
        QCOMPARE(p.Addr, 0);
        QCOMPARE(p.Parity, 0);
        QCOMPARE(p.Stop, 0);
        QCOMPARE(form.ComPort()->BaudRate(), 115200);
        QCOMPARE(form.ComPort()->Parity(), TAfParity::None);
        QCOMPARE(form.ComPort()->StopBits(), TAfStopBits::One);
        QCOMPARE(int(form.Communicator()->GetSlaveAddress()), 1);
        QCOMPARE(form.Communicator()->PollInterval(), 300);

        // 57.6 kBd leaves USB mode, 115.2 kBd with the rest unchanged comes back to it.
        Choose(f->ComboBox_BaudRate, 11);
        QVERIFY(!f->CheckBox_USB->isChecked());
        QCOMPARE(form.ComPort()->BaudRate(), 57600);
        Choose(f->ComboBox_BaudRate, 13);
        QVERIFY(f->CheckBox_USB->isChecked());

        // Unticking by hand changes nothing else.
        ClickCheckBox(f->CheckBox_USB);
        QVERIFY(!f->CheckBox_USB->isChecked());
        QCOMPARE(Positions(f).Baud, 13);
    }

    void settingsChangeAnOpenLink()
    {
        StartGateway(QStringLiteral("Sim C3"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Sim C3"));
        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        QVERIFY(form.ComPort()->Active());
        const auto link = TVirtualLink::Find(QStringLiteral("Sim C3"));
        QVERIFY(link);
        // At the default 9600 Bd the poll interval is 500. After index 7, which is 19200 Bd, it is
        // 300, so the interval follows the chosen rate.
        QCOMPARE(link->Settings().BaudRate, 9600);
        QCOMPARE(form.Communicator()->PollInterval(), 500);

        // A choice made while connected reaches the open link at once, and the link stays
        // connected.
        Choose(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->ComboBox_BaudRate, 7);
        QCOMPARE(link->Settings().BaudRate, 19200);
        QCOMPARE(form.Communicator()->PollInterval(), 300);
        Choose(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->Cb_Stopbit, 1);
        QCOMPARE(link->Settings().StopBits, 2);
        QVERIFY(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->IsConnected());
    }

    void countersDisplay_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<bool>("stillConnected");
        QTest::addColumn<QString>("timeoutText");
        QTest::addColumn<bool>("labelShown");
        // Columns, in order: USB mode, error count, whether the last report was a timeout, whether
        // the link should stay open, the expected timeout label text and whether it is shown. Only
        // USB mode with seven errors disconnects, whatever the last error was.
        QTest::newRow("answering") << false << 0 << false << true << QStringLiteral("Timeout") << false;
        QTest::newRow("timeout") << false << 3 << true << true << QStringLiteral("Timeout") << true;
        QTest::newRow("seventh error, no USB") << false << 7 << true << true << QStringLiteral("Timeout") << true;
        QTest::newRow("seventh error from CRC failures, no USB")
            << false << 7 << false << true << QStringLiteral("Timeout") << false;
        QTest::newRow("sixth error, USB") << true << 6 << true << true << QStringLiteral("Timeout") << true;
        QTest::newRow("seventh error, USB")
            << true << 7 << true << false << QStringLiteral("Error - Disconnected") << true;
        // The link must not drop without a word when its last error was no timeout.
        QTest::newRow("seventh error counted from CRC failures, USB")
            << true << 7 << false << false << QStringLiteral("Error - Disconnected") << true;
    }

    void countersDisplay()
    {
        QFETCH(bool, usb);
        QFETCH(int, errors);
        QFETCH(bool, timeout);
        QFETCH(bool, stillConnected);
        QFETCH(QString, timeoutText);
        QFETCH(bool, labelShown);
        StartGateway(QStringLiteral("Sim C4"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Sim C4"));
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        if (usb)
            ClickCheckBox(f->CheckBox_USB);
        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(f->IsConnected());

        // The counter values are handed straight to ShowCounters, so the display rules are checked
        // without any traffic.
        TCounterValues v;
        v.Tx = 120;
        v.Rx = 110;
        v.Err = errors;
        v.Timeout = timeout;
        f->ShowCounters(v);
        QCOMPARE(f->Frame_Pocitadlo1->Label_Tx->text(), QStringLiteral("Tx = 120"));
        QCOMPARE(f->Frame_Pocitadlo1->Label_Rx->text(), QStringLiteral("Rx = 110"));
        QCOMPARE(f->Frame_Pocitadlo1->Label_Error->text(), QStringLiteral("Err = %1").arg(errors));
        QCOMPARE(!f->Frame_Pocitadlo1->Label_Timeout->isHidden(), labelShown);
        // FLastTimeout keeps the timeout flag of the last report shown.
        QCOMPARE(f->FLastTimeout, timeout);
        QCOMPARE(f->Frame_Pocitadlo1->Label_Timeout->text(), timeoutText);
        QCOMPARE(f->IsConnected(), stillConnected);
        QCOMPARE(form.ComPort()->Active(), stillConnected);
    }

    void counterTextsAreShownWhole()
    {
        TMainForm form;
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        ClickCheckBox(f->CheckBox_USB);
        TFrame_Pocitadlo* counters = f->Frame_Pocitadlo1;
        const QList<QLabel*> labels {
            counters->Label_Timeout, counters->Label_Tx, counters->Label_Rx, counters->Label_Error};
        // fits measures the text within the label's own size, using its alignment and word wrap,
        // and checks that the measured rectangle stays inside.
        const auto fits = [](const QLabel* label) {
            const QRect room(QPoint(0, 0), label->size());
            const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
            return room.contains(label->fontMetrics().boundingRect(room, flags, label->text()));
        };

        // The largest counts before the counters start again, and both texts of the timeout label.
        TCounterValues v;
        // All three counts are set to the largest value, and USB with a timeout gives the longer
        // "Error - Disconnected" text, so the widest possible texts are measured.
        v.Tx = v.Rx = v.Err = TPocitadlo::CounterLimit;
        v.Timeout = true;
        f->ShowCounters(v);
        QCOMPARE(counters->Label_Timeout->text(), QStringLiteral("Error - Disconnected"));
        for (const QLabel* label : labels) {
            QVERIFY2(fits(label), qPrintable(label->text()));
            // Each label must lie inside the counter frame and overlap no other label, so no text
            // is hidden behind another.
            QVERIFY(QRect(QPoint(0, 0), counters->size()).contains(label->geometry()));
            for (const QLabel* other : labels)
                QVERIFY2(label == other || !label->geometry().intersects(other->geometry()),
                    qPrintable(label->objectName() + QStringLiteral(" / ") + other->objectName()));
        }
        // Unticking USB turns the same report's label text back to "Timeout", which must also fit.
        ClickCheckBox(f->CheckBox_USB);
        f->ShowCounters(v);
        QCOMPARE(counters->Label_Timeout->text(), QStringLiteral("Timeout"));
        QVERIFY(fits(counters->Label_Timeout));
    }

    void silentGatewayInUsbModeIsDisconnectedAtTheSeventhError()
    {
        const auto link = SilentLink(QStringLiteral("Silent S1"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Silent S1"));
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        ClickCheckBox(f->CheckBox_USB);
        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(form.ComPort()->Active());
        // Ticked by hand, so that the count of ticks, not the clock, decides.
        const auto tickUntilDisconnected = [&] {
            form.Communicator()->SetTimerEnabled(false);
            int ticks = 0;
            while (f->IsConnected() && ticks < 100) {
                form.Communicator()->TimerTick();
                // Processing events after each tick lets the timeout be handled and the counters
                // be shown before the next tick.
                QCoreApplication::processEvents();
                ++ticks;
            }
            return ticks;
        };
        tickUntilDisconnected();
        QVERIFY(!f->IsConnected());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Error->text(), QStringLiteral("Err = 7"));
        QCOMPARE(f->Frame_Pocitadlo1->Label_Timeout->text(), QStringLiteral("Error - Disconnected"));
        QVERIFY(!f->Frame_Pocitadlo1->Label_Timeout->isHidden());
        QVERIFY(!form.ComPort()->Active());
        QVERIFY(!form.Communicator()->TimerEnabled());
        QVERIFY(Child<QAction>(&form, "Connect1")->isEnabled());

        // Connecting again counts afresh: the old errors do not end the new link at once,
        // and the seventh new one ends it again.
        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(f->IsConnected());
        QVERIFY(form.ComPort()->Active());
        // At least seven ticks are needed again after reconnecting. Fewer would mean the old count
        // had carried over into the new link.
        const int again = tickUntilDisconnected();
        QVERIFY2(again >= 7, qPrintable(QString::number(again)));
        QCOMPARE(f->Frame_Pocitadlo1->Label_Error->text(), QStringLiteral("Err = 7"));
        QVERIFY(!form.ComPort()->Active());
        QVERIFY(FDialogs->Asked.isEmpty());
        // The silent link's name is unregistered so it is not listed as a port in later tests.
        TVirtualLink::Unregister(QStringLiteral("Silent S1"));
    }

    void silentGatewayWithoutUsbKeepsPolling()
    {
        const auto link = SilentLink(QStringLiteral("Silent S2"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Silent S2"));
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        ClickCheckBox(f->CheckBox_Connect);
        form.Communicator()->SetTimerEnabled(false);
        // Forty ticks without an answer give at least seven errors, yet without USB the link stays
        // open and the label only says "Timeout".
        for (int i = 0; i < 40; ++i) {
            form.Communicator()->TimerTick();
            QCoreApplication::processEvents();
        }
        QVERIFY(f->IsConnected());
        QVERIFY(form.ComPort()->Active());
        QVERIFY(form.Communicator()->Counters().FErrCount >= 7);
        QVERIFY(!f->Frame_Pocitadlo1->Label_Timeout->isHidden());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Timeout->text(), QStringLiteral("Timeout"));
        QVERIFY(f->FLastTimeout);
        TVirtualLink::Unregister(QStringLiteral("Silent S2"));
    }

    // Each count is written to its label when it moves, and only then.
    void countersAreWrittenOnlyWhenTheyMove()
    {
        TMainForm form;
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        TFrame_Pocitadlo* c = f->Frame_Pocitadlo1;
        // The braces give Rx, Tx, Err and Timeout in that order, as the expected labels show. Here
        // Tx moves to 2 while Rx stays at 1.
        f->ShowCounters({1, 1, 0, false});
        QCOMPARE(c->Label_Rx->text(), QStringLiteral("Rx = 1"));
        QCOMPARE(c->Label_Tx->text(), QStringLiteral("Tx = 1"));
        QCOMPARE(c->Label_Error->text(), QStringLiteral("Err = 0"));
        // Marks on the labels show which of them the next reports write.
        c->Label_Rx->setText(QStringLiteral("r"));
        c->Label_Error->setText(QStringLiteral("e"));
        f->ShowCounters({1, 2, 0, false});
        QCOMPARE(c->Label_Tx->text(), QStringLiteral("Tx = 2"));
        QCOMPARE(c->Label_Rx->text(), QStringLiteral("r"));
        QCOMPARE(c->Label_Error->text(), QStringLiteral("e"));
        c->Label_Tx->setText(QStringLiteral("t"));
        f->ShowCounters({2, 2, 1, false});
        QCOMPARE(c->Label_Tx->text(), QStringLiteral("t"));
        QCOMPARE(c->Label_Rx->text(), QStringLiteral("Rx = 2"));
        QCOMPARE(c->Label_Error->text(), QStringLiteral("Err = 1"));
    }

    // The list read from a sysfs tree: the ttys with a device, in the system's order, and
    // after them a pseudo-terminal's path named on the command line.
    void portListFromSysfsWithAPathFromTheCommandLine()
    {
#ifndef Q_OS_LINUX
        QSKIP("sysfs is read on Linux only");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TFakeSysfs sysfs(dir.path());
        // tty0 has no device, so it must not be listed. ttyUSB0 comes before ttyS0 in the expected
        // list below.
        QVERIFY(sysfs.Add({"tty0", "", ""}));
        QVERIFY(sysfs.Add({"ttyS0", "pnp0/00:04", "port"}));
        QVERIFY(sysfs.Add({"ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio"}));
        TSerialPortList list(sysfs.Sys(), sysfs.Dev());
        // The port source points at this sysfs list only until the scope guard runs. It resets the
        // source and the global pointer even when a check fails early.
        gFakeSysfs = &list;
        TAfPortComboBox::SetPortSource(&FakeSysfsPorts);
        const auto restore = qScopeGuard([] {
            TAfPortComboBox::SetPortSource(&TestPorts);
            gFakeSysfs = nullptr;
        });

        // An ordinary file is enough for a path given on the command line, because it only has to
        // exist to count as present.
        const QString pty = dir.filePath(QStringLiteral("pts-link"));
        QFile link(pty);
        QVERIFY(link.open(QIODevice::WriteOnly));
        link.close();
        TStartupOptions options;
        options.Port = pty;
        QObject owner;
        // The window is built from the startup options, so the command-line port is chosen before
        // it is shown or listed.
        const auto form = CreateMainWindow(options, &owner);
        TAfPortComboBox* ports = Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->AfPortComboBox1;
        QCOMPARE(ports->PortName(), pty);
        ShowListed(*form);
        QStringList names;
        for (int i = 0; i < ports->count(); ++i)
            names << ports->itemData(i).toString();
        // The item data holds the port names, which differ from the shown texts. The given path is
        // added after the sysfs ports.
        QCOMPARE(names, (QStringList {QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0"), pty}));
        QCOMPARE(ports->PortName(), pty);
        QCOMPARE(ports->currentText(), pty);
        QVERIFY(!ports->PortAbsent());
#endif
    }

    void portListRefreshesOnlyWhileDisconnected()
    {
        StartGateway(QStringLiteral("Sim C5"));
        TMainForm form;
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        QCOMPARE(f->AfPortComboBox1->PortName(), QString());

        // The first refresh chooses the first listed port.
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("ttyS0"));
        QCOMPARE(f->AfPortComboBox1->currentIndex(), 0);

        // A port that appears is listed at the next refresh; the choice stays.
        Choose(f->AfPortComboBox1, 1);
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("ttyUSB0"));
        gSystemPorts << QStringLiteral("ttyACM0");
        f->Timer_UpdateTimer();
        QVERIFY(f->AfPortComboBox1->findData(QStringLiteral("ttyACM0")) >= 0);
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("ttyUSB0"));

        // A chosen port that goes away stays chosen, marked absent, until it is back.
        gSystemPorts.removeAll(QStringLiteral("ttyUSB0"));
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("ttyUSB0"));
        // A chosen port missing from the list stays chosen and is shown with an "(absent)" suffix.
        QCOMPARE(f->AfPortComboBox1->currentText(), QStringLiteral("ttyUSB0 (absent)"));
        QVERIFY(f->AfPortComboBox1->PortAbsent());
        gSystemPorts << QStringLiteral("ttyUSB0");
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->currentText(), QStringLiteral("ttyUSB0"));
        QVERIFY(!f->AfPortComboBox1->PortAbsent());

        // While connected the list is neither enabled nor refreshed.
        SelectPort(form, QStringLiteral("Sim C5"));
        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(f->IsConnected());
        // While connected, a refresh must not change the list even though ttyACM1 has appeared,
        // and the list stays disabled.
        const int count = f->AfPortComboBox1->count();
        gSystemPorts << QStringLiteral("ttyACM1");
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->count(), count);
        QVERIFY(!f->AfPortComboBox1->isEnabled());
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("Sim C5"));

        // No ports at all: the chosen one stays, absent, and connecting fails on it.
        ClickCheckBox(f->CheckBox_Connect);
        gSystemPorts.clear();
        FSimulators.reset();
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->count(), 1);
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("Sim C5"));
        QVERIFY(f->AfPortComboBox1->PortAbsent());
        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(!f->IsConnected());
        QVERIFY(FDialogs->Asked.last().startsWith(QStringLiteral("error: ")));

        // Nothing ever chosen and no ports: nothing chosen, and connecting says so.
        TMainForm empty;
        Child<TFrame_Komunikace>(&empty, "Frame_Komunikace1")->Timer_UpdateTimer();
        QCOMPARE(Child<TFrame_Komunikace>(&empty, "Frame_Komunikace1")->AfPortComboBox1->count(), 0);
        QCOMPARE(Child<TFrame_Komunikace>(&empty, "Frame_Komunikace1")->AfPortComboBox1->PortName(), QString());
        ClickCheckBox(Child<TFrame_Komunikace>(&empty, "Frame_Komunikace1")->CheckBox_Connect);
        QVERIFY(!Child<TFrame_Komunikace>(&empty, "Frame_Komunikace1")->IsConnected());
        QCOMPARE(FDialogs->Asked.last(), QStringLiteral("error: No communication port selected."));
    }

    // Refilling the list under an open drop-down would change the entry under the user's pointer.
    void portListIsNotRefreshedWhileItsDropDownIsOpen()
    {
        TMainForm form;
        ShowForm(form);
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        f->Timer_UpdateTimer();
        const int count = f->AfPortComboBox1->count();
        f->AfPortComboBox1->showPopup();
        QTRY_VERIFY(f->AfPortComboBox1->view()->isVisible());
        // The new name is put in front, so refilling would shift every entry one place down under
        // an open drop-down.
        gSystemPorts.prepend(QStringLiteral("ttyACM0"));
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->count(), count);
        f->AfPortComboBox1->hidePopup();
        QTRY_VERIFY(!f->AfPortComboBox1->view()->isVisible());
        f->Timer_UpdateTimer();
        // After the drop-down closes, the next refresh adds the port, and the choice follows ttyS0
        // to its new position.
        QCOMPARE(f->AfPortComboBox1->count(), count + 1);
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("ttyS0"));
    }

    // A USB adapter plugged in after the start: the stored port waits in the list,
    // chosen, is taken as soon as it appears, and is what is saved either way.
    void storedPortAbsentAtStartIsKeptAndTakenWhenItAppears()
    {
        StoreCommSettings({{"ComNum", 0}, {"ComName", "Sim C8"}, {"BR_Index", 13}, {"SlaveAddr_Index", 0},
            {"Parity_Index", 0}, {"Stopbit_Index", 0}, {"USB_Checked", 1}});
        {
            TMainForm form;
            form.LoadCommSettings();
            ShowListed(form);
            TAfPortComboBox* ports = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1;
            QCOMPARE(ports->PortName(), QStringLiteral("Sim C8"));
            QCOMPARE(ports->currentText(), QStringLiteral("Sim C8 (absent)"));
            QVERIFY(ports->PortAbsent());
            // A refresh while the stored port is still missing keeps it chosen and absent instead
            // of switching to a listed port.
            Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->Timer_UpdateTimer();
            QCOMPARE(ports->PortName(), QStringLiteral("Sim C8"));
            QVERIFY(ports->PortAbsent());
            QVERIFY(ports->findData(QStringLiteral("ttyS0")) >= 0);
        }
        // Closed before the adapter came: the stored choice is saved, not the first listed port.
        QCOMPARE(Store().value(QStringLiteral("CommSetting/ComName")).toString(), QStringLiteral("Sim C8"));

        TMainForm form;
        form.LoadCommSettings();
        ShowListed(form);
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        QVERIFY(f->AfPortComboBox1->PortAbsent());
        // The gateway registers Sim C8 only now. Connecting before any refresh still finds it and
        // removes the absent mark.
        StartGateway(QStringLiteral("Sim C8"));
        // Connecting before the next refresh takes it too, and the mark goes.
        Child<QAction>(&form, "Connect1")->trigger();
        QVERIFY(f->IsConnected());
        QCOMPARE(f->AfPortComboBox1->currentText(), QStringLiteral("Sim C8"));
        Child<QAction>(&form, "Disconnect1")->trigger();
        f->Timer_UpdateTimer();
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("Sim C8"));
        QCOMPARE(f->AfPortComboBox1->currentText(), QStringLiteral("Sim C8"));
        QVERIFY(!f->AfPortComboBox1->PortAbsent());
        Child<QAction>(&form, "Connect1")->trigger();
        QVERIFY(f->IsConnected());
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(&form, "Label_SWVer")->text().isEmpty(), 10000);
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    // A stored path that the system does not list: absent while the path is missing,
    // listed as it is once it is there, at the start or at a refresh.
    void storedPathIsAbsentOnlyWhileItIsMissing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ttyLINK"));
        // Only the port is stored, so the other settings take their defaults.
        StoreCommSettings({{"ComNum", 0}, {"ComName", path}});
        {
            TMainForm form;
            form.LoadCommSettings();
            TAfPortComboBox* ports = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1;
            QCOMPARE(ports->PortName(), path);
            QVERIFY(ports->PortAbsent());
            // Creating the file makes the stored path exist, so the next refresh clears the absent
            // mark.
            QFile device(path);
            QVERIFY(device.open(QIODevice::WriteOnly));
            device.close();
            Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->Timer_UpdateTimer();
            QCOMPARE(ports->PortName(), path);
            QCOMPARE(ports->currentText(), path);
            QVERIFY(!ports->PortAbsent());
        }
        // A new window loading the same stored path, now existing, shows it as present from the
        // start.
        TMainForm form;
        form.LoadCommSettings();
        QCOMPARE(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->PortName(), path);
        QCOMPARE(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->currentText(), path);
        QVERIFY(!Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->PortAbsent());
    }

    // An absent port that the user connects to anyway: the port component's error, and
    // the choice stays.
    void connectingToAnAbsentPortFailsAndKeepsIt()
    {
        StoreCommSettings({{"ComNum", 0}, {"ComName", "/nonexistent/ttyLINKORA"}});
        TMainForm form;
        form.LoadCommSettings();
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        QVERIFY(f->AfPortComboBox1->PortAbsent());
        Child<QAction>(&form, "Connect1")->trigger();
        QVERIFY(!f->IsConnected());
        QCOMPARE(FDialogs->Asked.size(), 1);
        QVERIFY2(FDialogs->Asked.first().startsWith(QStringLiteral("error: Cannot open port")),
            qPrintable(FDialogs->Asked.first()));
        QCOMPARE(f->AfPortComboBox1->PortName(), QStringLiteral("/nonexistent/ttyLINKORA"));
    }

    // A device server named in the settings: listed as it was given, never marked absent
    // (only a connection could tell), connected to, and kept when the window goes. Once
    // nobody listens there the connect fails with the reason and the choice stays.
    void networkPortFromTheSettings()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        StoreCommSettings({{"ComNum", 0}, {"ComName", name}});
        {
            TMainForm form;
            form.LoadCommSettings();
            TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
            QCOMPARE(f->AfPortComboBox1->PortName(), name);
            QCOMPARE(f->AfPortComboBox1->currentText(), name);
            QVERIFY(!f->AfPortComboBox1->PortAbsent());
            f->Timer_UpdateTimer();
            QCOMPARE(f->AfPortComboBox1->PortName(), name);
            QVERIFY(!f->AfPortComboBox1->PortAbsent());

            Child<QAction>(&form, "Connect1")->trigger();
            QVERIFY2(f->IsConnected(), qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
            QVERIFY(form.ComPort()->Active());
            // waitForNewConnection confirms the connect really reached the server, not only that
            // the port reports itself active.
            QVERIFY(server.waitForNewConnection(10000));
            Child<QAction>(&form, "Disconnect1")->trigger();
            QVERIFY(!form.ComPort()->Active());

            // With the server closed the same name is refused. The one dialog carries the refusal
            // reason after the port name.
            server.close();
            Child<QAction>(&form, "Connect1")->trigger();
            QVERIFY(!f->IsConnected());
            QCOMPARE(FDialogs->Asked,
                QStringList {QStringLiteral("error: Cannot open port %1: the connection was refused").arg(name)});
            QCOMPARE(f->AfPortComboBox1->PortName(), name);
        }
        // The network name and ComNum 0 are saved when the form is destroyed at the end of the
        // block above.
        QCOMPARE(Store().value(QStringLiteral("CommSetting/ComName")).toString(), name);
        QCOMPARE(Store().value(QStringLiteral("CommSetting/ComNum")).toInt(), 0);
    }

    void storedSettingsAreRestored_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("addr");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<bool>("usb");

        // Reading goes in a fixed order. "missing value" and "another type" rows show it stops at
        // the first bad SlaveAddr_Index and leaves every later value at its default, even those
        // stored. ComNum 5 alone gives COM5, a lower-case com5 matches COM5, and USB ticked
        // overrides the stored positions.
        QTest::newRow("no key") << QVariantMap() << QString() << 5 << 0 << 0 << 0 << false;
        QTest::newRow("all values") << QVariantMap {{"ComNum", 0}, {"ComName", "ttyUSB0"}, {"BR_Index", 7},
            {"SlaveAddr_Index", 9}, {"Parity_Index", 2}, {"Stopbit_Index", 1}, {"USB_Checked", 0}}
                                    << QStringLiteral("ttyUSB0") << 7 << 9 << 2 << 1 << false;
        QTest::newRow("Windows port number only") << QVariantMap {{"ComNum", 5}, {"BR_Index", 3},
            {"SlaveAddr_Index", 0}, {"Parity_Index", 0}, {"Stopbit_Index", 0}, {"USB_Checked", 0}}
                                                  << QStringLiteral("COM5") << 3 << 0 << 0 << 0 << false;
        QTest::newRow("stored port not present: kept")
            << QVariantMap {{"ComNum", 0}, {"ComName", "ttyUSB9"}, {"BR_Index", 2}} << QStringLiteral("ttyUSB9") << 2
            << 0 << 0 << 0 << false;
        QTest::newRow("COM name in another case") << QVariantMap {{"ComNum", 5}, {"ComName", "com5"}, {"BR_Index", 2}}
                                                  << QStringLiteral("COM5") << 2 << 0 << 0 << 0 << false;
        QTest::newRow("USB ticked overrides the positions") << QVariantMap {{"ComNum", 0}, {"ComName", "ttyS0"},
            {"BR_Index", 2}, {"SlaveAddr_Index", 30}, {"Parity_Index", 1}, {"Stopbit_Index", 1}, {"USB_Checked", 1}}
                                                            << QStringLiteral("ttyS0") << 13 << 0 << 0 << 0 << true;
        QTest::newRow("missing value ends the reading") << QVariantMap {{"ComNum", 0}, {"ComName", "ttyS0"},
            {"BR_Index", 9}, {"Parity_Index", 2}, {"Stopbit_Index", 1}, {"USB_Checked", 1}}
                                                        << QStringLiteral("ttyS0") << 9 << 0 << 0 << 0 << false;
        QTest::newRow("value of another type ends the reading") << QVariantMap {{"ComNum", 0}, {"ComName", "ttyS0"},
            {"BR_Index", 9}, {"SlaveAddr_Index", "ten"}, {"Parity_Index", 2}}
                                                                << QStringLiteral("ttyS0") << 9 << 0 << 0 << 0 << false;
        QTest::newRow("positions out of range take the defaults")
            << QVariantMap {{"ComNum", 0}, {"ComName", "ttyS0"}, {"BR_Index", 16}, {"SlaveAddr_Index", 247},
                   {"Parity_Index", 3}, {"Stopbit_Index", -1}, {"USB_Checked", 0}}
            << QStringLiteral("ttyS0") << 5 << 0 << 0 << 0 << false;
    }

    void storedSettingsAreRestored()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(int, addr);
        QFETCH(int, parity);
        QFETCH(int, stop);
        QFETCH(bool, usb);
        StoreCommSettings(stored);
        TMainForm form;
        form.LoadCommSettings();
        ShowListed(form);
        const TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        QCOMPARE(f->AfPortComboBox1->PortName(), port);
        // The port counts as absent exactly when one is named and the system list lacks it. For
        // example ttyUSB9 is absent, while COM5 and ttyS0 are listed.
        QCOMPARE(f->AfPortComboBox1->PortAbsent(), !port.isEmpty() && !gSystemPorts.contains(port));
        const TPanelPositions p = Positions(f);
        QCOMPARE(p.Baud, baud);
        QCOMPARE(p.Addr, addr);
        QCOMPARE(p.Parity, parity);
        QCOMPARE(p.Stop, stop);
        QCOMPARE(f->CheckBox_USB->isChecked(), usb);
        QVERIFY(!f->IsConnected());
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    // The stored parity does not reach the link on loading, where it still reads 0. It takes
    // effect only when connecting, together with two stop bits and 28800 Bd for index 8.
    void restoredParityTakesEffectAtTheNextConnect()
    {
        StartGateway(QStringLiteral("Sim C6"));
        StoreCommSettings({{"ComNum", 0}, {"ComName", "Sim C6"}, {"BR_Index", 8}, {"SlaveAddr_Index", 0},
            {"Parity_Index", 2}, {"Stopbit_Index", 1}, {"USB_Checked", 0}});
        TMainForm form;
        form.LoadCommSettings();
        const auto link = TVirtualLink::Find(QStringLiteral("Sim C6"));
        QCOMPARE(link->Settings().Parity, 0);
        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        QVERIFY(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->IsConnected());
        QCOMPARE(link->Settings().Parity, 2);
        QCOMPARE(link->Settings().StopBits, 2);
        QCOMPARE(link->Settings().BaudRate, 28800);
    }

    // A stored position outside its list connects at that list's default and is stored
    // back as the default, never as "nothing selected".
    void positionsOutOfRangeConnectAtTheDefaults_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("stored");
        QTest::newRow("baud rate") << QStringLiteral("BR_Index") << 16 << 5;
        QTest::newRow("baud rate 999") << QStringLiteral("BR_Index") << 999 << 5;
        QTest::newRow("address") << QStringLiteral("SlaveAddr_Index") << 247 << 0;
        QTest::newRow("parity") << QStringLiteral("Parity_Index") << 3 << 0;
        QTest::newRow("stop bits") << QStringLiteral("Stopbit_Index") << -1 << 0;
    }

    void positionsOutOfRangeConnectAtTheDefaults()
    {
        QFETCH(QString, value);
        QFETCH(int, position);
        QFETCH(int, stored);
        StartGateway(QStringLiteral("Sim C7"));
        QVariantMap settings {{"ComNum", 0}, {"ComName", "Sim C7"}, {"BR_Index", 5}, {"SlaveAddr_Index", 0},
            {"Parity_Index", 0}, {"Stopbit_Index", 0}, {"USB_Checked", 0}};
        // Only one value is replaced per row. The others stay valid, so the default seen comes
        // from that value alone.
        settings[value] = position;
        StoreCommSettings(settings);
        TMainForm form;
        form.LoadCommSettings();
        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        QVERIFY(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->IsConnected());
        QVERIFY(FDialogs->Asked.isEmpty());
        const auto link = TVirtualLink::Find(QStringLiteral("Sim C7"));
        QCOMPARE(link->Settings().BaudRate, 9600);
        QCOMPARE(link->Settings().Parity, 0);
        QCOMPARE(link->Settings().StopBits, 1);
        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        // ReadCommSettings gives each stored position as an optional, so a position that was not
        // stored would compare unequal to the expected default.
        form.SaveCommSettings();
        const TCommSettings saved = ReadCommSettings();
        const std::optional<int> positions[]
            = {saved.BR_Index, saved.SlaveAddr_Index, saved.Parity_Index, saved.Stopbit_Index};
        // The row's key name is turned into its place in the positions array, so one comparison
        // serves all rows.
        const int at = QStringList {QStringLiteral("BR_Index"), QStringLiteral("SlaveAddr_Index"),
            QStringLiteral("Parity_Index"), QStringLiteral("Stopbit_Index")}
                           .indexOf(value);
        QCOMPARE(positions[at], std::optional<int>(stored));
    }

    void settingsAreSavedWhenTheWindowGoes()
    {
        {
            TMainForm form;
            TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
            // The first refresh chooses ttyS0, and position 1 is ttyUSB0, which must be saved as
            // ComName with ComNum 0.
            f->Timer_UpdateTimer();
            Choose(f->AfPortComboBox1, 1);
            Choose(f->ComboBox_BaudRate, 10);
            Choose(f->ComboBox_Addr, 246);
            Choose(f->Cb_Parity, 1);
            Choose(f->Cb_Stopbit, 1);
        }
        // Nothing saved the settings explicitly, so these values come from the window being
        // destroyed.
        QSettings s = Store();
        s.beginGroup(QStringLiteral("CommSetting"));
        QCOMPARE(s.value(QStringLiteral("ComName")).toString(), QStringLiteral("ttyUSB0"));
        QCOMPARE(s.value(QStringLiteral("ComNum")).toInt(), 0);
        QCOMPARE(s.value(QStringLiteral("BR_Index")).toInt(), 10);
        QCOMPARE(s.value(QStringLiteral("SlaveAddr_Index")).toInt(), 246);
        QCOMPARE(s.value(QStringLiteral("Parity_Index")).toInt(), 1);
        QCOMPARE(s.value(QStringLiteral("Stopbit_Index")).toInt(), 1);
        QCOMPARE(s.value(QStringLiteral("USB_Checked")).toInt(), 0);
        s.endGroup();

        // What was saved comes back; a position outside its list comes back as the default
        // and is saved as such, never as -1.
        StoreCommSettings({{"BR_Index", 40}, {"USB_Checked", 0}});
        {
            TMainForm form;
            form.LoadCommSettings();
            QCOMPARE(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->AfPortComboBox1->PortName(),
                QStringLiteral("ttyUSB0"));
            QCOMPARE(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->ComboBox_BaudRate->currentIndex(),
                TFrame_Komunikace::DefaultBaudIndex);
            QCOMPARE(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->ComboBox_Addr->currentIndex(), 246);
            // Ticking USB sets baud position 13, which is then saved with USB_Checked 1 when the
            // form goes.
            ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_USB);
        }
        QSettings again = Store();
        QCOMPARE(again.value(QStringLiteral("CommSetting/BR_Index")).toInt(), 13);
        QCOMPARE(again.value(QStringLiteral("CommSetting/USB_Checked")).toInt(), 1);
        Store().clear();
        // A form that loads an out-of-range baud and is closed without any change still saves the
        // default position.
        StoreCommSettings({{"ComNum", 0}, {"ComName", "ttyS0"}, {"BR_Index", 40}});
        {
            TMainForm form;
            form.LoadCommSettings();
        }
        QCOMPARE(Store().value(QStringLiteral("CommSetting/BR_Index")).toInt(), TFrame_Komunikace::DefaultBaudIndex);
    }

    void settingsErrorIsExplained_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("shown");
        // The message names the port as the list shows it, so COM5 appears as "COM 5" and other
        // names unchanged.
        QTest::newRow("numbered port") << QStringLiteral("COM5") << QStringLiteral("COM 5");
        QTest::newRow("named port") << QStringLiteral("ttyUSB0") << QStringLiteral("ttyUSB0");
    }

    void settingsErrorIsExplained()
    {
        QFETCH(QString, port);
        QFETCH(QString, shown);
        TMainForm form;
        SelectPort(form, port);
        // Guarded runs the code and hands the exception to the application's error handler. For
        // this exact text the handler adds an explanation naming the chosen port.
        Guarded([] { throw EAfComPortError(QStringLiteral("Error setting parameters from DCB")); });
        QCOMPARE(FDialogs->Asked,
            QStringList {QStringLiteral("error: Error setting parameters from DCB. %1 probably does not suport the "
                                        "selected baudrate.")
                             .arg(shown)});
    }

    void shortReadClosesThePortQuietly()
    {
        StartGateway(QStringLiteral("Sim C8"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Sim C8"));
        TFrame_Komunikace* f = Child<TFrame_Komunikace>(&form, "Frame_Komunikace1");
        ClickCheckBox(f->CheckBox_Connect);
        QVERIFY(form.ComPort()->Active());

        // This exact text closes the port without a dialog but leaves the connect box ticked and
        // polling on.
        Guarded([] { throw EAfComPortError(QStringLiteral("Read data error - AfComPort1 ")); });
        QVERIFY(FDialogs->Asked.isEmpty());
        QVERIFY(!form.ComPort()->Active());
        // Still ticked and polling: the timeouts show what happened.
        QVERIFY(f->IsConnected());
        QVERIFY(form.Communicator()->TimerEnabled());
        form.Communicator()->SetTimerEnabled(false);
        // Eight hand ticks on the closed port produce timeouts, and the timeout label shows them.
        for (int i = 0; i < 8; ++i)
            form.Communicator()->TimerTick();
        QVERIFY(!f->Frame_Pocitadlo1->Label_Timeout->isHidden());
        QCOMPARE(f->Frame_Pocitadlo1->Label_Timeout->text(), QStringLiteral("Timeout"));
    }

    void repeatedErrorDoesNotStackBoxes()
    {
        // An error box whose modal loop lets the poll timer run: each tick fails again.
        struct TReentrantDialogs : TRecordingDialogs
        {
            int Depth = 0;
            void Error(const QString& text) override
            {
                TRecordingDialogs::Error(text);
                if (++Depth > 5)
                    return;
                Guarded([] { throw std::runtime_error("Write data error - AfComPort1 "); });
                Guarded([] { throw std::runtime_error("Busy, try again."); });
            }
        };
        FDialogs.reset();
        TReentrantDialogs dialogs;
        TMainForm form;
        Guarded([] { throw std::runtime_error("Write data error - AfComPort1 "); });
        // Only two boxes are recorded. While a box with a given text is open, that text is not
        // shown again, and a different text gets one box of its own.
        QCOMPARE(dialogs.Asked,
            QStringList(
                {QStringLiteral("error: Write data error - AfComPort1 "), QStringLiteral("error: Busy, try again.")}));
        // Once the box is closed, the same error is shown again.
        dialogs.Depth = 100;
        Guarded([] { throw std::runtime_error("Busy, try again."); });
        QCOMPARE(dialogs.Asked.size(), 3);
    }

    void otherErrorsAreShownAsTheyAre_data()
    {
        QTest::addColumn<QString>("message");
        // Close to the two special texts, but not equal: the comparison is exact.
        QTest::newRow("short read of another port") << QStringLiteral("Read data error - AfComPort2 ");
        QTest::newRow("settings error in other case") << QStringLiteral("error setting parameters from DCB");
        QTest::newRow("any text") << QStringLiteral("Busy, try again.");
    }

    void otherErrorsAreShownAsTheyAre()
    {
        QFETCH(QString, message);
        StartGateway(QStringLiteral("Sim C9"));
        TMainForm form;
        SelectPort(form, QStringLiteral("Sim C9"));
        ClickCheckBox(Child<TFrame_Komunikace>(&form, "Frame_Komunikace1")->CheckBox_Connect);
        Guarded([&] { throw std::runtime_error(message.toStdString()); });
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("error: ") + message});
        // Other errors leave the connected port open.
        QVERIFY(form.ComPort()->Active());
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestKomunikace)
#include "tst_komunikace.moc"
