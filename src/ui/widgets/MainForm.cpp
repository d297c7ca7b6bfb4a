#include "ui/widgets/MainForm.h"

#include "app/HelpOpener.h"
#include "app/widgets/DlgAbout.h"
#include "app/widgets/FormProgressDialog.h"
#include "app/widgets/FrameLogo.h"
#include "comm/widgets/FrameKomunikace.h"
#include "firmware/widgets/FormProgrammer.h"
#include "gateway/BackupFile.h"
#include "gateway/DescriptionsFile.h"
#include "gateway/DeviceSearch.h"
#include "gateway/GWYKomunikator.h"
#include "gateway/ImportView.h"
#include "gateway/RomEntry.h"
#include "monitor/widgets/MonitorViews.h"
#include "platform/AfComPort.h"
#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/FileChoice.h"
#include "platform/HintText.h"
#include "platform/Settings.h"
#include "platform/WindowPlacement.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/ControlHint.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/LinkoraApplication.h"
#include "platform/widgets/SingleInstance.h"
#include "recorder/RecorderSession.h"
#include "recorder/widgets/FormRecSettings.h"
#include "ui/widgets/DlgGWYSettings.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/FrameSensorNewBox.h"
#include "ui/widgets/MaskInputBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

namespace {
// A heading of the left column: white bold text on the hot-light colour.
QWidget* Heading(QWidget* parent, const char* panelName, const char* labelName, const char* text, QLabel*& label)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(panelName));
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, ToColor(ClHotLight));
    p.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(p);
    label = new QLabel(QString::fromLatin1(text), panel);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setFont(FormFont(true));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, 0, 154, 28);
    return panel;
}

QAction* Item(QMenu* menu, const char* name, const char* text, const QKeySequence& shortcut = {})
{
    auto* action = menu->addAction(QString::fromLatin1(text));
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

void SetActionHint(QAction* action, const QString& hint)
{
    action->setToolTip(HintTooltip(hint));
    action->setStatusTip(HintStatusText(hint));
}

// Positions outside a list select nothing, so that no invented value reaches
// the link.
void SelectPosition(QComboBox* box, int position)
{
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
}

int CheckedPosition(const QComboBox* box, int count, const char* what)
{
    const int position = box->currentIndex();
    if (position < 0 || position >= count)
        throw std::runtime_error(std::string("No ") + what + " is selected. Choose one in the communication panel.");
    return position;
}
} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
{
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormClose();
    FormDestroy();
}

void TMainForm::FormCreate()
{
    HookMainWindow(this);

    const QString title = QStringLiteral("%1 %2").arg(QString::fromLatin1(AppIdentificators::ApplicationName),
        QString::fromLatin1(AppIdentificators::ApplicationVersion));
    setWindowTitle(title);
    TLinkoraApplication::SetTitle(title);
    setObjectName(QStringLiteral("MainForm"));
    setFont(FormFont());

    BuildLayout();
    FMonitorViews = new TMonitorViews(this);
    BuildMenu();
    BuildStatusBar();

    dlgGWYSettings = new TdlgGWYSettings(this);
    dlgGWYSettings->setWindowTitle(QStringLiteral("Gateway settings"));

    Frame_LineTab1->AddBoxesTo(FBoxes);
    Frame_LineTab2->AddBoxesTo(FBoxes);
    for (TFrame_SensorBox* box : std::as_const(FBoxes)) {
        box->SetROMCodeClick([this](TFrame_SensorBox* b) { Guarded([&] { EditChannelClick(b); }); });
        box->SetSaveNewClick([this](TFrame_SensorBox* b) { Guarded([&] { SaveNewClick(b); }); });
        box->SetDeleteClick([this](TFrame_SensorBox* b) { Guarded([&] { DeleteChannelClick(b); }); });
    }
    Frame_FindNewTab1->AddRowsTo(FFoundRows);
    Frame_FindNewTab2->AddRowsTo(FFoundRows);
    WireSearchWindows();
    FMonitorViews->SetLabelSource([this](int n) {
        const TFrame_SensorBox* box = FBoxes.value(n - 1);
        return box && box->ShowDescription() ? box->Description() : QString();
    });

    AfComPort1 = new TAfComPort(this, QStringLiteral("AfComPort1"));
    FCommunicator = std::make_unique<TGWYKomunikator>(AfComPort1);
    FCommunicator->SetOnBlock([this] { OnBlock(); });
    FCommunicator->SetOnCounters([this](const TCounterValues& v) { Frame_Komunikace1->ShowCounters(v); });
    // The poll timer and the serial port's notifications must not be unwound by
    // an error: the communicator hands their failures to the application-wide
    // handler through this.
    FCommunicator->SetTickGuard([](const std::function<void()>& tick) { Guarded(tick); });
    connect(AfComPort1, &TAfComPort::PortLost, this,
        [this](const QString& reason) { Guarded([&] { OnPortLost(reason); }); });
    TLinkoraApplication::SetOnException([this](const std::exception& e) { ApplicationEvents1Exception(e); });
    dlgGWYSettings->BindCommunicator(FCommunicator.get());

    Frame_Komunikace1->OnConnectClick = [this] { Frame_Komunikace1CheckBox_ConnectClick(); };
    Frame_Komunikace1->OnBaudRateChange = [this] { Frame_Komunikace1ComboBox_BaudRateChange(); };
    Frame_Komunikace1->OnAddrChange = [this] { Frame_Komunikace1ComboBox_AddrChange(); };
    Frame_Komunikace1->OnParityChange = [this] { Frame_Komunikace1Cb_ParityChange(); };
    Frame_Komunikace1->OnStopbitChange = [this] { Frame_Komunikace1Cb_StopbitChange(); };
    Frame_Komunikace1->FillLists();

    Form_RecSettings = new TForm_RecSettings(this);
    TRecorderSource source;
    source.LinkAlive = [this] { return Frame_Komunikace1->IsConnected() && !Frame_Komunikace1->FLastTimeout; };
    source.Records = [this] {
        TDynamicLogArray records;
        Frame_LineTab1->AppendLogRecords(records);
        Frame_LineTab2->AppendLogRecords(records);
        return records;
    };
    FRecorder = new TRecorderSession(std::move(source), this);
    Timer_recorder = FRecorder->findChild<QTimer*>(QStringLiteral("Timer_recorder"));
    connect(FRecorder, &TRecorderSession::LineWritten, this,
        [this](int index) { StatusBarPanel1->setText(QStringLiteral("Logging... (%1)").arg(index)); });
    connect(FRecorder, &TRecorderSession::Stopped, this,
        [this](const QString& error) { Guarded([&] { OnRecorderStopped(error); }); });

    Label_SWVer->clear();
    Label_HWVer->clear();
    SetActionHint(Import1,
        QStringLiteral("Import ROM codes from file|If a gateway connected, ROM "
                       "codes from that file will be written "
                       "to the gateway."));
    SetActionHint(Export1, QStringLiteral("Save to file|Used to back up the gateway configurations."));
    SetActionHint(SWUpgrade1, QStringLiteral("|If connected, the firmware update window is open."));
    SetControlHint(SpdBtn_GWYSettings, QStringLiteral("RS485 and RS232 configuration"));

    PlaceWindow();
    UpdateConnectMenu();

    Settings1->menuAction()->setVisible(true);
    Pan_GWYSettingsHead->show();
    Pan_GWYSettings->show();

    FAboutDialog = new TdlgAboutZotrano(this);
}

