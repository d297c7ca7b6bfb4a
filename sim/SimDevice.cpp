/*
 * Simulates one 1-Wire device: its ROM code and readings that change over time. MakeRom packs a
 * family code and a 48-bit serial into four 16-bit words and appends RomCrc8 over the first seven
 * bytes. Advance moves temperature and humidity along a ten-minute sine swing plus a clamped
 * random walk, steps the DS2438's electrical values and toggles an iButton's chip. Values
 * quantises the current state into five register words for each family.
 */
#include "sim/SimDevice.h"

#include "sim/SimDefaults.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
// Rooms warm and cool over minutes; the swing and the wander stay within a few degrees.
constexpr double TemperatureSwingC = 0.6;
constexpr double TemperatureWanderC = 1.5;
constexpr double HumiditySwingPct = 2.0;
constexpr double HumidityWanderPct = 5.0;
constexpr int SwingPeriodMs = 600000;

double SwingAt(int phaseMs)
{
    return std::sin(2.0 * Pi * phaseMs / SwingPeriodMs);
}

uint16_t Tenths(double value)
{
    // Casting through int16_t stores a negative value as two's complement. For example, -12.5
    // becomes -125, which is stored as 65411 (0xFF83).
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 10.0)));
}
} // namespace

bool FamilySupported(uint8_t family)
{
    switch (family) {
    case Family::IButton:
    case Family::DS18S20:
    case Family::DS28E17:
    case Family::DS2438:
    case Family::DS18B20:
        return true;
    default:
        return false;
    }
}

