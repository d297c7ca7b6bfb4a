#pragma once
// CRC-16/MODBUS (reflected polynomial 0xA001, init 0xFFFF, no final xor),
// computed with the two byte tables of the Modbus serial line guide.

#include <QByteArray>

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

// Whether a frame ends in the CRC of everything before it; a frame shorter than its
// two CRC bytes never does.
bool ModbusCrcHolds(const uint8_t* frame, size_t length);
bool ModbusCrcHolds(const QByteArray& frame);
// Appends the CRC of the frame's bytes, low-order byte first, as a frame is sent.
void AppendModbusCrc(QByteArray& frame);