void TMainForm::BuildLayout()
{
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    Client->setFixedSize(ClientWidth, ClientHeight - StatusBarHeight);

    Panel1 = Heading(Client, "Panel1", "Label1", "Communication", Label1);
    Panel1->setGeometry(8, 2, 154, 28);

    Frame_Komunikace1 = new TFrame_Komunikace(Client);
    Frame_Komunikace1->setObjectName(QStringLiteral("Frame_Komunikace1"));
    Frame_Komunikace1->setGeometry(8, 30, 154, 234);

    Pan_GWYSettingsHead = Heading(Client, "Pan_GWYSettingsHead", "Label_Caption", "Port settings", Label_Caption);
    Pan_GWYSettingsHead->setGeometry(8, 264, 154, 28);
    Pan_GWYSettingsHead->hide();

    Pan_GWYSettings = new QWidget(Client);
    Pan_GWYSettings->setObjectName(QStringLiteral("Pan_GWYSettings"));
    Pan_GWYSettings->setGeometry(8, 292, 154, 37);
    Pan_GWYSettings->hide();
    SpdBtn_GWYSettings = new QToolButton(Pan_GWYSettings);
    SpdBtn_GWYSettings->setObjectName(QStringLiteral("SpdBtn_GWYSettings"));
    SpdBtn_GWYSettings->setText(QStringLiteral("Edit"));
    SpdBtn_GWYSettings->setGeometry(39, 6, 76, 25);
    SpdBtn_GWYSettings->setCursor(Qt::PointingHandCursor);
    connect(
        SpdBtn_GWYSettings, &QToolButton::clicked, this, [this] { Guarded([this] { SpdBtn_GWYSettingsClick(); }); });

    Label_SWVer = new QLabel(Client);
    Label_SWVer->setObjectName(QStringLiteral("Label_SWVer"));
    Label_SWVer->setFont(FormFont(true));
    Label_SWVer->setGeometry(8, 560, 170, 15);
    Label_HWVer = new QLabel(Client);
    Label_HWVer->setObjectName(QStringLiteral("Label_HWVer"));
    Label_HWVer->setFont(FormFont(true));
    Label_HWVer->setGeometry(8, 575, 170, 15);

    Frame_Logo1 = new TFrame_Logo(Client);
    Frame_Logo1->setObjectName(QStringLiteral("Frame_Logo1"));
    Frame_Logo1->setGeometry(0, 594, 180, 66);

    Panel_MainTable = new QWidget(Client);
    Panel_MainTable->setObjectName(QStringLiteral("Panel_MainTable"));
    Panel_MainTable->setGeometry(180, 0, 1030, 662);
    Frame_LineTab1 = new TFrame_LineTab(1, Panel_MainTable);
    Frame_LineTab1->setObjectName(QStringLiteral("Frame_LineTab1"));
    Frame_LineTab1->move(0, 0);
    Frame_LineTab2 = new TFrame_LineTab(2, Panel_MainTable);
    Frame_LineTab2->setObjectName(QStringLiteral("Frame_LineTab2"));
    Frame_LineTab2->move(1030 - TFrame_LineTab::TabWidth, 0);
    // Each search window lies over the other line's table, so that the line being
    // searched stays in view beside it.
    Frame_FindNewTab1 = new TFrame_FindNewTab(1, Panel_MainTable);
    Frame_FindNewTab1->setObjectName(QStringLiteral("Frame_FindNewTab1"));
    Frame_FindNewTab1->move(1030 - TFrame_FindNewTab::TabWidth, 0);
    Frame_FindNewTab1->hide();
    Frame_FindNewTab2 = new TFrame_FindNewTab(2, Panel_MainTable);
    Frame_FindNewTab2->setObjectName(QStringLiteral("Frame_FindNewTab2"));
    Frame_FindNewTab2->move(0, 0);
    Frame_FindNewTab2->hide();

    setCentralWidget(Client);
}

