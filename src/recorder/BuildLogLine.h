#pragma once
// The lines of the recorder's log: the header from the channels' rows and one data
// line per sample from the channels' last records.

#include "gateway/LineRows.h"

#include <QDateTime>
#include <QStringList>

class TCSVFileRecorder;

// Every line of the log has this many fields: the first column and one per channel.
inline constexpr int LogFieldCount = 41;

// Families whose Value1 is a temperature: 0x10, 0x19, 0x26, 0x28.
bool IsTemperatureFamily(uint8_t familyCode);
// Value1 of a temperature family as the log shows it, such as "-12.5 °C" for 0xFF83
// (the decimal separator of the regional settings); empty for other families.
QString LogTemperatureText(const TChannelRecord& record);
// "d.m.yyyy h:mm:ss", the time separator of the regional settings.
QString LogTimeText(const QDateTime& when);

// Fills fields with one data line: the time, then one field per record.
void BuildLogLine(const TDynamicLogArray& records, QStringList& fields, const QDateTime& when);
// The same with the time column's text given.
void BuildLogLine(const TDynamicLogArray& records, QStringList& fields, const QString& timeText);
void BuildLogLine(const TDynamicLogArray& records, QStringList& fields);

// The seven header lines, the channels' numbers, ROM codes and descriptions from rows.
void WriteLogHeader(TCSVFileRecorder& recorder, const TDynamicBackupArray& rows);
