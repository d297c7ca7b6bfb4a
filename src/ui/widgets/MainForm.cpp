/*
 * Builds the application's main window and joins its panels to the gateway communicator.
 * FormCreate creates the views, gathers the 40 channel boxes and the found-device rows into lists
 * whose positions follow their numbers, and sends every box and port event through Guarded so that
 * failures reach ApplicationEvents1Exception. Each block the communicator reads goes through
 * OnBlock to ShowRegisterBlock, which routes it by start address to the channel boxes, the service
 * views or the search rows. Connecting pushes the panel's serial settings to the communicator
 * before opening the port. The menu actions cover backup import and export, description files, the
 * recorder and the other windows.
 */
#include "ui/widgets/MainForm.h"

#include "app/HelpOpener.h"
#include "app/widgets/DlgAbout.h"
#include "app/widgets/FormProgressDialog.h"
#include "comm/widgets/FrameKomunikace.h"
#include "firmware/widgets/FormProgrammer.h"
#include "gateway/BackupFile.h"
#include "gateway/DescriptionsFile.h"
#include "gateway/DeviceSearch.h"
#include "gateway/GWYKomunikator.h"
#include "gateway/RomEntry.h"
#include "monitor/widgets/MonitorViews.h"
#include "platform/AfComPort.h"
#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/FileChoice.h"
#include "platform/Settings.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/LayoutScaler.h"
#include "platform/widgets/LinkoraApplication.h"
#include "platform/widgets/SingleInstance.h"
#include "platform/widgets/WindowPlace.h"
#include "recorder/RecorderSession.h"
#include "recorder/widgets/FormRecSettings.h"
#include "ui/widgets/DlgGWYSettings.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/FrameSensorNewBox.h"
#include "ui/widgets/MainImportView.h"
#include "ui/widgets/MaskInputBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

namespace {
// Throws with a message naming the missing choice when the box has no current row (-1) or a row
// outside 0..count-1, so nothing out of range reaches the communicator.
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
    // FormClose comes first and is guarded by FClosed, so a window already closed by closeEvent is
    // not closed twice.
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
    // n is a 1-based channel number; QList::value gives nullptr for a position outside the list,
    // so an unknown channel gets an empty label, as does a box showing its ROM code.
    FMonitorViews->SetLabelSource([this](int n) {
        const TFrame_SensorBox* box = FBoxes.value(n - 1);
        return box && box->ShowDescription() ? box->Description() : QString();
    });

    // The port must exist before the communicator, which is built around it.
    AfComPort1 = new TAfComPort(this, QStringLiteral("AfComPort1"));
    FCommunicator = std::make_unique<TGWYKomunikator>(AfComPort1);
    FCommunicator->SetOnBlock([this] { OnBlock(); });
    FCommunicator->SetOnCounters([this](const TCounterValues& v) { Frame_Komunikace1->ShowCounters(v); });
    // The poll timer and the serial port's notifications must not be unwound by an error:
    // the communicator hands their failures to the application-wide handler through this.
    FCommunicator->SetTickGuard([](const std::function<void()>& tick) { Guarded(tick); });
    connect(AfComPort1, &TAfComPort::PortLost, this,
        [this](const QString& reason) { Guarded([&] { OnPortLost(reason); }); });
    // The form's exception handler is installed here and removed in FormDestroy before the form's
    // members go away.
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
    // The recorder treats the link as alive only while connected and while the last poll did not
    // time out.
    source.LinkAlive = [this] { return Frame_Komunikace1->IsConnected() && !Frame_Komunikace1->FLastTimeout; };
    source.Records = [this] {
        TDynamicLogArray records;
        Frame_LineTab1->AppendLogRecords(records);
        Frame_LineTab2->AppendLogRecords(records);
        return records;
    };
    FRecorder = new TRecorderSession(std::move(source), this);
    // Looked up by object name among the recorder session's children.
    Timer_recorder = FRecorder->findChild<QTimer*>(QStringLiteral("Timer_recorder"));
    connect(FRecorder, &TRecorderSession::LineWritten, this,
        [this](int index) { StatusBarPanel1->setText(QStringLiteral("Logging... (%1)").arg(index)); });
    connect(FRecorder, &TRecorderSession::Stopped, this,
        [this](const QString& error) { Guarded([&] { OnRecorderStopped(error); }); });

    Label_SWVer->clear();
    Label_HWVer->clear();

    PlaceWindow();
    UpdateConnectMenu();

