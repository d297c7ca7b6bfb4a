#pragma once
// The communication panel's selections as plain values, and how they map to the link
// settings stored between runs.

#include "platform/Settings.h"

#include <QString>
#include <optional>

// List positions and ticks of the panel; what a stored setting leaves out stays unset,
// so that the panel keeps its own selection for it.
struct TCommSelections
{
    std::optional<QString> PortName;
    // A "COM n" port's number, 0 for ports known by name only; stored, never read back.
    int ComNumber = 0;
    std::optional<int> BaudPosition;
    std::optional<int> AddrPosition;
    std::optional<int> ParityPosition;
    std::optional<int> StopbitPosition;
    std::optional<bool> Usb;
};

// The selections the stored settings ask for. The port comes with its stored number:
// its system name when one is stored, else "COMn" for a number above 0, else no port.
TCommSelections SelectionsFromSettings(const TCommSettings& stored);
// The settings to store for the panel's selections.
TCommSettings SettingsFromSelections(const TCommSelections& selections);
