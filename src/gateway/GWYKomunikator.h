#pragma once
// The communicator the main window talks to: the polling master with the settings of
// the tool's own port and the gateway's command interface.

#include "GatewayMap.h"
#include "ModbusKomunikator.h"

class TGWYKomunikator : public TModbusKomunikator
{
public:
    explicit TGWYKomunikator(TAfComPort* port, QObject* parent = nullptr);

    // Settings of the tool's own link, by list position.
    void SetBaudIndex(int position);
    void SetParity(uint8_t position);
    void SetStopBits(uint8_t position);
    uint8_t Parity() const { return FParity; }
    uint8_t StopBits() const { return FStopBits; }

    // Gateway commands. L is the line index (0 or 1), n a channel sequence number 1..40,
    // c a channel index 0..39 counted over both lines.
    void FindNew(int L);
    void FindNewAll(int L);
    void FindAll(int L);
    void SaveNewDevice(int n);
    void DeleteChannel(int n);
    void DeleteChannelNow(int n);
    void SaveFoundDevice(int i, int c);
    void WriteChannelRom(const TRomWords& words, int n);

protected:
    uint8_t FParity = 0;
    uint8_t FStopBits = 0;

private:
    void LineCommand(int L, uint16_t word);
    static bool ValidChannel(int n) { return n >= 1 && n <= ChannelCount; }
};
