#pragma once
// The five settings of one of the gateway's serial ports: baud rate, address, parity,
// stop bits and response delay. The panel neither reads nor writes registers; its owner
// fills it from the settings block and collects the changed values for writing.

#include "gateway/PortSettings.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <functional>

class QComboBox;
class QLabel;

// The delay box: whole milliseconds shown without decimals, fractions where it takes them.
class TDelaySpinEdit : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    QString textFromValue(double value) const override;
};

class TFrame_PortServiceRegs : public QFrame
{
    Q_OBJECT
public:
    static constexpr int PanelWidth = 150;
    static constexpr int PanelHeight = 150;

    explicit TFrame_PortServiceRegs(QWidget* parent = nullptr);

    // Fills the four lists for port 0 (RS485), 1 (RS232) or 2 (USB).
    void FillLists(int portIndex);
    int PortIndex() const { return FPortIndex; }

    // The one change handler of the five value controls: marks the sender and tells the owner.
    void ComboBox_BaudRateChange(QWidget* sender);
    void ClearValues();
    void ClearChangedMarks();

    // A register value shown in its control without marking it; left alone while the
    // control is marked, while its list is open, or when it already shows the value.
    void ShowRegister(TPortSetting setting, uint16_t value);
    // The control of a setting and what a save would write from it.
    QWidget* Control(TPortSetting setting) const;
    TSettingEdit Edit(TPortSetting setting) const;
    TPortEdits Edits() const;
    // A marked box that has no row selected is set to its first row (before a save).
    void SelectFirstRowOfEmptyMarked();

    // Whether the delay box takes typed fractions (only the RS485 panel does).
    void SetDelayFractions(bool fractions);

    // Owner's notification: the control that changed.
    std::function<void(QWidget*)> OnValueChange;

    QLabel* Label_Caption = nullptr;
    QComboBox* ComboBox_BaudRate = nullptr;
    QComboBox* ComboBox_Addr = nullptr;
    QComboBox* Cb_Parity = nullptr;
    QComboBox* Cb_Stopbits = nullptr;
    QDoubleSpinBox* SpEdit_Delay = nullptr;

private:
    int FPortIndex = 0;
};

// The changed mark kept in a control (its "Tag"): 1 while the user's edit waits to be sent.
int ChangedMark(const QWidget* control);
void SetChangedMark(QWidget* control, int mark);
// A list row shown without marking: rows beyond the list empty the text and keep the selection.
void ShowRowUnmarked(QComboBox* box, uint16_t row);
// The row the box holds as selected: its current row, or the one kept while a value
// outside the list empties its text.
int SelectedRow(const QComboBox* box);
// True while the user has the box's list open.
bool ListOpen(const QComboBox* box);
