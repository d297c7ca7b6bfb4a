/*
 * Computes the 1-Wire CRC-8 and converts a ROM code between four 16-bit words and eight bytes,
 * with the high byte of each word first. CheckRomCrc tests the code as given, then byte-reversed.
 */
#include "gateway/RomCheck.h"

uint8_t OneWireCrc8(const uint8_t* bytes, int count)
{
    uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 0x01) != 0;
            crc = static_cast<uint8_t>(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            byte = static_cast<uint8_t>(byte >> 1);
        }
    }
    return crc;
}

std::array<uint8_t, 8> RomBytes(const TRomWords& words)
{
    std::array<uint8_t, 8> bytes {};
    for (size_t i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] & 0xFF);
    }
    return bytes;
}

TRomWords RomFromBytes(const std::array<uint8_t, 8>& bytes)
{
    TRomWords words {};
    for (size_t i = 0; i < 4; ++i)
        words[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return words;
}

TRomWords ReversedRom(const TRomWords& words)
{
    std::array<uint8_t, 8> bytes = RomBytes(words);
    std::array<uint8_t, 8> reversed {};
    for (size_t i = 0; i < 8; ++i)
        reversed[i] = bytes[7 - i];
    return RomFromBytes(reversed);
}

namespace {
bool CrcMatches(const TRomWords& words)
{
    const std::array<uint8_t, 8> bytes = RomBytes(words);
    return OneWireCrc8(bytes.data(), 7) == bytes[7];
}
} // namespace

TRomCrcCheck CheckRomCrc(const TRomWords& words)
{
    // The code as given is tried first, so a code that is valid in both orders reports Ok.
    if (CrcMatches(words))
        return TRomCrcCheck::Ok;
    return CrcMatches(ReversedRom(words)) ? TRomCrcCheck::Reversed : TRomCrcCheck::Mismatch;
}
