/*
 * Converts a channel record to and from its 22-byte little-endian layout, and builds records from
 * the gateway's register words. The layout is: byte 0 the number, byte 1 zero, bytes 2–9 the four
 * ROM words, bytes 10–19 the five values, byte 20 the error code, byte 21 zero.
 */
#include "gateway/ChannelRecord.h"

namespace {
void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(const uint8_t* at)
{
    // Bytes 0x34, 0x12 give 0x1234. The shift is done on int, so the high byte is not lost.
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
} // namespace

void ToBytes(const TChannelRecord& record, uint8_t (&bytes)[ChannelRecordBytes])
{
    bytes[0] = record.Number;
    // Bytes 1 and 21 are always written as 0 and never read back.
    bytes[1] = 0;
    for (int i = 0; i < 4; ++i)
        PutWord(bytes + 2 + 2 * i, record.ROMCode[i]);
    for (int i = 0; i < 5; ++i)
        PutWord(bytes + 10 + 2 * i, record.Values[i]);
    bytes[20] = record.ErrorCode;
    bytes[21] = 0;
}

QByteArray ToBytes(const TChannelRecord& record)
{
    uint8_t bytes[ChannelRecordBytes];
    ToBytes(record, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), ChannelRecordBytes);
}

TChannelRecord FromBytes(const uint8_t (&bytes)[ChannelRecordBytes])
{
    TChannelRecord record;
    record.Number = bytes[0];
    for (int i = 0; i < 4; ++i)
        record.ROMCode[i] = GetWord(bytes + 2 + 2 * i);
    for (int i = 0; i < 5; ++i)
        record.Values[i] = GetWord(bytes + 10 + 2 * i);
    record.ErrorCode = bytes[20];
    return record;
}

bool FromBytes(const QByteArray& bytes, TChannelRecord& record, int offset)
{
    // A negative offset, or fewer than 22 bytes left after it, gives false and leaves record
    // untouched.
    if (offset < 0 || bytes.size() - offset < ChannelRecordBytes)
        return false;
    uint8_t raw[ChannelRecordBytes];
    for (int i = 0; i < ChannelRecordBytes; ++i)
        raw[i] = static_cast<uint8_t>(bytes[offset + i]);
    record = FromBytes(raw);
    return true;
}

TChannelRecord ChannelRecordFromRegisters(uint8_t number, const uint16_t* registers)
{
    TChannelRecord record;
    record.Number = number;
    for (int i = 0; i < 4; ++i)
        record.ROMCode[i] = registers[i];
    for (int i = 0; i < 5; ++i)
        record.Values[i] = registers[4 + i];
    // Only the low byte of the tenth register is kept as the error code.
    record.ErrorCode = static_cast<uint8_t>(registers[9] & 0xFF);
    return record;
}

std::vector<TChannelRecord> ChannelRecordsFromBlock(uint16_t start, const TRegisterBlock& words)
{
    std::vector<TChannelRecord> records;
    // Only the four channel block starts give records; any other start gives an empty list.
    if (start != 0 && start != 100 && start != 200 && start != 300)
        return records;
    records.reserve(10);
    for (int k = 0; k < 10; ++k)
        records.push_back(
            ChannelRecordFromRegisters(static_cast<uint8_t>(start / 10 + 1 + k), words.data() + Reg::ChannelRecordSize * k));
    return records;
}
