#pragma once
// CRC-16/MODBUS (reflected polynomial 0xA001, init 0xFFFF, no final xor),
// computed with the two byte tables of the Modbus serial line guide.

#include <cstddef>
#include <cstdint>

extern const uint8_t CrcHiTable[256];
extern const uint8_t CrcLoTable[256];

struct TCrcBytes
{
    uint8_t First;  // sent first, at the lower index (the CRC's low-order byte)
    uint8_t Second; // sent after it
};

TCrcBytes ModbusCrcBytes(const uint8_t* data, size_t len);
// The CRC as a number: First | Second << 8.
uint16_t ModbusCrc(const uint8_t* data, size_t len);
