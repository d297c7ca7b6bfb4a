/*
 * Simulates the gateway's register map: channel records computed from the channel assignments and
 * the devices on two lines, RS485/RS232 settings, per-line service registers, and a flash image
 * for firmware upload. Load resets all of it from a scenario. ReadRegisters and WriteRegister(s)
 * are the Modbus-facing entry points, and a write to a line's command register runs that line's
 * command through RunCommand. Advance moves the devices' values on in simulated time, drawing from
 * a generator seeded by the scenario.
 */
#include "sim/GatewayModel.h"

#include <algorithm>

namespace {
// The error code an unassigned channel reports.
constexpr uint16_t FreeErrorCode = 255;
// Registers from 0 up to this bound hold one record per channel, in channel order.
constexpr int ChannelArea = ChannelCount * Reg::ChannelRecordSize;
// FSettings is indexed by register address minus this start.
constexpr uint16_t SettingsStart = Reg::FirmwareVersion;
// The low byte of a command word is a zero-based channel index across both lines; the high byte
// selects the command.
constexpr uint8_t ChannelOfCommand(uint16_t word)
{
    return static_cast<uint8_t>(word & 0xFF);
}

int FirstChannelIndex(int line)
{
    return line == 2 ? ChannelsPerLine : 0;
}

// Both all-zero and all-0xFFFF ROMs count as no device.
bool RomBlank(const TRomWords& rom)
{
    return RomIsEmpty(rom) || (rom[0] == 0xFFFF && rom[1] == 0xFFFF && rom[2] == 0xFFFF && rom[3] == 0xFFFF);
}

// The order in which a 1-Wire search meets the devices: the ROM's bits from the least
// significant bit of the family byte upwards, 0 before 1 at every branch.
uint64_t SearchKey(const TRomWords& rom)
{
    // Each bit shifted in moves further up, so the first bit taken, bit 0 of rom[0]'s high byte,
    // ends up most significant. Comparing keys therefore compares ROMs bit by bit in search order.
    uint64_t key = 0;
    for (int byte = 0; byte < 8; ++byte) {
        const uint16_t w = rom[byte / 2];
        uint8_t b = static_cast<uint8_t>(byte % 2 == 0 ? w >> 8 : w & 0xFF);
        for (int bit = 0; bit < 8; ++bit) {
            key = (key << 1) | (b & 0x01);
            b >>= 1;
        }
    }
    return key;
}
} // namespace

TGatewayModel::TGatewayModel(const TSimScenario& scenario)
{
    Load(scenario);
}

// Everything is rebuilt from the scenario, so a second Load leaves nothing of the first. A device
// whose channel is out of 1..ChannelCount is only put on its line.
void TGatewayModel::Load(const TSimScenario& scenario)
{
    // Reseeding makes Advance repeat the same values for the same scenario.
    FRng.seed(scenario.Seed);
    for (auto& list : FDevices)
        list.clear();
    FChannels = {};
    FService = {};
    FLineFaults = scenario.LineFaults;
    for (const TScenarioDevice& d : scenario.Devices) {
        FDevices[LineSlot(d.Line)].push_back(d.Device);
        if (d.Channel >= 1 && d.Channel <= ChannelCount)
            AssignChannel(d.Channel, d.Device.Rom());
    }
    // Channel faults are applied after the assignments, since AssignChannel leaves the Fault field
    // alone.
    for (const auto& [n, code] : scenario.ChannelFaults)
        SetChannelFault(n, code);

    FSettings = {};
    const auto at = [this](uint16_t reg) -> uint16_t& { return FSettings[reg - SettingsStart]; };
    at(Reg::FirmwareVersion) = scenario.FirmwareVersion;
    at(Reg::HardwareVersion) = scenario.HardwareVersion;
    at(Reg::Rs485Address) = scenario.Rs485.Address;
    at(Reg::Rs485Baud) = scenario.Rs485.BaudCode;
    at(Reg::Rs485StopBits) = scenario.Rs485.StopBits;
    at(Reg::Rs485Parity) = scenario.Rs485.Parity;
    at(Reg::Rs485Delay) = scenario.Rs485.DelayMs;
    at(Reg::Rs232Address) = scenario.Rs232.Address;
    at(Reg::Rs232Baud) = scenario.Rs232.BaudCode;
    at(Reg::Rs232StopBits) = scenario.Rs232.StopBits;
    at(Reg::Rs232Parity) = scenario.Rs232.Parity;
    at(Reg::Rs232Delay) = scenario.Rs232.DelayMs;
    at(Reg::PowerControl) = scenario.PowerControl;

    // The flash starts as all 0xFF, yet no page counts as erased, so a block programmed before any
    // erase is counted as going into unerased flash.
    FFirmware.assign(SimDefaults::FirmwareSize, 0xFF);
    FPageErased = {};
    FPagesErased = FBlocksProgrammed = FBlocksIntoUnerased = FFirmwareEnd = 0;
}

