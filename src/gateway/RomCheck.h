#pragma once
// The check byte of a 1-Wire ROM code: the last of its eight bytes is the CRC-8 of the
// first seven, as every device carries it. A code typed by hand is checked with it
// before it is written, since a mistyped digit assigns the channel to a device that
// does not exist.

#include "gateway/GatewayMap.h"

#include <array>
#include <cstdint>

// The 1-Wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1, bits taken least significant first).
uint8_t OneWireCrc8(const uint8_t* bytes, int count);

// The eight bytes of a ROM code in the order its text reads: family code first, CRC last.
std::array<uint8_t, 8> RomBytes(const TRomWords& words);
TRomWords RomFromBytes(const std::array<uint8_t, 8>& bytes);
// The code with its eight bytes in reverse order.
TRomWords ReversedRom(const TRomWords& words);

enum class TRomCrcCheck {
    Ok, // the last byte is the CRC of the first seven
    Mismatch, // it is not, in either byte order
    Reversed // it is not, but the code read backwards passes: CRC first, family code last
};

TRomCrcCheck CheckRomCrc(const TRomWords& words);