void TMainForm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    const auto bind = [this](QAction* action, void (TMainForm::*handler)()) {
        connect(
            action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };

    File1 = bar->addMenu(QStringLiteral("File"));
    Import1 = Item(File1, "Import1", "Open", QKeySequence(Qt::CTRL | Qt::Key_O));
    Export1 = Item(File1, "Export1", "Save to File", QKeySequence(Qt::CTRL | Qt::Key_S));
    File1->addSeparator();
    Exit1 = Item(File1, "Exit1", "Exit", QKeySequence(Qt::ALT | Qt::Key_F4));
    bind(Import1, &TMainForm::Import1Click);
    bind(Export1, &TMainForm::Export1Click);
    bind(Exit1, &TMainForm::Exit1Click);

    Communication1 = bar->addMenu(QStringLiteral("Communication"));
    Connect1 = Item(Communication1, "Connect1", "Connect", QKeySequence(Qt::Key_F3));
    Disconnect1 = Item(Communication1, "Disconnect1", "Disconnect", QKeySequence(Qt::Key_F4));
    Disconnect1->setEnabled(false);
    bind(Connect1, &TMainForm::Connect1Click);
    bind(Disconnect1, &TMainForm::Disconnect1Click);

    Settings1 = bar->addMenu(QStringLiteral("Settings"));
    Settings1->menuAction()->setVisible(false);
    Portsetti1 = Item(Settings1, "Portsetti1", "Port  settings...");
    Settings1->addSeparator();
    Expertsettings1 = Item(Settings1, "Expertsettings1", "Expert settings...");
    bind(Portsetti1, &TMainForm::Portsetti1Click);
    bind(Expertsettings1, &TMainForm::Expertsettings1Click);

    UpgradeSW1 = bar->addMenu(QStringLiteral("Upgrade SW"));
    SWUpgrade1 = Item(UpgradeSW1, "SWUpgrade1", "Upgrade SW", QKeySequence(Qt::Key_F5));
    bind(SWUpgrade1, &TMainForm::SWUpgrade1Click);

    Descriptions1 = bar->addMenu(QStringLiteral("Descriptions"));
    ShowDescriptions1 = Item(Descriptions1, "ShowDescriptions1", "Show", QKeySequence(Qt::CTRL | Qt::Key_D));
    ShowDescriptions1->setCheckable(true);
    ShowDescriptions1->setChecked(false);
    DeleteDescriptions1 = Item(Descriptions1, "DeleteDescriptions1", "Delete");
    Descriptions1->addSeparator();
    SaveToFile1 = Item(Descriptions1, "SaveToFile1", "Save to File");
    LoadfomFile1 = Item(Descriptions1, "LoadfomFile1", "Load from File");
    bind(ShowDescriptions1, &TMainForm::ShowDescriptions1Click);
    bind(DeleteDescriptions1, &TMainForm::DeleteDescriptions1Click);
    bind(SaveToFile1, &TMainForm::SaveToFile1Click);
    bind(LoadfomFile1, &TMainForm::LoadfomFile1Click);

    Recorder1 = bar->addMenu(QStringLiteral("Recorder"));
    Startlogging1 = Item(Recorder1, "Startlogging1", "Start Logging");
    Startlogging1->setEnabled(false);
    StopLogging1 = Item(Recorder1, "StopLogging1", "Stop Logging");
    StopLogging1->setEnabled(false);
    Recorder1->addSeparator();
    RecordOptions1 = Item(Recorder1, "RecordOptions1", "Recorder Options");
    bind(Startlogging1, &TMainForm::Startlogging1Click);
    bind(StopLogging1, &TMainForm::StopLogging1Click);
    bind(RecordOptions1, &TMainForm::RecordOptions1Click);

    View1 = bar->addMenu(QStringLiteral("View"));
    Trends1 = Item(View1, "Trends1", "Trends...", QKeySequence(Qt::CTRL | Qt::Key_T));
    TrafficMonitor1 = Item(View1, "TrafficMonitor1", "Traffic monitor...", QKeySequence(Qt::CTRL | Qt::Key_M));
    SetActionHint(Trends1, QStringLiteral("Trends|Plots the temperatures of the channels as they are polled."));
    SetActionHint(TrafficMonitor1,
        QStringLiteral("Traffic monitor|Lists every request and reply "
                       "on the line, with its meaning and errors."));
    bind(Trends1, &TMainForm::Trends1Click);
    bind(TrafficMonitor1, &TMainForm::TrafficMonitor1Click);

    Help1 = bar->addMenu(QStringLiteral("Help"));
    ApplicationManual1 = Item(Help1, "ApplicationManual1", "LINKORA Tool User Manual", QKeySequence(Qt::Key_F1));
    GatewayManual1 = Item(Help1, "GatewayManual1", "Gateway 1-Wire/Modbus User Manual");
    GatewayManual1->setVisible(false);
    Help1->addSeparator();
    About2 = Item(Help1, "About2", "About...");
    bind(ApplicationManual1, &TMainForm::ApplicationManualClick);
    bind(GatewayManual1, &TMainForm::ApplicationManualClick);
    bind(About2, &TMainForm::About1Click);

    About1 = bar->addAction(QStringLiteral("About"));
    About1->setObjectName(QStringLiteral("About1"));
    bind(About1, &TMainForm::About1Click);
}

void TMainForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(StatusBarHeight);
    bar->setContentsMargins(0, 0, 0, 0);
    const auto panel = [bar](const char* name, int width) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setFixedWidth(width);
        label->setContentsMargins(2, 0, 2, 0);
        bar->addWidget(label);
        return label;
    };
    StatusBarPanel0 = panel("StatusBarPanel0", 1000);
    StatusBarPanel1 = panel("StatusBarPanel1", 200);
}

void TMainForm::PlaceWindow()
{
    // The frame's size is known only once the window manager has drawn it; a
    // single border and a caption are assumed, as the layout was drawn for them.
    const QMargins assumedFrame(4, 30, 4, 4);
    const QSize inner(ClientWidth, menuBar()->sizeHint().height() + ClientHeight);
    const QSize outer = inner.grownBy(assumedFrame);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const TWindowPlacement placement = PlaceMainWindow(workArea, outer);
    FOpenMaximized = placement.Maximized;
    if (!FOpenMaximized) {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setFixedSize(inner);
        move(placement.Frame.topLeft());
        return;
    }
    // Too small a screen: sizeable and maximized, the fixed layout scrolls where
    // it is cut.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ClientScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    // Where nothing honours the request to maximize (a display without a window
    // manager), the window would open at a scroll area's small default size.
    setGeometry(workArea.marginsRemoved(assumedFrame));
    setWindowState(Qt::WindowMaximized);
}

void TMainForm::ShowPlaced()
{
    if (FOpenMaximized)
        showMaximized();
    else
        show();
}

void TMainForm::SetPollIntervalOverride(int ms)
{
    FPollIntervalOverride = ms > 0 ? ms : 0;
    if (FPollIntervalOverride > 0)
        FCommunicator->SetPollInterval(FPollIntervalOverride);
}

void TMainForm::FormClose()
{
    if (FClosed)
        return;
    FClosed = true;
    if (FCommunicator)
        FCommunicator->Close();
    UnhookMainWindow(this);
}

