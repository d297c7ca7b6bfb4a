#include "GWYKomunikator.h"

#include "AfComPort.h"

TGWYKomunikator::TGWYKomunikator(TAfComPort* port, QObject* parent)
    : TModbusKomunikator(port, parent)
{
}

void TGWYKomunikator::SetBaudIndex(int position)
{
    SetBaudRate(IndexToBaudCode(position) * 100);
}

void TGWYKomunikator::SetParity(uint8_t position)
{
    FParity = position;
    if (!FPort)
        return;
    switch (position) {
    case 0:
        FPort->SetParity(TAfParity::None);
        break;
    case 1:
        FPort->SetParity(TAfParity::Odd);
        break;
    case 2:
        FPort->SetParity(TAfParity::Even);
        break;
    default:
        break;
    }
}

void TGWYKomunikator::SetStopBits(uint8_t position)
{
    FStopBits = position;
    if (!FPort)
        return;
    if (position == 0)
        FPort->SetStopBits(TAfStopBits::One);
    else if (position == 1)
        FPort->SetStopBits(TAfStopBits::Two);
}

void TGWYKomunikator::LineCommand(int L, uint16_t word)
{
    if (L != 0 && L != 1)
        return;
    QueueWrite(word, LineCommandRegister(L));
    ForceNextBlock(4);
}

void TGWYKomunikator::FindNew(int L)
{
    LineCommand(L, Cmd::FindNew);
}

void TGWYKomunikator::FindNewAll(int L)
{
    LineCommand(L, Cmd::FindNewAll);
}

void TGWYKomunikator::FindAll(int L)
{
    LineCommand(L, Cmd::FindAll);
}

void TGWYKomunikator::SaveNewDevice(int n)
{
    if (!ValidChannel(n))
        return;
    QueueWrite(static_cast<uint16_t>(Cmd::SaveNewDevice + ChannelIndex(n)), ChannelCommandRegister(n));
    ForceNextBlock(ChannelBlockIndex(n));
}

void TGWYKomunikator::DeleteChannel(int n)
{
    if (!ValidChannel(n))
        return;
    QueueWrite(static_cast<uint16_t>(Cmd::DeleteChannel + ChannelIndex(n)), ChannelCommandRegister(n));
    ForceNextBlock(ChannelBlockIndex(n));
}

void TGWYKomunikator::DeleteChannelNow(int n)
{
    if (!ValidChannel(n))
        return;
    SendWriteRegister(static_cast<uint16_t>(Cmd::DeleteChannel + ChannelIndex(n)), ChannelCommandRegister(n));
}

void TGWYKomunikator::SaveFoundDevice(int i, int c)
{
    // c is the channel index 0..39, the channel with sequence number c + 1.
    const int n = c + 1;
    if (!ValidChannel(n))
        return;
    const uint16_t high = static_cast<uint16_t>((Cmd::SaveFoundBase + i) & 0xFF);
    const uint16_t word = static_cast<uint16_t>((high << 8) | ChannelIndex(n));
    QueueWrite(word, ChannelCommandRegister(n));
    ForceNextBlock(ChannelBlockIndex(n));
}

void TGWYKomunikator::WriteChannelRom(const TRomWords& words, int n)
{
    // Never let a bad channel number turn into a write elsewhere in the map.
    if (!ValidChannel(n))
        return;
    WriteRegisters({words[0], words[1], words[2], words[3]}, ChannelFirstRegister(n));
    ForceNextBlock(ChannelBlockIndex(n));
}
