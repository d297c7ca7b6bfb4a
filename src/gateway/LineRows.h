#pragma once
// Rows that the line tables gather from their boxes for the descriptions file and
// the recorder, and the texts and colours of a line's state.

#include "gateway/ChannelRecord.h"
#include "gateway/SensorDecode.h"

#include <QString>
#include <cstdint>
#include <vector>

struct TBackupData
{
    uint8_t Number = 0; // the channel number the user sees, 0..39
    QString NumberText;
    QString ROMCode; // 16 hexadecimal digits
    QString Description;
};

using TDynamicBackupArray = std::vector<TBackupData>;
using TDynamicLogArray = std::vector<TChannelRecord>;

TBackupData BackupRow(int displayNumber, const QString& romCodeText, const QString& description);

// "LINE 1", "LINE 2".
QString LineName(int lineNumber);
// The caption for a line state: 1 and 2 name the fault, anything else is OK.
QString LineStateCaption(const QString& lineName, int code);
TRgb LineStateColour(int code);
constexpr TRgb ClLineFault {210, 0, 0};

QString AddNewHint();
