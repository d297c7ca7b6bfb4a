#pragma once
// Factory state of the simulated gateway, kept in one place so that the model, the
// scenario loader and the command-line front agree on it.

#include <cstdint>

namespace SimDefaults {
constexpr uint16_t FirmwareVersion = 109; // shown as V1.09
constexpr uint16_t HardwareVersion = 100; // shown as V1.00

constexpr uint8_t SlaveAddress = 1; // the USB port's fixed address, and the factory RS485/RS232 address
constexpr uint16_t BaudCode = 96; // 9600 Bd
constexpr uint16_t StopBits = 1;
constexpr uint16_t Parity = 0; // none
constexpr uint16_t ResponseDelayMs = 0;
constexpr uint16_t PowerControl = 1; // power on

// Limits the gateway accepts for its settings registers.
constexpr uint16_t MaxResponseDelayMs = 200;
constexpr uint16_t MaxPowerControl = 5;
constexpr uint16_t MaxSlaveAddress = 247;

// The firmware staging memory: the upload erases pages 32.. and programs 16-bit target
// offsets, so 32 pages of 2 KiB cover exactly the 64 KiB the offset can address.
constexpr int FirmwareFirstPage = 32;
constexpr int FirmwarePageCount = 32;
constexpr int FirmwarePageSize = 2048;
constexpr int FirmwareSize = FirmwarePageCount * FirmwarePageSize;

// Highest register a read may reach, exclusive: the whole map up to the found lists.
constexpr int ReadableEnd = 1300;

// Seconds an iButton's connection indicator stays set after the chip is removed.
constexpr int IButtonIndicatorHoldS = 20;

constexpr uint32_t Seed = 1;
} // namespace SimDefaults
