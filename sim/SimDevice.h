#pragma once
// One simulated 1-Wire device on a gateway line: its ROM code, what it measures and
// how those readings move over time. Readings come out already in the gateway's
// register encoding (temperature and humidity in tenths, signed where they can be).

#include "gateway/GatewayMap.h"

#include <array>
#include <cstdint>
#include <random>

namespace Family {
constexpr uint8_t IButton = 0x01;
constexpr uint8_t DS18S20 = 0x10;
constexpr uint8_t DS28E17 = 0x19;
constexpr uint8_t DS2438 = 0x26;
constexpr uint8_t DS18B20 = 0x28;
} // namespace Family

bool FamilySupported(uint8_t family);

// The 1-Wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1) over the first seven ROM bytes,
// family code first as the ROM code text reads.
uint8_t RomCrc8(const TRomWords& words);
// Family, six serial bytes and a matching CRC byte.
TRomWords MakeRom(uint8_t family, uint64_t serial48);

// A device's own fault, seen by the gateway whenever it reads it.
enum class TDeviceFault : uint8_t { None = 0, CrcError = 4, Timeout = 5 };

class TSimDevice
{
public:
    TSimDevice() = default;
    TSimDevice(const TRomWords& rom, double temperatureC, double humidityPct = 45.0);

    const TRomWords& Rom() const { return FRom; }
    uint8_t FamilyCode() const { return RomFamily(FRom); }

    bool Connected = true;
    TDeviceFault Fault = TDeviceFault::None;

    // The five value registers the gateway shows for this device right now.
    std::array<uint16_t, 5> Values() const;

    // Moves the readings on by dtMs of simulated time; deterministic for a given generator.
    void Advance(int dtMs, std::mt19937& rng);

    double TemperatureC() const { return FTemperature; }
    double HumidityPct() const { return FHumidity; }

    // iButton: whether a chip sits on the probe, how often one was put there, and
    // whether one was there within the last 20 s.
    bool ChipPresent() const { return FChipPresent; }
    uint16_t ConnectCount() const { return FConnectCount; }
    void SetChipPresent(bool present);

private:
    TRomWords FRom {};
    double FTemperature = 21.0;
    double FHumidity = 45.0;
    double FTemperatureBase = 21.0;
    double FHumidityBase = 45.0;
    int FPhaseMs = 0;
    double FSwingRefT = 0;
    double FSwingRefH = 0;
    double FWanderT = 0;
    double FWanderH = 0;
    // DS2438: supply and sense voltages in 10 mV, current in raw units.
    double FVdd = 500.0;
    double FVad = 332.0;
    double FCurrent = 12.0;
    uint16_t FIca = 0;
    // iButton
    bool FChipPresent = false;
    uint16_t FConnectCount = 0;
    int FSinceRemovedMs = 1000000;
    int FNextToggleMs = 0;
};