// Returns 0 for any other address, which WriteRegister uses as false.
int TGatewayModel::LineOfCommandRegister(uint16_t address)
{
    if (address == Reg::Line1Command)
        return 1;
    if (address == Reg::Line2Command)
        return 2;
    return 0;
}

// Out-of-range channel numbers are ignored. A blank ROM frees the channel instead of assigning it.
void TGatewayModel::AssignChannel(int n, const TRomWords& rom)
{
    if (n < 1 || n > ChannelCount)
        return;
    TChannel& ch = FChannels[n - 1];
    if (RomBlank(rom)) {
        ch.Assigned = false;
        ch.Rom = {};
        return;
    }
    ch.Assigned = true;
    ch.Rom = rom;
}

void TGatewayModel::FreeChannel(int n)
{
    AssignChannel(n, TRomWords {});
}

bool TGatewayModel::ChannelAssigned(int n) const
{
    return n >= 1 && n <= ChannelCount && FChannels[n - 1].Assigned;
}

TRomWords TGatewayModel::ChannelRom(int n) const
{
    return ChannelAssigned(n) ? FChannels[n - 1].Rom : TRomWords {};
}

void TGatewayModel::SetRomWriteRefused(int n, bool refused)
{
    if (n >= 1 && n <= ChannelCount)
        FChannels[n - 1].RomWriteRefused = refused;
}

void TGatewayModel::SetChannelFault(int n, uint8_t code)
{
    if (n >= 1 && n <= ChannelCount)
        FChannels[n - 1].Fault = code;
}

void TGatewayModel::SetLineFault(int line, TLineFault fault)
{
    FLineFaults[LineSlot(line)] = fault;
}

// The checks run in order of precedence: unassigned, line fault, channel fault, device missing or
// disconnected (5), family not supported (3), then the device's own fault.
uint8_t TGatewayModel::ChannelErrorCode(int n) const
{
    if (!ChannelAssigned(n))
        return FreeErrorCode;
    const TChannel& ch = FChannels[n - 1];
    const int line = ChannelLine(n);
    // A faulty line drowns every device on it, so its state wins over anything else.
    const TLineFault lineFault = LineFault(line);
    if (lineFault != TLineFault::None)
        return static_cast<uint8_t>(lineFault);
    if (ch.Fault != 0)
        return ch.Fault;
    // If the line holds duplicate ROMs, the last matching device counts.
    const TSimDevice* device = nullptr;
    for (const TSimDevice& d : Devices(line))
        if (d.Rom() == ch.Rom)
            device = &d;
    if (!device || !device->Connected)
        return 5;
    if (!FamilySupported(device->FamilyCode()))
        return 3;
    return static_cast<uint8_t>(device->Fault);
}

// Word 9 always carries the error code. An assigned channel also shows its ROM in words 0..3, and
// its values from word 4 on only while its error code is 0. All other words stay 0.
void TGatewayModel::ChannelRecord(int n, uint16_t* out) const
{
    std::fill(out, out + Reg::ChannelRecordSize, 0);
    const uint8_t error = ChannelErrorCode(n);
    out[9] = error;
    if (!ChannelAssigned(n))
        return;
    const TRomWords rom = FChannels[n - 1].Rom;
    std::copy(rom.begin(), rom.end(), out);
    if (error != 0)
        return;
    for (const TSimDevice& d : Devices(ChannelLine(n)))
        if (d.Rom() == rom) {
            const auto v = d.Values();
            std::copy(v.begin(), v.end(), out + 4);
            return;
        }
}

