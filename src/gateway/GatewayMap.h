#pragma once
// What the tool knows of the gateway's holding registers: the register map,
// channel numbering, ROM codes, command words and the serial-port value tables.

#include "comm/RegisterBlock.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace Reg {
constexpr uint16_t ChannelRecords = 0;      // 40 records of 10 registers
constexpr uint16_t ChannelRecordSize = 10;
constexpr uint16_t FirmwareVersion = 1000;
constexpr uint16_t Rs485Address = 1001;
constexpr uint16_t Rs485Baud = 1002;
constexpr uint16_t Rs232Address = 1003;
constexpr uint16_t Rs232Baud = 1004;
constexpr uint16_t Rs485StopBits = 1005;
constexpr uint16_t Rs485Parity = 1006;
constexpr uint16_t Rs232StopBits = 1007;
constexpr uint16_t Rs232Parity = 1008;
constexpr uint16_t HardwareVersion = 1009;
constexpr uint16_t Line1Command = 1010;
constexpr uint16_t Line1Status = 1011;
constexpr uint16_t Line1NewRom = 1012; // 4 words
constexpr uint16_t Line2Command = 1020;
constexpr uint16_t Line2Status = 1021;
constexpr uint16_t Line2NewRom = 1022; // 4 words
constexpr uint16_t Rs485Delay = 1053;
constexpr uint16_t Rs232Delay = 1054;
constexpr uint16_t PowerControl = 1055;
constexpr uint16_t Line1Found = 1100; // 20 entries of 5 registers
constexpr uint16_t Line2Found = 1200;
constexpr uint16_t FoundEntrySize = 5;
constexpr uint16_t FirmwareProgram = 1375; // target address word + 96 data words
constexpr uint16_t FirmwareErase = 1376;   // one page number
} // namespace Reg

constexpr int ChannelCount = 40;
constexpr int ChannelsPerLine = 20;
// The number shown to and typed by the user is the channel index plus this base.
constexpr int ChannelNumberingBase = 0;

// Channel sequence number n = 1..40.
inline int ChannelLine(int n) { return n <= ChannelsPerLine ? 1 : 2; }
inline uint16_t ChannelFirstRegister(int n) { return static_cast<uint16_t>((n - 1) * Reg::ChannelRecordSize); }
inline uint8_t ChannelBlockIndex(int n) { return static_cast<uint8_t>((n - 1) / 10); }
inline uint16_t ChannelCommandRegister(int n) { return n <= ChannelsPerLine ? Reg::Line1Command : Reg::Line2Command; }
inline int ChannelIndex(int n) { return n - 1; }
inline int ChannelDisplayNumber(int n) { return n - 1 + ChannelNumberingBase; }
// Line index L: 0 for line 1, 1 for line 2.
inline uint16_t LineCommandRegister(int L) { return L == 0 ? Reg::Line1Command : Reg::Line2Command; }

namespace Cmd {
constexpr uint16_t FindNew = 0x05FF;
constexpr uint16_t FindNewAll = 0x06FF;
constexpr uint16_t FindAll = 0x07FF;
constexpr uint16_t SaveNewDevice = 0x0900; // + channel index
constexpr uint16_t DeleteChannel = 0x0F00; // + channel index
constexpr uint16_t SaveFoundBase = 0x80;   // high byte: 0x80 + found index, low byte: channel index
} // namespace Cmd

namespace Status {
constexpr uint16_t NoCommand = 0x0000;
constexpr uint16_t ChannelOutOfRange = 0xEEE1;
constexpr uint16_t UnsupportedCommand = 0xEEE2;
constexpr uint16_t RomReadError = 0xEEE3;
constexpr uint16_t RomCrcError = 0xEEE4;
constexpr uint16_t Ok = 0xFFFF;
} // namespace Status

QString StatusText(uint16_t status);

// The 16 baud rates as codes of rate / 100, in list order.
constexpr std::array<uint16_t, 16> BaudCodes = {12, 18, 24, 48, 72, 96, 144, 192, 288, 384, 560, 576, 768, 1152, 1280, 2304};
// A code that is not in the table maps to this position: a list shows no entry for it.
constexpr int NoBaudIndex = -1;

int BaudCodeToIndex(int code);
int IndexToBaudCode(int position);

// Port indexes: 0 the gateway's RS485 port and the tool's own link, 1 RS232, 2 USB (address fixed at 1).
void FillBaudRateList(QStringList& list, int portIndex);
void FillAddressList(QStringList& list, int portIndex);
void FillParityList(QStringList& list, int portIndex);
void FillStopBitsList(QStringList& list, int portIndex);

// Positions the link lists of the communication panel start at: 9.6 kBd, address 1, NONE, One.
constexpr int DefaultBaudPosition = 5;
constexpr int DefaultAddressPosition = 0;
constexpr int DefaultParityPosition = 0;
constexpr int DefaultStopBitsPosition = 0;

struct TCommSettings;
// The stored link settings with every list position that lies outside its list (the
// lists of the tool's own link) replaced by that list's default: a list left without a
// selection would refuse to connect and store -1 back.
TCommSettings CommSettingsInLists(TCommSettings settings);

using TRomWords = std::array<uint16_t, 4>;

// 16 upper-case hex digits, word 0 first.
QString RomCodeText(const TRomWords& words);
QString RomCodeText(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3);
bool ParseRomCode(const QString& text, TRomWords& words);
inline uint8_t RomFamily(const TRomWords& words) { return static_cast<uint8_t>(words[0] >> 8); }
inline bool RomIsEmpty(const TRomWords& words) { return words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0; }
