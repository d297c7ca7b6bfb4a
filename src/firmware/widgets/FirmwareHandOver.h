#pragma once
// What the firmware window needs of the window whose link it borrows: the main window
// stops polling, closes its link and hides while the upload owns the port, and takes the
// link back afterwards. Kept this narrow so that the firmware window knows nothing else
// of the main window.

#include <QString>
#include <cstdint>

class QWidget;

class TFirmwareHandOver
{
public:
    virtual ~TFirmwareHandOver() = default;

    // The window that is hidden during the upload and owns the firmware window.
    virtual QWidget* HandOverWindow() = 0;
    // Ticks or clears the communication panel's connect box, which opens or closes the link.
    virtual void SetLinkConnected(bool connected) = 0;
    virtual bool LinkActive() const = 0;
    // Whether the last request of the link went unanswered.
    virtual bool LinkTimedOut() const = 0;
    virtual void SetPolling(bool on) = 0;
    // The menu item that starts an upload; off while the hand-over runs.
    virtual void SetUpgradeEnabled(bool enabled) = 0;
    // The link stays closed after the upload: the menu offers Connect, not Disconnect.
    virtual void ShowLinkClosed() = 0;

    virtual QString LinkPortName() const = 0;
    virtual int LinkBaudRate() const = 0;
    virtual uint8_t LinkSlaveAddress() const = 0;
};