// Reads one register. A channel word costs a whole record; inside the 100-register settings
// window, each line's command, status and four new-ROM words take precedence over FSettings. Any
// address not covered reads 0.
uint16_t TGatewayModel::Register(uint16_t address) const
{
    if (address < ChannelArea) {
        uint16_t record[Reg::ChannelRecordSize];
        ChannelRecord(address / Reg::ChannelRecordSize + 1, record);
        return record[address % Reg::ChannelRecordSize];
    }
    if (address >= SettingsStart && address < SettingsStart + 100) {
        for (int line = 1; line <= 2; ++line) {
            const TLineService& s = FService[line - 1];
            const uint16_t base = line == 1 ? Reg::Line1Command : Reg::Line2Command;
            if (address == base)
                return s.Command;
            if (address == base + 1)
                return s.Status;
            if (address >= base + 2 && address < base + 6)
                return s.NewRom[address - base - 2];
        }
        return FSettings[address - SettingsStart];
    }
    if (address >= Reg::Line1Found && address < Reg::Line1Found + 100)
        return FService[0].Found[address - Reg::Line1Found];
    if (address >= Reg::Line2Found && address < Reg::Line2Found + 100)
        return FService[1].Found[address - Reg::Line2Found];
    return 0;
}

// Returns a Modbus exception code; out is written only when the result is None.
uint8_t TGatewayModel::ReadRegisters(uint16_t start, uint16_t count, uint16_t* out) const
{
    if (count < 1 || count > 125)
        return ModbusException::IllegalDataValue;
    // start + count is computed in int, so it cannot wrap: start 65535 with count 2 gives 65537
    // and is refused.
    if (start + count > SimDefaults::ReadableEnd)
        return ModbusException::IllegalDataAddress;
    int a = start;
    const int end = start + count;
    // Whole channel records at once: their error code and values come from one look-up.
    while (a < end && a < ChannelArea) {
        uint16_t record[Reg::ChannelRecordSize];
        ChannelRecord(a / Reg::ChannelRecordSize + 1, record);
        for (int i = a % Reg::ChannelRecordSize; i < Reg::ChannelRecordSize && a < end; ++i, ++a)
            *out++ = record[i];
    }
    for (; a < end; ++a)
        *out++ = Register(static_cast<uint16_t>(a));
    return ModbusException::None;
}

// Any address that is not a writable setting is invalid.
bool TGatewayModel::SettingValid(uint16_t address, uint16_t value) const
{
    switch (address) {
    case Reg::Rs485Address:
    case Reg::Rs232Address:
        return value >= 1 && value <= SimDefaults::MaxSlaveAddress;
    case Reg::Rs485Baud:
    case Reg::Rs232Baud:
        return std::find(BaudCodes.begin(), BaudCodes.end(), value) != BaudCodes.end();
    case Reg::Rs485StopBits:
    case Reg::Rs232StopBits:
        return value == 1 || value == 2;
    case Reg::Rs485Parity:
    case Reg::Rs232Parity:
        return value <= 2;
    case Reg::Rs485Delay:
    case Reg::Rs232Delay:
        return value <= SimDefaults::MaxResponseDelayMs;
    case Reg::PowerControl:
        return value <= SimDefaults::MaxPowerControl;
    default:
        return false;
    }
}

uint8_t TGatewayModel::WriteRegister(uint16_t address, uint16_t value)
{
    // A command write is always acknowledged, whatever the command; its outcome is read back from
    // the line's status register.
    if (const int line = LineOfCommandRegister(address)) {
        RunCommand(line, value);
        return ModbusException::None;
    }
    // Firmware and hardware versions are read-only, as is every address not listed here.
    switch (address) {
    case Reg::Rs485Address:
    case Reg::Rs485Baud:
    case Reg::Rs232Address:
    case Reg::Rs232Baud:
    case Reg::Rs485StopBits:
    case Reg::Rs485Parity:
    case Reg::Rs232StopBits:
    case Reg::Rs232Parity:
    case Reg::Rs485Delay:
    case Reg::Rs232Delay:
    case Reg::PowerControl:
        break;
    default:
        return ModbusException::IllegalDataAddress;
    }
    // A rejected value leaves the stored setting unchanged, and OnSettingWritten is called only
    // for stored values.
    if (!SettingValid(address, value))
        return ModbusException::IllegalDataValue;
    FSettings[address - SettingsStart] = value;
    if (OnSettingWritten)
        OnSettingWritten(address, value);
    return ModbusException::None;
}

