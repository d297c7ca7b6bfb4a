#pragma once
// The gateway's own port settings as registers of the block at 1000: which register
// each setting of COM 0 (RS485) and COM 1 (RS232) lives in, how a list row becomes a
// register value and back, the 1-Wire power control, the factory image, and the list
// of writes a save hands to the polling master.

#include "comm/ModbusKomunikator.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>

// The five settings of a port, in the order a save writes them: parity goes before
// stop bits although its register is the higher one.
enum class TPortSetting : uint8_t { Address, BaudRate, Parity, StopBits, Delay };

struct TPortSettingReg
{
    TPortSetting Setting;
    std::array<uint16_t, 2> Register; // COM 0, COM 1
};

// The one table used both to show the registers and to write them.
constexpr std::array<TPortSettingReg, 5> PortSettingRegs = {{
    {TPortSetting::Address, {1001, 1003}},
    {TPortSetting::BaudRate, {1002, 1004}},
    {TPortSetting::Parity, {1006, 1008}},
    {TPortSetting::StopBits, {1005, 1007}},
    {TPortSetting::Delay, {1053, 1054}},
}};

constexpr uint16_t SettingsBlockStart = 1000;
constexpr int PowerLineRows = 6;
constexpr int DelayMaximum = 200;
constexpr int DelayStep = 10;

// Register of a setting of port 0 or 1; 0 for any other port (USB has none).
uint16_t PortSettingRegister(TPortSetting setting, int portIndex);

// The register value written for a list row (for the delay: the whole ms).
uint16_t PortSettingValue(TPortSetting setting, int row);
// The list row that shows a register value, as an unsigned 16-bit number: an address or
// stop-bit register holding 0 asks for row 65535, which no list has. A baud code that is
// not in the table asks for no row (65535 as well). For the delay: the value itself.
uint16_t PortSettingRow(TPortSetting setting, uint16_t value);

// "0 - Power OFF" .. "5 - Try power OFF every 15 minutes while error occurs".
QStringList PowerLineTexts();

// Factory values of the registers 1000..1099.
const TRegisterBlock& DefaultSettingsImage();
uint16_t DefaultSettingValue(uint16_t reg);

// What one edit control holds when a save collects it: its changed mark and its row
// (or, for the delay, its value); a row below 0 means nothing is selected.
struct TSettingEdit
{
    bool Marked = false;
    int Row = -1;
};
using TPortEdits = std::array<TSettingEdit, 5>; // indexed like PortSettingRegs

// The writes for the marked controls: COM 0's settings, COM 1's, then the power
// control, each port in the order of PortSettingRegs. A marked box without a row
// stands for its first row.
QVector<TRegWrite> BuildSettingsWriteList(const TPortEdits& com0, const TPortEdits& com1, const TSettingEdit& power);

// Hands a batch to the polling master; false when it refused, after telling the user:
// "Busy, try again." for an earlier batch still being written, and for a closed port
// after "Communication port is inactive."; the timeout state's own text while the
// gateway is silent, since the writes would be dropped.
bool OfferWrites(TModbusKomunikator& communicator, const QVector<TRegWrite>& writes);