void TMainForm::FormDestroy()
{
    if (FSaveSettings)
        SaveCommSettings();
    TLinkoraApplication::SetOnException(nullptr);
    if (AfComPort1)
        disconnect(AfComPort1, nullptr, this, nullptr);
    FCommunicator.reset();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ApplicationEvents1Hint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::ApplicationEvents1Hint(const QString& longHint)
{
    StatusBarPanel0->setText(longHint);
}

void TMainForm::OnBlock()
{
    uint16_t words[100];
    FCommunicator->GetReplyWords(words);
    ShowRegisterBlock(FCommunicator->GetBlockAddress(), words);
    FMonitorViews->BlockRead(FCommunicator->GetBlockAddress(), words);
}

void TMainForm::ShowRegisterBlock(uint16_t start, const uint16_t (&words)[100])
{
    switch (BlockKindOf(start)) {
    case TBlockKind::Channels:
        for (const TChannelRecord& record : ChannelRecordsFromBlock(start, words)) {
            if (TFrame_SensorBox* box = BoxOf(record.Number))
                box->UpdateFromRecord(record);
        }
        RecomputeLineStates();
        break;
    case TBlockKind::Service:
        Label_SWVer->setText(FirmwareVersionText(words));
        Label_HWVer->setText(HardwareVersionText(words));
        dlgGWYSettings->ShowSettingsBlock(words);
        Frame_FindNewTab1->ShowService(LineServiceFromBlock(words, 0));
        Frame_FindNewTab2->ShowService(LineServiceFromBlock(words, 1));
        break;
    case TBlockKind::FoundDevices:
        for (const TChannelRecord& record : FoundRecordsFromBlock(start, words))
            if (record.Number >= 1 && record.Number <= FFoundRows.size())
                FFoundRows.at(record.Number - 1)->ShowFoundDevice(record);
        break;
    case TBlockKind::Unknown:
        break;
    }
}

TFrame_SensorBox* TMainForm::BoxOf(int number) const
{
    return number >= 1 && number <= FBoxes.size() ? FBoxes.at(number - 1) : nullptr;
}

void TMainForm::RecomputeLineStates()
{
    uint8_t codes[40];
    for (int i = 0; i < 40; ++i)
        codes[i] = FBoxes.at(i)->Record().ErrorCode;
    Frame_LineTab1->ShowLineState(LineStateOf(codes, 20));
    Frame_LineTab2->ShowLineState(LineStateOf(codes + 20, 20));
}

QString TMainForm::PortForMessages() const
{
    const int number = Frame_Komunikace1->AfPortComboBox1->ComNumber();
    if (number > 0)
        return QStringLiteral("COM %1").arg(number);
    const QString name = Frame_Komunikace1->AfPortComboBox1->PortName();
    return name.isEmpty() ? QStringLiteral("COM 0") : name;
}

void TMainForm::ApplicationEvents1Exception(const std::exception& error)
{
    QString message = QString::fromStdString(error.what());
    if (message == QStringLiteral("Read data error - AfComPort1 ")) {
        // A reply cut short: drop the port quietly; polling goes on, counts the
        // timeouts, and in USB mode the panel disconnects itself.
        AfComPort1->Close();
        return;
    }
    if (message == QString::fromLatin1(TAfComPort::SettingsErrorText)) {
        // Ports elsewhere than on Windows have names, not numbers: the name stands
        // in for "COM n".
        message = QStringLiteral("Error setting parameters from DCB. %1 probably "
                                 "does not suport the selected baudrate.")
                      .arg(PortForMessages());
    }
    // The poll timer keeps running under an open error box; the same failure on
    // every tick must not stack up one box per tick.
    if (FShownErrors.contains(message))
        return;
    FShownErrors.insert(message);
    Dialogs().Error(message);
    FShownErrors.remove(message);
}

void TMainForm::OnPortLost(const QString& reason)
{
    const QString port = PortForMessages();
    Frame_Komunikace1->CheckBox_Connect->setChecked(false);
    Dialogs().Error(QStringLiteral("The communication port %1 is no longer "
                                   "available (%2). Connect again when the "
                                   "device is back.")
                        .arg(port, reason));
}

void TMainForm::LoadCommSettings()
{
    const TCommSettings s = ReadCommSettings();
    TFrame_Komunikace* f = Frame_Komunikace1;
    if (s.ComNum) {
        const QString name = s.ComName && !s.ComName->isEmpty()
            ? *s.ComName
            : (*s.ComNum > 0 ? QStringLiteral("COM%1").arg(*s.ComNum) : QString());
        f->AfPortComboBox1->SetPortName(name);
    }
    if (s.BR_Index)
        SelectPosition(f->ComboBox_BaudRate, *s.BR_Index);
    if (s.SlaveAddr_Index)
        SelectPosition(f->ComboBox_Addr, *s.SlaveAddr_Index);
    if (s.Parity_Index)
        SelectPosition(f->Cb_Parity, *s.Parity_Index);
    if (s.Stopbit_Index)
        SelectPosition(f->Cb_Stopbit, *s.Stopbit_Index);
    if (s.USB_Checked)
        f->CheckBox_USB->setChecked(*s.USB_Checked);
}

void TMainForm::SaveCommSettings() const
{
    const TFrame_Komunikace* f = Frame_Komunikace1;
    TCommSettings s;
    s.ComNum = f->AfPortComboBox1->ComNumber();
    s.ComName = f->AfPortComboBox1->PortName();
    s.BR_Index = f->ComboBox_BaudRate->currentIndex();
    s.SlaveAddr_Index = f->ComboBox_Addr->currentIndex();
    s.Parity_Index = f->Cb_Parity->currentIndex();
    s.Stopbit_Index = f->Cb_Stopbit->currentIndex();
    s.USB_Checked = f->CheckBox_USB->isChecked();
    WriteCommSettings(s);
}

void TMainForm::Frame_Komunikace1CheckBox_ConnectClick()
{
    Frame_Komunikace1->CheckBox_ConnectClick();
    if (Frame_Komunikace1->IsConnected()) {
        try {
            Frame_Komunikace1ComboBox_BaudRateChange();
            Frame_Komunikace1ComboBox_AddrChange();
            Frame_Komunikace1Cb_ParityChange();
            Frame_Komunikace1Cb_StopbitChange();
            // A port marked absent may have come since the last refresh; the list is
            // not refreshed while connected, so the mark is brought up to date now.
            if (Frame_Komunikace1->AfPortComboBox1->PortAbsent())
                Frame_Komunikace1->AfPortComboBox1->RefreshPorts();
            FCommunicator->Open(Frame_Komunikace1->AfPortComboBox1->PortName());
            ClearGatewayViews();
            FMonitorViews->ConnectionOpened(FCommunicator->Port()->PortName(), FCommunicator->GetSlaveAddress());
        } catch (...) {
            Frame_Komunikace1->CheckBox_Connect->setChecked(false);
            throw;
        }
    } else {
        FCommunicator->Close();
    }
    UpdateConnectMenu();
}

void TMainForm::UpdateConnectMenu()
{
    const bool connected = Frame_Komunikace1->IsConnected();
    Connect1->setEnabled(!connected);
    Disconnect1->setEnabled(connected);
    if (!FRecorder->Active())
        Startlogging1->setEnabled(connected);
}

void TMainForm::Frame_Komunikace1ComboBox_BaudRateChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    const int position
        = CheckedPosition(Frame_Komunikace1->ComboBox_BaudRate, static_cast<int>(BaudCodes.size()), "baud rate");
    FCommunicator->SetBaudIndex(position);
    if (FPollIntervalOverride > 0)
        FCommunicator->SetPollInterval(FPollIntervalOverride);
}

