#pragma once
// The program's main window: the communication panel, the gateway's versions, the
// two line tables, the main menu and the status bar. It owns the serial port and
// the gateway communicator and turns every block they read into what the user sees.

#include "comm/Pocitadlo.h"
#include "firmware/widgets/FirmwareHandOver.h"
#include "gateway/BlockDispatch.h"
#include "gateway/ChannelRecord.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <exception>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QScreen;
class QToolButton;
class QTimer;
class TAfComPort;
class TForm_RecSettings;
class TFrame_FindNewTab;
class TFrame_Komunikace;
class TFrame_LineTab;
class TFrame_Logo;
class TFrame_SensorBox;
class TForm_Programmer;
class TFrame_SensorNewBox;
class TGWYKomunikator;
class TLayoutScaler;
class TdlgAboutZotrano;
class TdlgGWYSettings;
class TForm_ProgressDialog;
class TMonitorViews;
class TRecorderSession;

class TMainForm : public QMainWindow, private TFirmwareHandOver
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1211;
    static constexpr int ClientHeight = 681;
    static constexpr int StatusBarHeight = 19;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The block dispatch: start address of a block read from the gateway and its 100 registers.
    void ShowRegisterBlock(uint16_t start, const TRegisterBlock& words);

    // The application-wide handler of errors nothing else caught.
    void ApplicationEvents1Exception(const std::exception& error);
    // Shows the long part of the current hint in the first status bar panel.
    void ApplicationEvents1Hint(const QString& longHint);

    // Reads the saved link settings into the communication panel (start-up).
    void LoadCommSettings();
    // Writes the communication panel's settings (shut-down).
    void SaveCommSettings() const;
    // Whether the settings are written back when the window is destroyed.
    void SetSaveSettingsOnDestroy(bool save) { FSaveSettings = save; }

    // Shows the window as the start-up placement decided: centred or maximized.
    void ShowPlaced();
    bool OpensMaximized() const { return FOpenMaximized; }
    // The factor the fixed layout is drawn at to fit the window's screen: 1 as drawn.
    double LayoutScale() const;
    // Polling faster than the baud rate asks for, for tests and demonstrations; 0 for the normal interval.
    void SetPollIntervalOverride(int ms);

    TGWYKomunikator* Communicator() const { return FCommunicator.get(); }
    TAfComPort* ComPort() const { return AfComPort1; }
    const QList<TFrame_SensorBox*>& Boxes() const { return FBoxes; }
    // The box of channel number 1..40; none for any other number, which no decoded
    // record may turn into a look-up past the list.
    TFrame_SensorBox* BoxOf(int number) const;
    // The found-device rows of the two search windows, rows 1..40 at positions 0..39.
    const QList<TFrame_SensorNewBox*>& FoundRows() const { return FFoundRows; }
    // The firmware update window, once "Upgrade SW" has opened it.
    TForm_Programmer* FirmwareWindow() const { return Form_Programmer; }

    // Adds a port the system does not list (a pseudo-terminal, the demonstration's link)
    // to the panel's list and selects it.
    void OfferPort(const QString& portName);
    // The progress dialog of the configuration import; created on first use.
    TForm_ProgressDialog* ProgressDialog();

    // Handlers of the communication panel, in place of the panel's own.
    void Frame_Komunikace1CheckBox_ConnectClick();
    void Frame_Komunikace1ComboBox_BaudRateChange();
    void Frame_Komunikace1ComboBox_AddrChange();
    void Frame_Komunikace1Cb_ParityChange();
    void Frame_Komunikace1Cb_StopbitChange();
    void ClearGatewayViews();

    // The "Edit" button under "Port settings".
    void SpdBtn_GWYSettingsClick();

    // Menu handlers.
    void Import1Click();
    void Export1Click();
    void Exit1Click();
    void Connect1Click();
    void Disconnect1Click();
    void Portsetti1Click();
    void Expertsettings1Click();
    void SWUpgrade1Click();
    void ShowDescriptions1Click();
    void DeleteDescriptions1Click();
    void SaveToFile1Click();
    void LoadfomFile1Click();
    void Startlogging1Click();
    void StopLogging1Click();
    void RecordOptions1Click();
    void Timer_recorderTimer();
    void ApplicationManualClick();
    void About1Click();
    void Trends1Click();
    void TrafficMonitor1Click();
    TMonitorViews* MonitorViews() const { return FMonitorViews; }

    // Channel box handlers.
    void EditChannelClick(TFrame_SensorBox* box);
    void SaveNewClick(TFrame_SensorBox* box);
    void DeleteChannelClick(TFrame_SensorBox* box);

    // Device search: the "Add New" buttons of the line tables and the search windows' buttons.
    void Frame_LineTab1Button_SelectNewClick();
    void Frame_LineTab2Button_SelectNewClick();
    void Frame_FindNewTab1Button_CloseClick();
    void Frame_FindNewTab2Button_CloseClick();
    void Frame_FindNewTab1Button_FindNewClick();
    void Frame_FindNewTab2Button_FindNewClick();
    void Frame_FindNewTab1Button_FindNewAllClick();
    void Frame_FindNewTab2Button_FindNewAllClick();
    void Frame_FindNewTab1Button_FindAllClick();
    void Frame_FindNewTab2Button_FindAllClick();
    // The "Save" buttons of line 1's rows and of line 2's rows.
    void Frame_SensorNewBox1Button1Click(TFrame_SensorNewBox* row);
    void Frame_SensorNewBox2Button1Click(TFrame_SensorNewBox* row);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Controls, named as the program has always named them; tests find them by these names.
    QWidget* Client = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    TFrame_Komunikace* Frame_Komunikace1 = nullptr;
    QWidget* Pan_GWYSettingsHead = nullptr;
    QLabel* Label_Caption = nullptr;
    QWidget* Pan_GWYSettings = nullptr;
    QToolButton* SpdBtn_GWYSettings = nullptr;
    QLabel* Label_SWVer = nullptr;
    QLabel* Label_HWVer = nullptr;
    TFrame_Logo* Frame_Logo1 = nullptr;
    QWidget* Panel_MainTable = nullptr;
    TFrame_LineTab* Frame_LineTab1 = nullptr;
    TFrame_LineTab* Frame_LineTab2 = nullptr;
    TFrame_FindNewTab* Frame_FindNewTab1 = nullptr;
    TFrame_FindNewTab* Frame_FindNewTab2 = nullptr;
    QLabel* StatusBarPanel0 = nullptr;
    QLabel* StatusBarPanel1 = nullptr;

    // Created with the window and kept: the gateway settings dialog and the about dialog.
    TdlgGWYSettings* dlgGWYSettings = nullptr;
    TdlgAboutZotrano* FAboutDialog = nullptr;
    QMenu* File1 = nullptr;
    QAction* Import1 = nullptr;
    QAction* Export1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Communication1 = nullptr;
    QAction* Connect1 = nullptr;
    QAction* Disconnect1 = nullptr;
    QMenu* Settings1 = nullptr;
    QAction* Portsetti1 = nullptr;
    QAction* Expertsettings1 = nullptr;
    QMenu* UpgradeSW1 = nullptr;
    QAction* SWUpgrade1 = nullptr;
    QMenu* Descriptions1 = nullptr;
    QAction* ShowDescriptions1 = nullptr;
    QAction* DeleteDescriptions1 = nullptr;
    QAction* SaveToFile1 = nullptr;
    QAction* LoadfomFile1 = nullptr;
    QMenu* Recorder1 = nullptr;
    QAction* Startlogging1 = nullptr;
    QAction* StopLogging1 = nullptr;
    QAction* RecordOptions1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* Trends1 = nullptr;
    QAction* TrafficMonitor1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* ApplicationManual1 = nullptr;
    QAction* GatewayManual1 = nullptr;
    QAction* About2 = nullptr;
    QAction* About1 = nullptr;
    QTimer* Timer_recorder = nullptr;
    TForm_RecSettings* Form_RecSettings = nullptr;

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void BuildLayout();
    void BuildMenu();
    void BuildStatusBar();
    void PlaceWindow();
    void FitToScreen(QScreen* screen, const QMargins& frame, bool centre);
    void ApplyLayoutScale(double scale);
    void WatchScreen(QScreen* screen);
    void OnBlock();
    void OnPortLost(const QString& reason);
    void OnRecorderStopped(const QString& error);
    void UpdateConnectMenu();
    void RecomputeLineStates();
    void WireSearchWindows();
    void OpenSearch(int lineNumber);
    void CloseSearch(int lineNumber);
    void SearchCommand(int lineNumber, uint16_t command);
    void SaveFoundRow(int lineNumber, TFrame_SensorNewBox* row);
    TFrame_LineTab* LineTab(int lineNumber) const;
    TFrame_FindNewTab* FindNewTab(int lineNumber) const;
    QString PortForMessages() const;

    TAfComPort* AfComPort1 = nullptr; // child of this window
    TForm_ProgressDialog* FProgressDialog = nullptr; // child of this window
    TForm_Programmer* Form_Programmer = nullptr; // child of this window, made on first use
    std::unique_ptr<TGWYKomunikator> FCommunicator;
    QList<TFrame_SensorBox*> FBoxes; // children of the line tables
    QList<TFrame_SensorNewBox*> FFoundRows; // children of the search windows
    bool FOpenMaximized = false;
    // The layout drawn to fit the screen (MainFormLayout.cpp).
    std::unique_ptr<TLayoutScaler> FScaler;
    int FMenuHeight = 0; // as drawn, before any scaling
    QPointer<QScreen> FFitScreen;
    QMargins FFitFrame;
    QMetaObject::Connection FScreenWatch;
    bool FWatchingScreens = false;
    bool FSaveSettings = true;
    bool FClosed = false;
    TRecorderSession* FRecorder = nullptr; // child of this window
    int FPollIntervalOverride = 0;
    QSet<QString> FShownErrors; // error boxes open right now
    TMonitorViews* FMonitorViews = nullptr; // child of this window

    // The firmware window borrows the link through these (MainFormHandOver.cpp).
    QWidget* HandOverWindow() override;
    void SetLinkConnected(bool connected) override;
    bool LinkActive() const override;
    bool LinkTimedOut() const override;
    void SetPolling(bool on) override;
    void SetUpgradeEnabled(bool enabled) override;
    void ShowLinkClosed() override;
    QString LinkPortName() const override;
    int LinkBaudRate() const override;
    uint8_t LinkSlaveAddress() const override;
};
