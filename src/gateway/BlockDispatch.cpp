/*
 * Interprets register blocks read from the gateway by where they start. The start address picks
 * the kind of block; the other functions pick values out of a block by offset. The service block
 * is the one at register 1000, so its registers are indexed by their address minus 1000.
 */
#include "gateway/BlockDispatch.h"

#include "gateway/GatewayMap.h"
#include "gateway/VersionFormat.h"

TBlockKind BlockKindOf(uint16_t start)
{
    // The four channel blocks, of 10 channels each.
    switch (start) {
    case 0:
    case 100:
    case 200:
    case 300:
        return TBlockKind::Channels;
    case Reg::FirmwareVersion:
        return TBlockKind::Service;
    case Reg::Line1Found:
    case Reg::Line2Found:
        return TBlockKind::FoundDevices;
    default:
        return TBlockKind::Unknown;
    }
}

int LineStateOf(const uint8_t* errorCodes, int count)
{
    int state = 0;
    // The last code of 1 or 2 wins, and other codes are ignored. {1, 0, 2, 0} gives 2, and {2, 1}
    // gives 1.
    for (int i = 0; i < count; ++i)
        if (errorCodes[i] == 1 || errorCodes[i] == 2)
            state = errorCodes[i];
    return state;
}

QString FirmwareVersionText(const TRegisterBlock& words)
{
    return QStringLiteral("Gateway FW version: %1").arg(FormatVersion(words[Reg::FirmwareVersion - 1000]));
}

QString HardwareVersionText(const TRegisterBlock& words)
{
    return QStringLiteral("Gateway HW version: %1").arg(FormatVersion(words[Reg::HardwareVersion - 1000]));
}

TLineService LineServiceFromBlock(const TRegisterBlock& words, int lineIndex)
{
    const int command = (lineIndex == 0 ? Reg::Line1Command : Reg::Line2Command) - 1000;
    const int status = (lineIndex == 0 ? Reg::Line1Status : Reg::Line2Status) - 1000;
    const int rom = (lineIndex == 0 ? Reg::Line1NewRom : Reg::Line2NewRom) - 1000;
    TLineService s;
    s.Command = words[command];
    s.Status = words[status];
    for (int i = 0; i < 4; ++i)
        s.NewRom[static_cast<size_t>(i)] = words[rom + i];
    return s;
}

std::vector<TChannelRecord> FoundRecordsFromBlock(uint16_t start, const TRegisterBlock& words)
{
    std::vector<TChannelRecord> rows;
    // Any start other than the two found-device blocks yields no rows.
    if (start != Reg::Line1Found && start != Reg::Line2Found)
        return rows;
    rows.reserve(20);
    for (int k = 0; k < 20; ++k) {
        const int base = Reg::FoundEntrySize * k;
        TChannelRecord r;
        // Numbers in the first block start at 1. Those in the second start where the first block's
        // entries end, counted in entries of FoundEntrySize words.
        r.Number = static_cast<uint8_t>((start - Reg::Line1Found) / Reg::FoundEntrySize + 1 + k);
        for (int i = 0; i < 4; ++i)
            r.ROMCode[static_cast<size_t>(i)] = words[base + i];
        // The word after the ROM code becomes Values[0]; the other values and the error code keep
        // their defaults.
        r.Values[0] = words[base + 4];
        rows.push_back(r);
    }
    return rows;
}