    Settings1->menuAction()->setVisible(true);
    Pan_GWYSettingsHead->show();
    Pan_GWYSettings->show();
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
    // Any value of zero or below turns the override off; for example -5 stores 0 and leaves the
    // communicator's interval unchanged, while 500 is sent at once.
    FPollIntervalOverride = ms > 0 ? ms : 0;
    if (FPollIntervalOverride > 0)
        FCommunicator->SetPollInterval(FPollIntervalOverride);
}

void TMainForm::FormClose()
{
    // FClosed makes the close steps run once, whether closeEvent or the destructor gets here
    // first.
    if (FClosed)
        return;
    FClosed = true;
    if (FCommunicator)
        FCommunicator->Close();
    UnhookMainWindow(this);
}

void TMainForm::FormDestroy()
{
    // The communication settings are written only when FSaveSettings is set.
    if (FSaveSettings)
        SaveCommSettings();
    // Removed before the communicator is reset, so no later failure calls into a form being
    // destroyed.
    TLinkoraApplication::SetOnException(nullptr);
    // Port signals to this form are cut before the communicator goes, so a late PortLost cannot
    // reach a half-destroyed form.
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
    // Status tips are shown in the first status bar panel and consumed here, so the base window
    // does not handle them too.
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
    // The reply words are read once and the same block, with its start address, goes to both the
    // panels and the monitor views.
    TRegisterBlock words;
    FCommunicator->GetReplyWords(words);
    ShowRegisterBlock(FCommunicator->GetBlockAddress(), words);
    FMonitorViews->BlockRead(FCommunicator->GetBlockAddress(), words);
}