uint8_t RomCrc8(const TRomWords& words)
{
    uint8_t crc = 0;
    for (int i = 0; i < 7; ++i) {
        // An even i takes the high byte of word i/2 and an odd i the low byte, so the bytes follow
        // the order in which the words are written.
        uint8_t byte = static_cast<uint8_t>(i % 2 == 0 ? words[i / 2] >> 8 : words[i / 2] & 0xFF);
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 0x01;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

TRomWords MakeRom(uint8_t family, uint64_t serial48)
{
    TRomWords w {};
    w[0] = static_cast<uint16_t>((family << 8) | ((serial48 >> 40) & 0xFF));
    w[1] = static_cast<uint16_t>((serial48 >> 24) & 0xFFFF);
    w[2] = static_cast<uint16_t>((serial48 >> 8) & 0xFFFF);
    w[3] = static_cast<uint16_t>((serial48 & 0xFF) << 8);
    // The CRC is filled in last. RomCrc8 reads only the first seven bytes, so the still-zero low
    // byte of w[3] does not enter the sum.
    w[3] = static_cast<uint16_t>(w[3] | RomCrc8(w));
    return w;
}

TSimDevice::TSimDevice(const TRomWords& rom, double temperatureC, double humidityPct)
    : FRom(rom)
    , FTemperature(temperatureC)
    , FHumidity(humidityPct)
    , FTemperatureBase(temperatureC)
    , FHumidityBase(humidityPct)
{
    // Seeded from the ROM so that devices of one scenario do not swing in step.
    FPhaseMs = static_cast<int>((static_cast<uint32_t>(rom[1]) * 7919u + rom[2]) % SwingPeriodMs);
    // Taking the reference swing at the starting phase makes the first Advance begin exactly at
    // the given temperature and humidity.
    FSwingRefT = FSwingRefH = SwingAt(FPhaseMs);
    // The first iButton toggle comes after 4000 to 9999 ms.
    FNextToggleMs = 4000 + static_cast<int>(rom[2] % 6000);
}

void TSimDevice::SetChipPresent(bool present)
{
    // Only a change from absent to present is counted, and the 16-bit count wraps after 65535.
    if (present && !FChipPresent)
        FConnectCount = static_cast<uint16_t>(FConnectCount + 1);
    if (!present && FChipPresent)
        FSinceRemovedMs = 0;
    FChipPresent = present;
}

std::array<uint16_t, 5> TSimDevice::Values() const
{
    std::array<uint16_t, 5> v {};
    switch (FamilyCode()) {
    case Family::DS18B20:
        // 12-bit conversion: sixteenths of a degree, reported in tenths.
        v[0] = Tenths(std::round(FTemperature * 16.0) / 16.0);
        break;
    case Family::DS18S20:
        v[0] = Tenths(std::round(FTemperature * 2.0) / 2.0);
        break;
    case Family::DS28E17:
        v[0] = Tenths(FTemperature);
        v[1] = static_cast<uint16_t>(std::lround(std::clamp(FHumidity, 0.0, 100.0) * 10.0));
        break;
    case Family::DS2438:
        v[0] = Tenths(std::round(FTemperature * 32.0) / 32.0);
        v[1] = static_cast<uint16_t>(std::lround(FVdd));
        v[2] = static_cast<uint16_t>(std::lround(FVad));
        v[3] = static_cast<uint16_t>(std::lround(FCurrent));
        v[4] = FIca;
        break;
    case Family::IButton:
        v[0] = FChipPresent ? 1 : 0;
        v[1] = FConnectCount;
        // FSinceRemovedMs starts large, so a probe that was never touched reads 0 here.
        v[4] = (FChipPresent || FSinceRemovedMs < SimDefaults::IButtonIndicatorHoldS * 1000) ? 1 : 0;
        break;
    default:
        break;
    }
    return v;
}

void TSimDevice::Advance(int dtMs, std::mt19937& rng)
{
    // A zero or negative step changes nothing and draws no random numbers.
    if (dtMs <= 0)
        return;
    const double dt = dtMs / 1000.0;
    // A spread of sqrt(dt) keeps the walk's statistics independent of how time is split into
    // steps. Each call draws two samples, three more for a DS2438 and one per iButton toggle, so
    // repeating a run needs the same sequence of dtMs.
    std::normal_distribution<double> step(0.0, std::sqrt(dt));
    FPhaseMs = (FPhaseMs + dtMs) % SwingPeriodMs;
    const double swing = SwingAt(FPhaseMs);

    // A bounded random walk around a slow swing, the swing counted from the phase at which
    // the reading was set so that it starts exactly there: plausible, never a jump.
    FWanderT = std::clamp(FWanderT + 0.02 * step(rng), -TemperatureWanderC, TemperatureWanderC);
    FTemperature = FTemperatureBase + TemperatureSwingC * (swing - FSwingRefT) + FWanderT;
    // Air that warms up gets relatively drier.
    FWanderH = std::clamp(FWanderH + 0.05 * step(rng), -HumidityWanderPct, HumidityWanderPct);
    FHumidity = std::clamp(FHumidityBase - HumiditySwingPct * (swing - FSwingRefH) + FWanderH, 0.0, 100.0);

    if (FamilyCode() == Family::DS2438) {
        FVdd = std::clamp(FVdd + 0.3 * step(rng), 480.0, 520.0);
        FVad = std::clamp(FVad + 0.5 * step(rng), 300.0, 360.0);
        FCurrent = std::clamp(FCurrent + 0.4 * step(rng), 0.0, 40.0);
        // Only the whole seconds of each step count: 1500 ms adds 1 and 800 ms adds nothing.
        FIca = static_cast<uint16_t>(FIca + (dtMs >= 1000 ? dtMs / 1000 : 0));
    }

    if (FamilyCode() == Family::IButton) {
        // The cap keeps the counter from overflowing int during long runs.
        FSinceRemovedMs = std::min(FSinceRemovedMs + dtMs, 1000000);
        FNextToggleMs -= dtMs;
        if (FNextToggleMs <= 0) {
            // Someone touches the probe for a few seconds now and then.
            SetChipPresent(!FChipPresent);
            std::uniform_int_distribution<int> present(3000, 8000);
            std::uniform_int_distribution<int> absent(15000, 45000);
            // A chip that has just been put on stays 3 to 8 s; after removal it stays away 15 to
            // 45 s.
            FNextToggleMs = FChipPresent ? present(rng) : absent(rng);
        }
    }
}
