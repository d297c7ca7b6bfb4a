#pragma once
// The simulated gateway's holding registers and its command interpreter, without any
// transport: channel records, the settings and service block, the found-device lists
// and the firmware staging memory. Reads and writes answer with a Modbus exception
// code (0 when the request is accepted).

#include "sim/SimDefaults.h"
#include "sim/SimScenario.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace ModbusException {
constexpr uint8_t None = 0;
constexpr uint8_t IllegalFunction = 0x01;
constexpr uint8_t IllegalDataAddress = 0x02;
constexpr uint8_t IllegalDataValue = 0x03;
} // namespace ModbusException

class TGatewayModel
{
public:
    explicit TGatewayModel(const TSimScenario& scenario = DefaultScenario());

    void Load(const TSimScenario& scenario);

    // Function 03: any registers of 0..1299, at most 125 at a time.
    uint8_t ReadRegisters(uint16_t start, uint16_t count, uint16_t* out) const;
    uint16_t Register(uint16_t address) const;
    // Function 06: settings and the two command registers.
    uint8_t WriteRegister(uint16_t address, uint16_t value);
    // Function 16: a ROM code into a channel record, or the firmware registers.
    uint8_t WriteRegisters(uint16_t start, const uint16_t* values, int count);

    // Moves the devices' readings on by dtMs of simulated time.
    void Advance(int dtMs);

    // The devices on a line (1 or 2), connected or not.
    std::vector<TSimDevice>& Devices(int line) { return FDevices[LineSlot(line)]; }
    const std::vector<TSimDevice>& Devices(int line) const { return FDevices[LineSlot(line)]; }

    // Channels by sequence number n = 1..40.
    void AssignChannel(int n, const TRomWords& rom);
    void FreeChannel(int n);
    bool ChannelAssigned(int n) const;
    TRomWords ChannelRom(int n) const;
    uint8_t ChannelErrorCode(int n) const;
    // Error code 3, 4 or 5 forced on a channel whatever its device does; 0 removes it.
    void SetChannelFault(int n, uint8_t code);
    // A gateway that will not take a ROM code for channel n: function 16 to its record
    // answers with an exception and leaves the channel as it was.
    void SetRomWriteRefused(int n, bool refused);

    void SetLineFault(int line, TLineFault fault);
    TLineFault LineFault(int line) const { return FLineFaults[LineSlot(line)]; }

    // The firmware staging memory as the upload left it, from offset 0 to the end of the
    // highest block programmed since start.
    QByteArray FirmwareImage() const;
    const std::vector<uint8_t>& FirmwareMemory() const { return FFirmware; }
    int PagesErased() const { return FPagesErased; }
    int BlocksProgrammed() const { return FBlocksProgrammed; }
    // Blocks that landed in a page not erased since start: flash would have kept old bits.
    int BlocksIntoUnerasedPages() const { return FBlocksIntoUnerased; }

    // Called after an accepted write of a settings register, for the transport to follow
    // the port's address or response delay.
    std::function<void(uint16_t address, uint16_t value)> OnSettingWritten;

private:
    struct TChannel
    {
        bool Assigned = false;
        TRomWords Rom {};
        uint8_t Fault = 0;
        bool RomWriteRefused = false;
    };
    struct TLineService
    {
        uint16_t Command = 0;
        uint16_t Status = Status::NoCommand;
        TRomWords NewRom {};
        std::array<uint16_t, 100> Found {};
        std::vector<TRomWords> SearchList; // the last search, in search order
    };

    static int LineSlot(int line) { return line == 2 ? 1 : 0; }
    static int LineOfCommandRegister(uint16_t address);
    void ChannelRecord(int n, uint16_t* out) const;
    bool SettingValid(uint16_t address, uint16_t value) const;
    void RunCommand(int line, uint16_t word);
    uint16_t SaveChannel(int line, int c, const TRomWords& rom);
    std::vector<TRomWords> Search(int line) const;
    bool AssignedOnLine(int line, const TRomWords& rom) const;
    uint8_t ErasePage(uint16_t page);
    uint8_t ProgramBlock(const uint16_t* values, int count);

    std::array<std::vector<TSimDevice>, 2> FDevices;
    std::array<TChannel, ChannelCount> FChannels {};
    std::array<TLineFault, 2> FLineFaults {};
    std::array<TLineService, 2> FService {};
    std::array<uint16_t, 100> FSettings {}; // registers 1000..1099
    std::vector<uint8_t> FFirmware;
    std::array<bool, SimDefaults::FirmwarePageCount> FPageErased {};
    int FPagesErased = 0;
    int FBlocksProgrammed = 0;
    int FBlocksIntoUnerased = 0;
    int FFirmwareEnd = 0;
    std::mt19937 FRng;
};
