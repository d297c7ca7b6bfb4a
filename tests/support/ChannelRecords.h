#pragma once
// Channel records as the gateway's blocks would give them, for tests that feed the
// decoding, the JSON reading or the service without a gateway, and ROM codes of the
// simulator's sensors to fill them with.

#include "gateway/ChannelRecord.h"

#include <array>
#include <cstdint>

inline TChannelRecord Record(int number, TRomWords rom, std::array<uint16_t, 5> values, uint8_t error)
{
    TChannelRecord r;
    r.Number = static_cast<uint8_t>(number);
    r.ROMCode = rom;
    r.Values = values;
    r.ErrorCode = error;
    return r;
}

inline const TRomWords DS18B20 {0x28FF, 0x0A1B, 0x2C3D, 0x018C};
inline const TRomWords DS18B20b {0x28FF, 0x0A1B, 0x2C3D, 0x026E};
inline const TRomWords DS28E17 {0x1900, 0x000C, 0x4F7E, 0x11E2};
inline const TRomWords IButton {0x0100, 0x001D, 0x5E8A, 0x44F8};
