// The main window's side of the firmware hand-over: its link, panel and menu items as
// the firmware window sees them.
#include "ui/widgets/MainForm.h"

#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "platform/widgets/AfPortComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>

QWidget* TMainForm::HandOverWindow()
{
    return this;
}

void TMainForm::SetLinkConnected(bool connected)
{
    // The link is opened or closed only by ticking or clearing the panel's Connect check box.
    Frame_Komunikace1->CheckBox_Connect->setChecked(connected);
}

bool TMainForm::LinkActive() const
{
    return FCommunicator->IsActive();
}

bool TMainForm::LinkTimedOut() const
{
    // Read from the panel's FLastTimeout flag; the communicator is not asked.
    return Frame_Komunikace1->FLastTimeout;
}

void TMainForm::SetPolling(bool on)
{
    // Only the panel's update timer is started or stopped; the link stays as it is.
    if (on)
        Frame_Komunikace1->Timer_Update->start();
    else
        Frame_Komunikace1->Timer_Update->stop();
}

void TMainForm::SetUpgradeEnabled(bool enabled)
{
    SWUpgrade1->setEnabled(enabled);
}

void TMainForm::ShowLinkClosed()
{
    // Only the menu items change. The panel's check box and the communicator are left as they are.
    Connect1->setEnabled(true);
    Disconnect1->setEnabled(false);
}

QString TMainForm::LinkPortName() const
{
    return Frame_Komunikace1->AfPortComboBox1->PortName();
}

int TMainForm::LinkBaudRate() const
{
    return FCommunicator->GetBaudRate();
}

uint8_t TMainForm::LinkSlaveAddress() const
{
    // Only the low byte is kept: 0x0123 gives 0x23.
    return static_cast<uint8_t>(FCommunicator->GetSlaveAddress() & 0xFF);
}
