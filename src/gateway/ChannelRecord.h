#pragma once
// One gateway channel as the tool keeps it: the record every channel box holds,
// the line tables hand to the recorder and the backup file stores.

#include "gateway/GatewayMap.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

struct TChannelRecord
{
    uint8_t Number = 0; // sequence number 1..40
    TRomWords ROMCode {}; // in register order; family code in the high byte of word 0
    std::array<uint16_t, 5> Values {};
    uint8_t ErrorCode = 0; // low byte of the channel's status register

    bool operator==(const TChannelRecord& other) const
    {
        return Number == other.Number && ROMCode == other.ROMCode && Values == other.Values
            && ErrorCode == other.ErrorCode;
    }
    bool operator!=(const TChannelRecord& other) const { return !(*this == other); }
};

// Size of the stored form: number, reserved, 4 ROM words, 5 values, error code, reserved.
constexpr int ChannelRecordBytes = 22;

// The stored form, little-endian, reserved bytes 0.
QByteArray ToBytes(const TChannelRecord& record);
void ToBytes(const TChannelRecord& record, uint8_t (&bytes)[ChannelRecordBytes]);
// Reads the record starting at offset; false (record untouched) when fewer than
// 22 bytes are there. Reserved bytes are ignored.
bool FromBytes(const QByteArray& bytes, TChannelRecord& record, int offset = 0);
TChannelRecord FromBytes(const uint8_t (&bytes)[ChannelRecordBytes]);

// One channel's ten registers as the gateway holds them: ROM code, five values,
// status (only its low byte is kept).
TChannelRecord ChannelRecordFromRegisters(uint8_t number, const uint16_t* registers);

// The ten records of a channel block read from start address 0, 100, 200 or 300;
// empty for any other start address.
std::vector<TChannelRecord> ChannelRecordsFromBlock(uint16_t start, const TRegisterBlock& words);