void TMainForm::ShowRegisterBlock(uint16_t start, const TRegisterBlock& words)
{
    // The block's start address alone decides which views it feeds; blocks of unknown kind are
    // dropped.
    switch (BlockKindOf(start)) {
    case TBlockKind::Channels:
        // Records whose number has no box are skipped; the line states are recomputed once, after
        // the whole block has been applied.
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
        // The service block carries data for both lines: index 0 feeds the first search tab, 1 the
        // second.
        Frame_FindNewTab1->ShowService(LineServiceFromBlock(words, 0));
        Frame_FindNewTab2->ShowService(LineServiceFromBlock(words, 1));
        break;
    case TBlockKind::FoundDevices:
        // Only records numbered 1 up to the number of found rows reach a row; record 1 goes to the
        // first row, and any other record is dropped.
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
    // For example number 1 gives the first box, 40 the last of forty; 0 or a number past the list
    // gives nullptr.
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
    // A numbered port is named "COM 3" for number 3; otherwise its name is used, and an empty name
    // becomes "COM 0".
    const int number = Frame_Komunikace1->AfPortComboBox1->ComNumber();
    if (number > 0)
        return QStringLiteral("COM %1").arg(number);
    const QString name = Frame_Komunikace1->AfPortComboBox1->PortName();
    return name.isEmpty() ? QStringLiteral("COM 0") : name;
}

void TMainForm::ApplicationEvents1Exception(const std::exception& error)
{
    QString message = QString::fromStdString(error.what());
    // Only this exact message text gets the quiet path.
    if (message == QStringLiteral("Read data error - AfComPort1 ")) {
        // A reply cut short: drop the port quietly; polling goes on, counts the
        // timeouts, and in USB mode the panel disconnects itself.
        AfComPort1->Close();
        return;
    }
    if (message == QString::fromLatin1(TAfComPort::SettingsErrorText)) {
        // Ports elsewhere than on Windows have names, not numbers: the name stands in for "COM n".
        message
            = QStringLiteral("Error setting parameters from DCB. %1 probably does not suport the selected baudrate.")
                  .arg(PortForMessages());
    }
    // The poll timer keeps running under an open error box; the same failure on every
    // tick must not stack up one box per tick.
    if (FShownErrors.contains(message))
        return;
    // The message stays in the set while its modal box is open and is removed once the box is
    // closed, so the same failure can be shown again afterwards.
    FShownErrors.insert(message);
    Dialogs().Error(message);
    FShownErrors.remove(message);
}

void TMainForm::OnPortLost(const QString& reason)
{
    const QString port = PortForMessages();
    // The message uses the port name read above and the reason given with the signal.
    Frame_Komunikace1->CheckBox_Connect->setChecked(false);
    Dialogs().Error(QStringLiteral("The communication port %1 is no longer available (%2). Connect again when the "
                                   "device is back.")
                        .arg(port, reason));
}

void TMainForm::LoadCommSettings()
{
    Frame_Komunikace1->ApplySelections(SelectionsFromSettings(CommSettingsInLists(ReadCommSettings())));
}

void TMainForm::SaveCommSettings() const
{
    WriteCommSettings(SettingsFromSelections(Frame_Komunikace1->Selections()));
}

void TMainForm::Frame_Komunikace1CheckBox_ConnectClick()
{
    // The panel handles the checkbox first; IsConnected then tells which way it went.
    Frame_Komunikace1->CheckBox_ConnectClick();
    if (Frame_Komunikace1->IsConnected()) {
        try {
            // All four serial settings are pushed to the communicator before the port is opened,
            // so the port opens with the panel's current choices; a missing choice throws from
            // CheckedPosition.
            Frame_Komunikace1ComboBox_BaudRateChange();
            Frame_Komunikace1ComboBox_AddrChange();
            Frame_Komunikace1Cb_ParityChange();
            Frame_Komunikace1Cb_StopbitChange();
            // A port marked absent may have come since the last refresh; the list is not
            // refreshed while connected, so the mark is brought up to date now.
            if (Frame_Komunikace1->AfPortComboBox1->PortAbsent())
                Frame_Komunikace1->AfPortComboBox1->RefreshPorts();
            FCommunicator->Open(Frame_Komunikace1->AfPortComboBox1->PortName());
            // Cleared after a successful open, so versions, settings and search results from an
            // earlier connection are not shown against the new one.
            ClearGatewayViews();
            FMonitorViews->ConnectionOpened(FCommunicator->Port()->PortName(), FCommunicator->GetSlaveAddress());
        } catch (...) {
            // Any failure unticks the box and is rethrown so that the application-wide handler
            // reports it.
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
    // While logging runs the start item is left as Startlogging1Click set it, disabled.
    if (!FRecorder->Active())
        Startlogging1->setEnabled(connected);
}

void TMainForm::Frame_Komunikace1ComboBox_BaudRateChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    // The baud position must lie within BaudCodes; a positive poll override is applied again after
    // the new baud index is set.
    const int position
        = CheckedPosition(Frame_Komunikace1->ComboBox_BaudRate, static_cast<int>(BaudCodes.size()), "baud rate");
    FCommunicator->SetBaudIndex(position);
    if (FPollIntervalOverride > 0)
        FCommunicator->SetPollInterval(FPollIntervalOverride);
}

void TMainForm::Frame_Komunikace1ComboBox_AddrChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    // List positions 0..246 become slave addresses 1..247; for example position 0 sends address 1.
    const int position = CheckedPosition(Frame_Komunikace1->ComboBox_Addr, 247, "address");
    FCommunicator->SetSlaveAddress(static_cast<uint8_t>(position + 1));
}

void TMainForm::Frame_Komunikace1Cb_ParityChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    // The parity position 0..2 is sent as it stands.
    const int position = CheckedPosition(Frame_Komunikace1->Cb_Parity, 3, "parity");
    FCommunicator->SetParity(static_cast<uint8_t>(position));
}

void TMainForm::Frame_Komunikace1Cb_StopbitChange()
{
    Frame_Komunikace1->ComboBox_BaudRateChange();
    // The stop bits position 0..1 is sent as it stands.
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
    // Menu connect only ticks the panel's checkbox, the same control the user ticks by hand.
    Frame_Komunikace1->CheckBox_Connect->setChecked(true);
}

void TMainForm::Disconnect1Click()
{
    Frame_Komunikace1->CheckBox_Connect->setChecked(false);
}

void TMainForm::Exit1Click()
{
    // close() runs closeEvent, and with it FormClose, before the event loop is told to quit.
    close();
    QCoreApplication::quit();
}

void TMainForm::OfferPort(const QString& portName)
{
    // The name is added to the list before it is selected, so a port the list does not hold can
    // still be chosen.
    Frame_Komunikace1->AfPortComboBox1->AddExtraPort(portName);
    Frame_Komunikace1->AfPortComboBox1->SetPortName(portName);
}

TForm_ProgressDialog* TMainForm::ProgressDialog()
{
    // Made on first use and owned by the form, so later imports reuse the same dialog.
    if (!FProgressDialog)
        FProgressDialog = new TForm_ProgressDialog(this);
    return FProgressDialog;
}

