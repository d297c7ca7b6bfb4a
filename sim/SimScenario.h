#pragma once
// What the simulated gateway starts with: the devices on its two 1-Wire lines, which
// channel each is assigned to, line and channel faults and the port settings.
// A scenario is built in (DefaultScenario) or read from a JSON file:
//
// {
//   "seed": 7,
//   "firmwareVersion": 109, "hardwareVersion": 100,
//   "settings": { "rs485": { "address": 1, "baudCode": 96, "stopBits": 1, "parity": 0, "delay": 0 },
//                 "rs232": { ... }, "powerControl": 1 },
//   "lines": [
//     { "fault": "none",                       // or "line in high", "short circuit"
//       "devices": [ { "rom": "28FF12345678ABCD", "channel": 0, "temperature": 21.5,
//                      "humidity": 45.0, "connected": true, "fault": "none" } ] },   // or "CRC error", "timeout"
//     { "devices": [ ... ] }
//   ],
//   "channelFaults": { "5": "not supported family" }   // or "CRC error", "timeout"
// }
//
// "lines" lists line 1 first. "channel" is the number the user sees (0..19 on line 1,
// 20..39 on line 2); a device without one is connected but not assigned. Everything
// but "lines" may be left out.

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

enum class TLineFault : uint8_t { None = 0, LineInHigh = 1, ShortCircuit = 2 };

struct TScenarioDevice
{
    int Line = 1; // 1 or 2
    int Channel = 0; // sequence number 1..40, 0 when not assigned
    TSimDevice Device;
};

struct TPortSettings
{
    uint16_t Address;
    uint16_t BaudCode;
    uint16_t StopBits;
    uint16_t Parity;
    uint16_t DelayMs;
};

struct TSimScenario
{
    uint32_t Seed;
    uint16_t FirmwareVersion;
    uint16_t HardwareVersion;
    TPortSettings Rs485;
    TPortSettings Rs232;
    uint16_t PowerControl;
    std::array<TLineFault, 2> LineFaults {};
    std::vector<TScenarioDevice> Devices;
    // Sequence number 1..40 -> forced error code 3, 4 or 5.
    std::vector<std::pair<int, uint8_t>> ChannelFaults;

    TSimScenario();
};

// Both lines with a realistic mix; line 1 has one device not yet assigned, line 2 two.
TSimScenario DefaultScenario();

bool ParseScenario(const QByteArray& json, TSimScenario& scenario, QString& error);
bool LoadScenario(const QString& path, TSimScenario& scenario, QString& error);
