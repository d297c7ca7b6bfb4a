#pragma once
// What the main window makes of a register block read from the gateway, as plain
// values: the kind of block, the line states, the version labels and the rows of
// found devices.

#include "gateway/ChannelRecord.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

enum class TBlockKind { Channels, Service, FoundDevices, Unknown };

TBlockKind BlockKindOf(uint16_t start);

// A line's state from the error codes of its channels in order: the code of the
// last channel reporting 1 (line in high) or 2 (short circuit), otherwise 0.
int LineStateOf(const uint8_t* errorCodes, int count);

// "Gateway FW version: V1.09" from register 1000, "Gateway HW version: V0.05" from 1009.
QString FirmwareVersionText(const TRegisterBlock& words);
QString HardwareVersionText(const TRegisterBlock& words);

// The service registers of one line (0 or 1) in the block at 1000.
struct TLineService
{
    TRomWords NewRom {};
    uint16_t Command = 0;
    uint16_t Status = 0;
};
TLineService LineServiceFromBlock(const TRegisterBlock& words, int lineIndex);

// The 20 found devices of the block at 1100 (entries 1..20) or 1200 (21..40): number,
// ROM code and the device index as the first value. Empty for any other start.
std::vector<TChannelRecord> FoundRecordsFromBlock(uint16_t start, const TRegisterBlock& words);