void TMainForm::Frame_Komunikace1ComboBox_AddrChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    const int position = CheckedPosition(Frame_Komunikace1->ComboBox_Addr, 247, "address");
    FCommunicator->SetSlaveAddress(static_cast<uint8_t>(position + 1));
}

void TMainForm::Frame_Komunikace1Cb_ParityChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    const int position = CheckedPosition(Frame_Komunikace1->Cb_Parity, 3, "parity");
    FCommunicator->SetParity(static_cast<uint8_t>(position));
}

void TMainForm::Frame_Komunikace1Cb_StopbitChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    const int position = CheckedPosition(Frame_Komunikace1->Cb_Stopbit, 2, "number of stop bits");
    FCommunicator->SetStopBits(static_cast<uint8_t>(position));
}

void TMainForm::ClearGatewayViews()
{
    Label_SWVer->clear();
    Label_HWVer->clear();
    dlgGWYSettings->ResetView();
    Frame_LineTab1->ResetLine();
    Frame_LineTab2->ResetLine();
    Frame_FindNewTab1->ClearSearch();
    Frame_FindNewTab2->ClearSearch();
}

void TMainForm::Connect1Click()
{
    Frame_Komunikace1->CheckBox_Connect->setChecked(true);
}

void TMainForm::Disconnect1Click()
{
    Frame_Komunikace1->CheckBox_Connect->setChecked(false);
}

void TMainForm::Exit1Click()
{
    close();
    QCoreApplication::quit();
}

namespace {
// The import's progress on the progress dialog, over a disabled main window.
class TMainImportView : public IImportView
{
public:
    TMainImportView(TMainForm* form, TForm_ProgressDialog* dialog)
        : FForm(form)
        , FDialog(dialog)
    {
    }

    void Begin(const QString& caption, int maximum) override
    {
        FDialog->setWindowTitle(caption);
        FForm->setEnabled(false);
        // A window of its own stays usable under a disabled owner once enabled
        // again.
        FDialog->setEnabled(true);
        FDialog->show();
        FDialog->CentreOnOwner();
        FDialog->SetMaximum(maximum);
        FDialog->SetProgress(0);
        FDialog->SetText(QString());
        FDialog->RepaintNow();
    }
    void Step(int position, const QString& text) override
    {
        FDialog->SetProgress(position);
        FDialog->SetText(text);
        FDialog->RepaintNow();
    }
    bool Reconnect() override
    {
        Guarded([this] { FForm->Frame_Komunikace1->CheckBox_Connect->setChecked(true); });
        return FForm->Frame_Komunikace1->IsConnected();
    }
    void Finish() override
    {
        FDialog->hide();
        FForm->setEnabled(true);
    }

private:
    TMainForm* FForm;
    TForm_ProgressDialog* FDialog;
};
} // namespace

TForm_ProgressDialog* TMainForm::ProgressDialog()
{
    if (!FProgressDialog)
        FProgressDialog = new TForm_ProgressDialog(this);
    return FProgressDialog;
}

void TMainForm::SpdBtn_GWYSettingsClick()
{
    if (!FCommunicator->IsActive()) {
        Dialogs().Information(QStringLiteral("Communication port is inactive."));
        return;
    }
    dlgGWYSettings->ShowNonModal();
}

void TMainForm::Portsetti1Click()
{
    SpdBtn_GWYSettings->click();
}

void TMainForm::Expertsettings1Click()
{
    if (!FCommunicator->IsActive()) {
        Dialogs().Information(QStringLiteral("Communication port is inactive."));
        return;
    }
    dlgGWYSettings->ShowExpert();
}

void TMainForm::About1Click()
{
    FAboutDialog->ShowCentred();
}

void TMainForm::Export1Click()
{
    const QString path = ChooseSaveFileName(QString::fromLatin1(BackupFilter), QString::fromLatin1(BackupExtension));
    if (path.isEmpty())
        return;
    TBackupRecords records;
    for (int i = 0; i < ChannelCount; ++i)
        records[static_cast<size_t>(i)] = FBoxes.at(i)->Record();
    WriteBackupFile(path, records);
}

void TMainForm::Import1Click()
{
    const QString path = ChooseOpenFileName(QString::fromLatin1(BackupFilter), QString::fromLatin1(BackupExtension));
    if (path.isEmpty())
        return;
    TBackupRecords records;
    if (!BackupFromBytes(ReadWholeFile(path), records)) {
        Dialogs().Error(QString::fromLatin1(ReadErrorText));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!FCommunicator->IsActive()) {
        // Without a gateway the file is only shown; 254 shows its values without an
        // error text.
        for (int i = 0; i < ChannelCount; ++i) {
            TChannelRecord record = records[static_cast<size_t>(i)];
            record.ErrorCode = 254;
            FBoxes.at(i)->UpdateFromRecord(record);
        }
        return;
    }
    if (!Dialogs().ConfirmOkCancel(
            QStringLiteral("The gateway configuration will be overwritten by the file %1?").arg(name)))
        return;
    TMainImportView view(this, ProgressDialog());
    FCommunicator->WriteChannelsFromFile(
        std::vector<TChannelRecord>(records.begin(), records.end()), ChannelCount - 1, name, view);
}

