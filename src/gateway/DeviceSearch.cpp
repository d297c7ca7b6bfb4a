#include "gateway/DeviceSearch.h"

#include "platform/Dialogs.h"
#include "gateway/GatewayMap.h"

namespace {
QString Hex4(uint16_t word)
{
    // For example, 0x5ff gives "05FF".
    return QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper();
}

int FirstChannel(int lineNumber)
{
    return (lineNumber == 2 ? ChannelsPerLine : 0) + ChannelNumberingBase;
}
} // namespace

QString FindNewTabCaption(int lineNumber)
{
    return QStringLiteral("Service registers - LINE %1").arg(lineNumber);
}

QString NewRomCodeLabelText(const TRomWords& newRom)
{
    return QStringLiteral("New: ") + RomCodeText(newRom);
}

QString CommandLabelText(uint16_t command)
{
    return QStringLiteral("Command: 0x%1").arg(Hex4(command));
}

QString StatusLabelText(uint16_t status)
{
    return QStringLiteral("Operation status: %1 (0x%2)").arg(StatusText(status), Hex4(status));
}

QString FoundRowChannelText(int rowNumber)
{
    // Rows count from 1 while channels are shown from 0, so row 1 shows "0".
    return QString::number(rowNumber - 1);
}

bool FoundRowShows(const TChannelRecord& record, int rowNumber)
{
    // A record is shown in the row only when its sequence number equals the row number and its ROM
    // code is not all zero.
    return record.Number == rowNumber && !RomIsEmpty(record.ROMCode);
}

QString FoundIndexText(int index)
{
    return QStringLiteral("Index: %1").arg(index);
}

QString SaveDeviceCaption(int index)
{
    return QStringLiteral("Save device with index: %1").arg(index);
}

QString SaveDevicePrompt(int lineNumber)
{
    const int first = FirstChannel(lineNumber);
    return QStringLiteral("Enter target position (channel number %1-%2): ").arg(first).arg(first + ChannelsPerLine - 1);
}

int TargetChannel(const QString& entry, int lineNumber)
{
    bool ok = false;
    // Base 10 refuses a "0x" prefix. trimmed() allows blanks around the number.
    const int channel = entry.trimmed().toInt(&ok, 10);
    const int first = FirstChannel(lineNumber);
    if (!ok || channel < first || channel >= first + ChannelsPerLine)
        return -1;
    return channel;
}

QString TargetChannelErrorText(int lineNumber)
{
    const int first = FirstChannel(lineNumber);
    return QStringLiteral("Incorrect input. Enter a channel number %1 to %2.")
        .arg(first)
        .arg(first + ChannelsPerLine - 1);
}

int AskTargetChannel(int index, int lineNumber)
{
    QString entry;
    // Cancelling returns -1 without a message. A refused entry also returns -1, after showing the
    // error, so the caller cannot tell the two apart.
    if (!Dialogs().InputQuery(SaveDeviceCaption(index), SaveDevicePrompt(lineNumber), entry))
        return -1;
    const int channel = TargetChannel(entry, lineNumber);
    if (channel < 0)
        Dialogs().Error(TargetChannelErrorText(lineNumber));
    return channel;
}
