/*
 * Turns the gateway's command interface into register writes on the polling master. Each command
 * is one word written to a line's command register, and the block that shows its result is then
 * forced as the next poll. Queued commands pass through TryQueueWrites and report any refusal to
 * the user. DeleteChannelNow and WriteChannelRom write directly. Channel numbers are checked
 * before any address is computed, so a bad number writes nothing.
 */
#include "gateway/GWYKomunikator.h"

#include "platform/AfComPort.h"

TGWYKomunikator::TGWYKomunikator(TAfComPort* port, QObject* parent)
    : TModbusKomunikator(port, parent)
{
}

void TGWYKomunikator::SetBaudIndex(int position)
{
    // List position to code to baud rate: position 5 gives code 96, which gives 9600.
    SetBaudRate(IndexToBaudCode(position) * 100);
}

void TGWYKomunikator::SetParity(uint8_t position)
{
    // The position is stored even without a port, so Parity() reports it. Positions above 2 are
    // stored but leave the port unchanged.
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

TWriteRefusal TGWYKomunikator::QueueCommand(uint16_t word, uint16_t address, uint8_t nextBlock)
{
    // On refusal nothing is written and no block is forced.
    const TWriteRefusal refusal = TryQueueWrites({TRegWrite {word, address}});
    if (refusal != TWriteRefusal::None) {
        ReportWriteRefusal(refusal);
        return refusal;
    }
    ForceNextBlock(nextBlock);
    return refusal;
}

TWriteRefusal TGWYKomunikator::LineCommand(int L, uint16_t word)
{
    if (L != 0 && L != 1)
        return TWriteRefusal::Invalid;
    // Block 4 is forced instead of one of the channel blocks 0..3 that ChannelBlockIndex yields.
    return QueueCommand(word, LineCommandRegister(L), 4);
}

TWriteRefusal TGWYKomunikator::FindNew(int L)
{
    return LineCommand(L, Cmd::FindNew);
}

TWriteRefusal TGWYKomunikator::FindNewAll(int L)
{
    return LineCommand(L, Cmd::FindNewAll);
}

TWriteRefusal TGWYKomunikator::FindAll(int L)
{
    return LineCommand(L, Cmd::FindAll);
}

TWriteRefusal TGWYKomunikator::SaveNewDevice(int n)
{
    if (!ValidChannel(n))
        return TWriteRefusal::Invalid;
    // For example, n = 25 writes 0x0900 + 24 = 0x0918 to Line2Command and forces block 2, since
    // (25 - 1) / 10 = 2.
    return QueueCommand(
        static_cast<uint16_t>(Cmd::SaveNewDevice + ChannelIndex(n)), ChannelCommandRegister(n), ChannelBlockIndex(n));
}

TWriteRefusal TGWYKomunikator::DeleteChannel(int n)
{
    if (!ValidChannel(n))
        return TWriteRefusal::Invalid;
    return QueueCommand(
        static_cast<uint16_t>(Cmd::DeleteChannel + ChannelIndex(n)), ChannelCommandRegister(n), ChannelBlockIndex(n));
}

void TGWYKomunikator::DeleteChannelNow(int n)
{
    if (!ValidChannel(n))
        return;
    // Sent without a refusal check and without forcing a block read.
    SendWriteRegister(static_cast<uint16_t>(Cmd::DeleteChannel + ChannelIndex(n)), ChannelCommandRegister(n));
}

TWriteRefusal TGWYKomunikator::SaveFoundDevice(int i, int c)
{
    // c is the channel index 0..39, the channel with sequence number c + 1. An index
    // past 127 would wrap the high byte into another command word: 0x09.. saves the
    // find-new device, 0x0F.. deletes a channel.
    const int n = c + 1;
    if (!ValidChannel(n) || i < 0 || i > 0x7F)
        return TWriteRefusal::Invalid;
    const uint16_t high = static_cast<uint16_t>(Cmd::SaveFoundBase + i);
    // For example, i = 3 and c = 21: n is 22, the high byte is 0x83, and the word 0x8315 goes to
    // Line2Command, with block 2 forced.
    const uint16_t word = static_cast<uint16_t>((high << 8) | ChannelIndex(n));
    return QueueCommand(word, ChannelCommandRegister(n), ChannelBlockIndex(n));
}

void TGWYKomunikator::WriteChannelRom(const TRomWords& words, int n)
{
    // Never let a bad channel number turn into a write elsewhere in the map.
    if (!ValidChannel(n))
        return;
    // The four words go to the channel's first four registers, so n = 3 writes registers 20..23.
    // Forcing the channel's block afterwards makes the next poll read back what was stored.
    WriteRegisters({words[0], words[1], words[2], words[3]}, ChannelFirstRegister(n));
    ForceNextBlock(ChannelBlockIndex(n));
}

TWriteRefusal TGWYKomunikator::EnterChannelRom(const TRomWords& words, int n)
{
    if (!ValidChannel(n))
        return TWriteRefusal::Invalid;
    // The refusal is checked before any write, so a refused ROM code writes nothing.
    const TWriteRefusal refusal = WriteRefusal(false);
    if (refusal != TWriteRefusal::None) {
        ReportWriteRefusal(refusal);
        return refusal;
    }
    WriteChannelRom(words, n);
    return refusal;
}
