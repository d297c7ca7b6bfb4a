#pragma once
// What the device search windows show and how the save flow reads its entry, as
// plain functions: the service labels, the found-device rows, the captions, prompts,
// hints and error texts.

#include "gateway/ChannelRecord.h"

#include <QString>
#include <cstdint>

// Line numbers are 1 and 2.
QString FindNewTabCaption(int lineNumber);

// The service labels, from the line's registers in the block at 1000.
QString NewRomCodeLabelText(const TRomWords& newRom);
QString CommandLabelText(uint16_t command);
QString StatusLabelText(uint16_t status);

// A found-device row: the number it shows (row number - 1), whether a record from the
// found-device block is a device for it, and its index text.
QString FoundRowChannelText(int rowNumber);
bool FoundRowShows(const TChannelRecord& record, int rowNumber);
QString FoundIndexText(int index);

// The save flow of a found device.
QString SaveDeviceCaption(int index);
QString SaveDevicePrompt(int lineNumber);
// The channel number the user typed (blanks around it allowed), or -1 when the entry
// is not an integer of the line's range: 0..19 on line 1, 20..39 on line 2.
int TargetChannel(const QString& entry, int lineNumber);
QString TargetChannelErrorText(int lineNumber);
// Asks through the dialog service for the channel that found device `index` of the
// line goes into: the channel number the user typed, or -1 when the user cancelled or
// the entry was refused (the error already shown).
int AskTargetChannel(int index, int lineNumber);

// Hints in the program's two-part form.
namespace FindNewHints {
constexpr const char* Close = "Close the window";
constexpr const char* FindNew
    = "Command 0x05FF|It works only if one device is connected to the line. (Send command 0x05FF)";
constexpr const char* NewRomCode = "New ROM code|It displays the new ROM code found using the command 0x05FF.";
constexpr const char* FindNewAll = "Command 0x06FF|Find all newly connected devices. (Send command 0x06FF)";
constexpr const char* FindAll = "Command 0x07FF|Find all connected devices. (Send command 0x07FF)";
constexpr const char* Command = "Last sent command";
constexpr const char* Status = "Response|Response to the sent command";
constexpr const char* Save = "Save|Save to the desired channel.";
} // namespace FindNewHints
