// The device search: the "Add New" buttons of the line tables, the buttons of the two
// search windows and the "Save" buttons of their found-device rows.

#include "ui/widgets/MainForm.h"

#include "gateway/DeviceSearch.h"
#include "gateway/GWYKomunikator.h"
#include "platform/widgets/LinkoraApplication.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorNewBox.h"

#include <QPushButton>
#include <QToolButton>

// Wires the "Add New" buttons of both line tabs, the buttons of both search windows and the Save
// callbacks of the found-device rows to handlers that differ only in the line number, 1 or 2,
// which they pass to four shared helpers. Opening a search puts the line tab into add-new mode and
// shows its window. Closing hides the window, re-enables "Add New" and leaves add-new mode. Search
// commands reach the communicator with a zero-based line index, and saving a found row asks for a
// target channel first. Every click runs inside Guarded, and this method needs the frames and
// FFoundRows to exist already.
void TMainForm::WireSearchWindows()
{
    // Each member handler takes no arguments and is called on this inside Guarded, so the same
    // wrapper serves every button.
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
    // The line tab's own add-new handling is called directly, so it runs before the window
    // appears.
    LineTab(lineNumber)->SpeedButton_AddNewClick();
    FindNewTab(lineNumber)->show();
    // Raising also brings forward a window that was already open behind others.
    FindNewTab(lineNumber)->raise();
}

void TMainForm::CloseSearch(int lineNumber)
{
    // Closing reverses what opening did: it re-enables "Add New" and switches the tab out of
    // add-new mode.
    FindNewTab(lineNumber)->hide();
    LineTab(lineNumber)->SpeedButton_AddNew->setEnabled(true);
    LineTab(lineNumber)->SetAddNewMode(false);
}

void TMainForm::SearchCommand(int lineNumber, uint16_t command)
{
    const int L = lineNumber - 1;
    TWriteRefusal refusal = TWriteRefusal::None;
    // Any command other than FindNew and FindNewAll is sent as FindAll.
    if (command == Cmd::FindNew)
        refusal = FCommunicator->FindNew(L);
    else if (command == Cmd::FindNewAll)
        refusal = FCommunicator->FindNewAll(L);
    else
        refusal = FCommunicator->FindAll(L);
    // A command refused for a pending batch or a silent gateway changed nothing: what the
    // window shows is still the last search's result.
    if (refusal != TWriteRefusal::Busy && refusal != TWriteRefusal::LinkTimeout)
        FindNewTab(lineNumber)->ClearSearch();
}

void TMainForm::SaveFoundRow(int lineNumber, TFrame_SensorNewBox* row)
{
    // The port is checked before the row, so a click without a connection reports PortInactive
    // even when no row is given.
    if (!FCommunicator->IsActive()) {
        ReportWriteRefusal(TWriteRefusal::PortInactive);
        return;
    }
    if (!row)
        return;
    // A negative channel means no target was chosen, and nothing is saved; otherwise the channel
    // is shifted by ChannelNumberingBase into the communicator's numbering.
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
