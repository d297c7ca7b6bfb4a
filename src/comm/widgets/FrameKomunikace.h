#pragma once
// The communication panel: port, link settings, the Connected and USB ticks and the
// message counters. The main window places one and replaces the handlers of the
// Connected tick and the four setting lists with its own, which call the frame's first.

#include "comm/CommSelections.h"
#include "comm/Pocitadlo.h"

#include <QFrame>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;
class TAfPortComboBox;
class TFrame_Pocitadlo;

class TFrame_Komunikace : public QFrame
{
    Q_OBJECT
public:
    // List positions of the gateway's fixed USB settings: 115.2 kBd, address 1, NONE, One.
    static constexpr int UsbBaudIndex = 13;
    static constexpr int UsbAddrIndex = 0;
    static constexpr int UsbParityIndex = 0;
    static constexpr int UsbStopbitIndex = 0;
    // Positions selected after the lists are filled: 9.6 kBd, address 1, NONE, One.
    static constexpr int DefaultBaudIndex = 5;
    // In USB mode the panel gives up on a gateway after this many errors.
    static constexpr int UsbErrorLimit = 7;
    static constexpr int PortRefreshMs = 10000;

    explicit TFrame_Komunikace(QWidget* parent = nullptr);

    TAfPortComboBox* AfPortComboBox1;
    QCheckBox* CheckBox_Connect;
    QCheckBox* CheckBox_USB;
    QComboBox* ComboBox_BaudRate;
    QComboBox* ComboBox_Addr;
    QComboBox* Cb_Parity;
    QComboBox* Cb_Stopbit;
    TFrame_Pocitadlo* Frame_Pocitadlo1;
    QTimer* Timer_Update;

    // Whether the last counters notification reported a timeout.
    bool FLastTimeout = false;

    bool IsConnected() const;
    // Fills the four lists for the tool's own link and selects 9.6 kBd, 1, NONE, One.
    void FillLists();
    void ShowCounters(const TCounterValues& values);
    // Shows stored selections; what they leave unset keeps its selection, and a position
    // outside its list selects nothing, so that no invented value reaches the link.
    void ApplySelections(const TCommSelections& selections);
    TCommSelections Selections() const;

    void CheckBox_ConnectClick();
    void CheckBox_USBClick();
    // Shared by the four setting lists: keeps the USB tick true to the selections.
    void ComboBox_BaudRateChange();
    void Timer_UpdateTimer();

    // Handlers that replace the frame's own for these controls; each runs whenever
    // its control changes, by the user or by the USB tick.
    std::function<void()> OnConnectClick;
    std::function<void()> OnBaudRateChange;
    std::function<void()> OnAddrChange;
    std::function<void()> OnParityChange;
    std::function<void()> OnStopbitChange;

private:
    void RunConnectClick();
    void RunSettingChange(const std::function<void()>& replacement);
    bool SelectionsAreUsb() const;

    TCounterValues FShownCounters;
    bool FCountersShown = false;
};
