/*
 * Rebuilds the port from the stored number and name; list positions and the USB tick pass through
 * unchanged in both directions.
 */
#include "comm/CommSelections.h"

TCommSelections SelectionsFromSettings(const TCommSettings& stored)
{
    // Once a number is stored, PortName is always set: number 3 with no name gives "COM3", number
    // 0 with no name gives an empty string, not an unset port.
    TCommSelections s;
    // The name was stored beside the number later; settings from before have the number only.
    if (stored.ComNum)
        s.PortName = stored.ComName && !stored.ComName->isEmpty()
            ? *stored.ComName
            : (*stored.ComNum > 0 ? QStringLiteral("COM%1").arg(*stored.ComNum) : QString());
    s.BaudPosition = stored.BR_Index;
    s.AddrPosition = stored.SlaveAddr_Index;
    s.ParityPosition = stored.Parity_Index;
    s.StopbitPosition = stored.Stopbit_Index;
    s.Usb = stored.USB_Checked;
    return s;
}

TCommSettings SettingsFromSelections(const TCommSelections& selections)
{
    TCommSettings s;
    s.ComNum = selections.ComNumber;
    // An unset port is stored as an empty name, which reading back treats like no name.
    s.ComName = selections.PortName.value_or(QString());
    s.BR_Index = selections.BaudPosition;
    s.SlaveAddr_Index = selections.AddrPosition;
    s.Parity_Index = selections.ParityPosition;
    s.Stopbit_Index = selections.StopbitPosition;
    s.USB_Checked = selections.Usb;
    return s;
}