// Handles three kinds of multi-register write: a page erase (exactly one value, the page), a
// firmware block, or a channel ROM (exactly 4 words at the start of that channel's record).
uint8_t TGatewayModel::WriteRegisters(uint16_t start, const uint16_t* values, int count)
{
    if (start == Reg::FirmwareErase) {
        if (count != 1)
            return ModbusException::IllegalDataValue;
        return ErasePage(values[0]);
    }
    if (start == Reg::FirmwareProgram)
        return ProgramBlock(values, count);
    if (start < ChannelArea && start % Reg::ChannelRecordSize == 0 && count == 4) {
        if (FChannels[start / Reg::ChannelRecordSize].RomWriteRefused)
            return ModbusException::IllegalDataValue;
        AssignChannel(start / Reg::ChannelRecordSize + 1, TRomWords {values[0], values[1], values[2], values[3]});
        return ModbusException::None;
    }
    return ModbusException::IllegalDataAddress;
}

uint8_t TGatewayModel::ErasePage(uint16_t page)
{
    // Page numbers are counted from FirmwareFirstPage: FirmwareFirstPage + 2 clears the bytes of
    // slot 2.
    const int slot = page - SimDefaults::FirmwareFirstPage;
    if (slot < 0 || slot >= SimDefaults::FirmwarePageCount)
        return ModbusException::IllegalDataValue;
    const auto first = FFirmware.begin() + slot * SimDefaults::FirmwarePageSize;
    std::fill(first, first + SimDefaults::FirmwarePageSize, uint8_t {0xFF});
    FPageErased[slot] = true;
    ++FPagesErased;
    return ModbusException::None;
}

uint8_t TGatewayModel::ProgramBlock(const uint16_t* values, int count)
{
    // values[0] is the byte offset; each further word carries two bytes, high byte first, so count
    // - 1 words give 2 * (count - 1) bytes.
    if (count < 2)
        return ModbusException::IllegalDataValue;
    const int offset = values[0];
    const auto byteAt = [values](int i) {
        const uint16_t w = values[1 + i / 2];
        return static_cast<uint8_t>(i % 2 == 0 ? w >> 8 : w & 0xFF);
    };
    // The last block of an image that fills the 16-bit offset range runs past the memory's
    // end with the image's 0xFF padding; only real data that would be lost is refused.
    const int bytes = std::min(2 * (count - 1), SimDefaults::FirmwareSize - offset);
    for (int i = bytes; i < 2 * (count - 1); ++i)
        if (byteAt(i) != 0xFF)
            return ModbusException::IllegalDataValue;
    bool unerased = false;
    for (int i = 0; i < bytes; ++i) {
        const int at = offset + i;
        const uint8_t b = byteAt(i);
        // Flash programming can only clear bits; only an erase sets them again.
        FFirmware[at] &= b;
        // A block counts as going into unerased flash if any of its bytes lies on a page not
        // erased since Load.
        unerased = unerased || !FPageErased[at / SimDefaults::FirmwarePageSize];
    }
    ++FBlocksProgrammed;
    if (unerased)
        ++FBlocksIntoUnerased;
    // The highest offset programmed so far; FirmwareImage returns the flash only up to this point.
    FFirmwareEnd = std::max(FFirmwareEnd, offset + bytes);
    return ModbusException::None;
}

QByteArray TGatewayModel::FirmwareImage() const
{
    return QByteArray(reinterpret_cast<const char*>(FFirmware.data()), FFirmwareEnd);
}

void TGatewayModel::Advance(int dtMs)
{
    // Every device draws from the one shared generator in line order, so the device order decides
    // which numbers each gets.
    for (auto& list : FDevices)
        for (TSimDevice& d : list)
            d.Advance(dtMs, FRng);
}

bool TGatewayModel::AssignedOnLine(int line, const TRomWords& rom) const
{
    const int first = FirstChannelIndex(line);
    for (int i = first; i < first + ChannelsPerLine; ++i)
        if (FChannels[i].Assigned && FChannels[i].Rom == rom)
            return true;
    return false;
}