void TMainForm::SpdBtn_GWYSettingsClick()
{
    // The settings dialog opens only while the communicator is active; otherwise the user is told
    // and nothing opens.
    if (!FCommunicator->IsActive()) {
        Dialogs().Information(QStringLiteral("Communication port is inactive."));
        return;
    }
    dlgGWYSettings->ShowNonModal();
}

void TMainForm::Portsetti1Click()
{
    // Goes through the button's click, so the menu item gets the same activity check as the
    // button.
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
    // Made when first asked for: its logo is drawn at sizes the start-up needs nowhere else.
    if (!FAboutDialog)
        FAboutDialog = new TdlgAboutZotrano(this);
    FAboutDialog->ShowCentred();
}

void TMainForm::Export1Click()
{
    const QString path = ChooseSaveFileName(QString::fromLatin1(BackupFilter), QString::fromLatin1(BackupExtension));
    if (path.isEmpty())
        return;
    // Each box's stored record is written, including channels whose box is frozen, in channel
    // order taken from FBoxes.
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
    if (!ReadBackupFile(path, records)) {
        Dialogs().Error(QString::fromLatin1(ReadErrorText));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!FCommunicator->IsActive()) {
        // Without a gateway the file is only shown; 254 shows its values without an error text.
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
    // The callback lets the import reconnect: it ticks the connect box under Guarded, so a failed
    // reconnect is reported without unwinding the write, and returns whether the link is up.
    TMainImportView view(this, ProgressDialog(), [this] {
        Guarded([this] { Frame_Komunikace1->CheckBox_Connect->setChecked(true); });
        return Frame_Komunikace1->IsConnected();
    });
    FCommunicator->WriteChannelsFromFile(
        std::vector<TChannelRecord>(records.begin(), records.end()), ChannelCount - 1, name, view);
}

// The actions below belong to the gateway settings, backup, descriptions, recorder,
// firmware, manual and about windows; each takes over its menu item when it exists.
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
    // Tell a closed port or a silent gateway before the user types sixteen digits in vain.
    const TWriteRefusal refusal = FCommunicator->WriteRefusal(false);
    if (refusal != TWriteRefusal::None) {
        ReportWriteRefusal(refusal);
        return;
    }
    // The box's ChannelNumber and ROM code text are shown to the user, while the write uses the
    // box's sequence Number; nothing is written unless the ask returns words.
    const std::optional<TRomWords> words = AskChannelRom(box->ChannelNumber(), box->ROMCodeText(), &InputROMCode);
    if (words)
        FCommunicator->EnterChannelRom(*words, box->Number());
}

void TMainForm::SaveNewClick(TFrame_SensorBox* box)
{
    // A null box is ignored; otherwise the box's sequence number identifies the channel to the
    // communicator.
    if (box)
        FCommunicator->SaveNewDevice(box->Number());
}

void TMainForm::DeleteChannelClick(TFrame_SensorBox* box)
{
    // A null box is ignored; otherwise the box's sequence number identifies the channel to delete.
    if (box)
        FCommunicator->DeleteChannel(box->Number());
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
    // An unreadable file changes no description on either line.
    const TDescriptionRows rows = ReadDescriptionsFile(path);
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
    // A start error is thrown so that the application-wide handler reports it; the menu items and
    // status panel change only after a successful start.
    const QString error = FRecorder->Start(start);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    Startlogging1->setEnabled(false);
    StopLogging1->setEnabled(true);
    StatusBarPanel1->setText(QStringLiteral("Logging..."));
    // Where the log really goes, also when the chosen file could not be created.
    StatusBarPanel1->setToolTip(QDir::toNativeSeparators(FRecorder->FileName()));
    // Ticks once at once instead of waiting a full timer period; the fallback notice is shown only
    // if the recorder is still running after that tick.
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
    // The menu items and status text are reset before the error is thrown, so they stay correct
    // even though the throw ends this handler.
    StopLogging1Click();
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

void TMainForm::StopLogging1Click()
{
    StopLogging1->setEnabled(false);
    // Start logging becomes available again only while connected.
    Startlogging1->setEnabled(Frame_Komunikace1->IsConnected());
    FRecorder->Stop();
    StatusBarPanel1->setText(QStringLiteral("Logging stopped."));
}

void TMainForm::RecordOptions1Click()
{
    // The settings window is centred on the main window and run modally.
    CentreOnOwner(Form_RecSettings, this);
    Form_RecSettings->exec();
}