// The actions below belong to the gateway settings, backup, descriptions,
// recorder, firmware, manual and about windows; each takes over its menu item
// when it exists.
void TMainForm::SWUpgrade1Click()
{
    TForm_Programmer::RunHandOver(*this, Form_Programmer);
}
void TMainForm::ApplicationManualClick()
{
    if (THelpOpener* help = HelpOpener())
        help->OpenManual(QString::fromLatin1(HelpManual::FileName), QString::fromLatin1(HelpManual::ResourceName),
            QString::fromLatin1(HelpManual::DefaultExtension));
}
void TMainForm::Trends1Click()
{
    FMonitorViews->ShowTrends();
}
void TMainForm::TrafficMonitor1Click()
{
    FMonitorViews->ShowTraffic();
}

void TMainForm::EditChannelClick(TFrame_SensorBox* box)
{
    if (!box)
        return;
    // Tell a closed port or a silent gateway before the user types sixteen digits
    // in vain.
    const TWriteRefusal refusal = FCommunicator->WriteRefusal(false);
    if (refusal != TWriteRefusal::None) {
        ReportWriteRefusal(refusal);
        return;
    }
    const std::optional<TRomWords> words = AskChannelRom(box->ChannelNumber(), box->ROMCodeText(), &InputROMCode);
    if (words)
        FCommunicator->EnterChannelRom(*words, box->Number());
}

void TMainForm::SaveNewClick(TFrame_SensorBox* box)
{
    if (box)
        FCommunicator->SaveNewDevice(box->Number());
}

void TMainForm::DeleteChannelClick(TFrame_SensorBox* box)
{
    if (box)
        FCommunicator->DeleteChannel(box->Number());
}