std::vector<TRomWords> TGatewayModel::Search(int line) const
{
    std::vector<TRomWords> found;
    // A faulty line finds nothing; otherwise every connected device is found, sorted by SearchKey.
    if (LineFault(line) != TLineFault::None)
        return found;
    for (const TSimDevice& d : Devices(line))
        if (d.Connected)
            found.push_back(d.Rom());
    std::sort(
        found.begin(), found.end(), [](const TRomWords& a, const TRomWords& b) { return SearchKey(a) < SearchKey(b); });
    return found;
}

uint16_t TGatewayModel::SaveChannel(int line, int c, const TRomWords& rom)
{
    // c is the zero-based index; a channel of the other line is refused before the ROM is looked
    // at.
    if (c < FirstChannelIndex(line) || c >= FirstChannelIndex(line) + ChannelsPerLine)
        return Status::ChannelOutOfRange;
    if (RomBlank(rom))
        return Status::RomReadError;
    AssignChannel(c + 1, rom);
    return Status::Ok;
}

void TGatewayModel::RunCommand(int line, uint16_t word)
{
    TLineService& s = FService[line - 1];
    // The command word is stored so that reading the command register returns it.
    s.Command = word;
    const uint8_t high = static_cast<uint8_t>(word >> 8);
    const int c = ChannelOfCommand(word);
    const bool channelOnLine = c >= FirstChannelIndex(line) && c < FirstChannelIndex(line) + ChannelsPerLine;

    if (word == Cmd::FindNew) {
        s.NewRom = {};
        std::vector<const TSimDevice*> fresh;
        if (LineFault(line) == TLineFault::None)
            for (const TSimDevice& d : Devices(line))
                if (d.Connected && !AssignedOnLine(line, d.Rom()))
                    fresh.push_back(&d);
        // No unassigned device, or more than one, gives RomReadError; only a single unassigned
        // device yields a ROM.
        if (fresh.size() != 1) {
            s.Status = Status::RomReadError;
        } else if (fresh.front()->Fault == TDeviceFault::CrcError) {
            s.Status = Status::RomCrcError;
        } else {
            s.NewRom = fresh.front()->Rom();
            s.Status = Status::Ok;
        }
        return;
    }
    if (word == Cmd::FindNewAll || word == Cmd::FindAll) {
        s.Found = {};
        s.SearchList = Search(line);
        int entry = 0;
        // The list holds at most 20 entries. The entry count runs apart from i, so e[4] keeps each
        // ROM's position in the full search list even when FindNewAll skips assigned ones.
        for (size_t i = 0; i < s.SearchList.size() && entry < 20; ++i) {
            const TRomWords& rom = s.SearchList[i];
            if (word == Cmd::FindNewAll && AssignedOnLine(line, rom))
                continue;
            uint16_t* e = &s.Found[entry * Reg::FoundEntrySize];
            std::copy(rom.begin(), rom.end(), e);
            e[4] = static_cast<uint16_t>(i);
            ++entry;
        }
        s.Status = LineFault(line) == TLineFault::None ? Status::Ok : Status::RomReadError;
        return;
    }
    // Matched on the high byte alone; the low byte picks the channel.
    if (high == (Cmd::SaveNewDevice >> 8)) {
        s.Status = channelOnLine ? SaveChannel(line, c, s.NewRom) : Status::ChannelOutOfRange;
        return;
    }
    if (high == (Cmd::DeleteChannel >> 8)) {
        if (channelOnLine) {
            FreeChannel(c + 1);
            s.Status = Status::Ok;
        } else {
            s.Status = Status::ChannelOutOfRange;
        }
        return;
    }
    // The high byte above the base picks an entry of the last search result: SaveFoundBase + 2
    // saves its third ROM. A line that has not searched since Load has an empty list.
    if (high >= Cmd::SaveFoundBase) {
        const size_t index = high - Cmd::SaveFoundBase;
        if (!channelOnLine)
            s.Status = Status::ChannelOutOfRange;
        else if (index >= s.SearchList.size())
            s.Status = Status::RomReadError;
        else
            s.Status = SaveChannel(line, c, s.SearchList[index]);
        return;
    }
    // Reached by any word that matches no command above.
    s.Status = Status::UnsupportedCommand;
}