void TMainForm::WireSearchWindows()
{
    const auto bind = [this](QAbstractButton* button, void (TMainForm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(Frame_LineTab1->SpeedButton_AddNew, &TMainForm::Frame_LineTab1Button_SelectNewClick);
    bind(Frame_LineTab2->SpeedButton_AddNew, &TMainForm::Frame_LineTab2Button_SelectNewClick);
    bind(Frame_FindNewTab1->Button_Close, &TMainForm::Frame_FindNewTab1Button_CloseClick);
    bind(Frame_FindNewTab2->Button_Close, &TMainForm::Frame_FindNewTab2Button_CloseClick);
    bind(Frame_FindNewTab1->Button_FindNew, &TMainForm::Frame_FindNewTab1Button_FindNewClick);
    bind(Frame_FindNewTab2->Button_FindNew, &TMainForm::Frame_FindNewTab2Button_FindNewClick);
    bind(Frame_FindNewTab1->Button_FindNewAll, &TMainForm::Frame_FindNewTab1Button_FindNewAllClick);
    bind(Frame_FindNewTab2->Button_FindNewAll, &TMainForm::Frame_FindNewTab2Button_FindNewAllClick);
    bind(Frame_FindNewTab1->Button_FindAll, &TMainForm::Frame_FindNewTab1Button_FindAllClick);
    bind(Frame_FindNewTab2->Button_FindAll, &TMainForm::Frame_FindNewTab2Button_FindAllClick);
    for (TFrame_SensorNewBox* row : std::as_const(FFoundRows)) {
        if (row->RowNumber() <= TFrame_FindNewTab::RowsPerLine)
            row->SetSaveClick([this](TFrame_SensorNewBox* r) { Guarded([&] { Frame_SensorNewBox1Button1Click(r); }); });
        else
            row->SetSaveClick([this](TFrame_SensorNewBox* r) { Guarded([&] { Frame_SensorNewBox2Button1Click(r); }); });
    }
}

TFrame_LineTab* TMainForm::LineTab(int lineNumber) const
{
    return lineNumber == 2 ? Frame_LineTab2 : Frame_LineTab1;
}

TFrame_FindNewTab* TMainForm::FindNewTab(int lineNumber) const
{
    return lineNumber == 2 ? Frame_FindNewTab2 : Frame_FindNewTab1;
}

void TMainForm::OpenSearch(int lineNumber)
{
    LineTab(lineNumber)->SpeedButton_AddNewClick();
    FindNewTab(lineNumber)->show();
    FindNewTab(lineNumber)->raise();
}

void TMainForm::CloseSearch(int lineNumber)
{
    FindNewTab(lineNumber)->hide();
    LineTab(lineNumber)->SpeedButton_AddNew->setEnabled(true);
    LineTab(lineNumber)->SetAddNewMode(false);
}

void TMainForm::SearchCommand(int lineNumber, uint16_t command)
{
    const int L = lineNumber - 1;
    TWriteRefusal refusal = TWriteRefusal::None;
    if (command == Cmd::FindNew)
        refusal = FCommunicator->FindNew(L);
    else if (command == Cmd::FindNewAll)
        refusal = FCommunicator->FindNewAll(L);
    else
        refusal = FCommunicator->FindAll(L);
    // A command refused for a pending batch or a silent gateway changed nothing:
    // what the window shows is still the last search's result.
    if (refusal != TWriteRefusal::Busy && refusal != TWriteRefusal::LinkTimeout)
        FindNewTab(lineNumber)->ClearSearch();
}

void TMainForm::SaveFoundRow(int lineNumber, TFrame_SensorNewBox* row)
{
    if (!FCommunicator->IsActive()) {
        ReportWriteRefusal(TWriteRefusal::PortInactive);
        return;
    }
    if (!row)
        return;
    const int channel = AskTargetChannel(row->Index(), lineNumber);
    if (channel >= 0)
        FCommunicator->SaveFoundDevice(row->Index(), channel - ChannelNumberingBase);
}

void TMainForm::Frame_LineTab1Button_SelectNewClick()
{
    OpenSearch(1);
}

void TMainForm::Frame_LineTab2Button_SelectNewClick()
{
    OpenSearch(2);
}

void TMainForm::Frame_FindNewTab1Button_CloseClick()
{
    CloseSearch(1);
}

void TMainForm::Frame_FindNewTab2Button_CloseClick()
{
    CloseSearch(2);
}

void TMainForm::Frame_FindNewTab1Button_FindNewClick()
{
    SearchCommand(1, Cmd::FindNew);
}

void TMainForm::Frame_FindNewTab2Button_FindNewClick()
{
    SearchCommand(2, Cmd::FindNew);
}

void TMainForm::Frame_FindNewTab1Button_FindNewAllClick()
{
    SearchCommand(1, Cmd::FindNewAll);
}

void TMainForm::Frame_FindNewTab2Button_FindNewAllClick()
{
    SearchCommand(2, Cmd::FindNewAll);
}

void TMainForm::Frame_FindNewTab1Button_FindAllClick()
{
    SearchCommand(1, Cmd::FindAll);
}

void TMainForm::Frame_FindNewTab2Button_FindAllClick()
{
    SearchCommand(2, Cmd::FindAll);
}

void TMainForm::Frame_SensorNewBox1Button1Click(TFrame_SensorNewBox* row)
{
    SaveFoundRow(1, row);
}

void TMainForm::Frame_SensorNewBox2Button1Click(TFrame_SensorNewBox* row)
{
    SaveFoundRow(2, row);
}

void TMainForm::ShowDescriptions1Click()
{
    // The action has already toggled its check mark.
    Frame_LineTab1->SetShowDescriptions(ShowDescriptions1->isChecked());
    Frame_LineTab2->SetShowDescriptions(ShowDescriptions1->isChecked());
}

void TMainForm::DeleteDescriptions1Click()
{
    if (!Dialogs().WarningYesNo(QStringLiteral("All descriptions will be lost. Continue?")))
        return;
    Frame_LineTab1->ClearDescriptions();
    Frame_LineTab2->ClearDescriptions();
}

void TMainForm::SaveToFile1Click()
{
    const QString path = ChooseSaveFileName(QStringLiteral("Text files (*.txt)|*.TXT"), QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    TDynamicBackupArray rows;
    Frame_LineTab1->AppendBackupRows(rows);
    Frame_LineTab2->AppendBackupRows(rows);
    WriteDescriptionsFile(path, rows, QDateTime::currentDateTime());
}

void TMainForm::LoadfomFile1Click()
{
    const QString path
        = ChooseOpenFileName(QStringLiteral("Text files (*.txt)|*.TXT|All files (*.*)|*.*"), QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    const TDescriptionRows rows = ParseDescriptions(ReadTextFileLines(path));
    if (!rows.Valid) {
        Dialogs().Error(QStringLiteral("Error reading file."));
        return;
    }
    Frame_LineTab1->AssignDescriptions(rows.Line1, TFrame_LineTab::BoxesPerLine - 1);
    Frame_LineTab2->AssignDescriptions(rows.Line2, TFrame_LineTab::BoxesPerLine - 1);
}

void TMainForm::Startlogging1Click()
{
    const QString path = ChooseSaveFileName(QStringLiteral("CSV text files (*.csv)|*.CSV"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    TRecorderStart start;
    start.Path = path;
    start.PeriodSeconds = Form_RecSettings->Period();
    Frame_LineTab1->AppendBackupRows(start.Rows);
    Frame_LineTab2->AppendBackupRows(start.Rows);
    const QString error = FRecorder->Start(start);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    Startlogging1->setEnabled(false);
    StopLogging1->setEnabled(true);
    StatusBarPanel1->setText(QStringLiteral("Logging..."));
    // Where the log really goes, also when the chosen file could not be created.
    StatusBarPanel1->setToolTip(QDir::toNativeSeparators(FRecorder->FileName()));
    FRecorder->TimerTick();
    if (FRecorder->Active() && FRecorder->UsedFallback())
        Dialogs().Information(FRecorder->FallbackText());
}

void TMainForm::Timer_recorderTimer()
{
    FRecorder->TimerTick();
}

void TMainForm::OnRecorderStopped(const QString& error)
{
    StopLogging1Click();
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

void TMainForm::StopLogging1Click()
{
    StopLogging1->setEnabled(false);
    Startlogging1->setEnabled(Frame_Komunikace1->IsConnected());
    FRecorder->Stop();
    StatusBarPanel1->setText(QStringLiteral("Logging stopped."));
}

void TMainForm::RecordOptions1Click()
{
    Form_RecSettings->exec();
}
