/*
 * Turns the channels' records into log fields: one time column, then one temperature field per
 * record, plus the header lines that name the channels. A temperature appears only for the
 * temperature families, whose code is the high byte of the first ROM word; any other channel
 * leaves its field empty.
 */
#include "recorder/BuildLogLine.h"

#include "platform/AppIdentity.h"
#include "platform/RegionalText.h"
#include "recorder/CSVFileRecorder.h"

bool IsTemperatureFamily(uint8_t familyCode)
{
    return familyCode == 0x10 || familyCode == 0x19 || familyCode == 0x26 || familyCode == 0x28;
}

QString LogTemperatureText(const TChannelRecord& record)
{
    if (!IsTemperatureFamily(static_cast<uint8_t>(record.ROMCode[0] >> 8)))
        return {};
    // "0.0" with a plain minus sign whatever the locale's own signs are; only the
    // decimal separator follows the regional settings.
    const double celsius = static_cast<int16_t>(record.Values[0]) / 10.0;
    QString text = QString::number(celsius, 'f', 1);
    text.replace(QLatin1Char('.'), DecimalSeparator());
    return text + QStringLiteral(" \u00B0C");
}

QString LogTimeText(const QDateTime& when)
{
    return ShortDateText(when.date()) + QLatin1Char(' ') + TimeText(when.time());
}

void BuildLogLine(const TDynamicLogArray& records, QStringList& fields, const QDateTime& when)
{
    BuildLogLine(records, fields, LogTimeText(when));
}

void BuildLogLine(const TDynamicLogArray& records, QStringList& fields, const QString& timeText)
{
    // fields is cleared first, so one list can be reused for every line.
    fields.clear();
    fields << timeText;
    for (const TChannelRecord& record : records)
        fields << LogTemperatureText(record);
}

void BuildLogLine(const TDynamicLogArray& records, QStringList& fields)
{
    BuildLogLine(records, fields, QDateTime::currentDateTime());
}

void WriteLogHeader(TCSVFileRecorder& recorder, const TDynamicBackupArray& rows)
{
    // The three lines before the channel table are padded to LogFieldCount, so they have as many
    // fields as a full data line.
    recorder.WriteLinePadded(
        {QStringLiteral("Application:"), QString::fromLatin1(AppIdentificators::ApplicationTitle)}, LogFieldCount);
    recorder.WriteLinePadded({QStringLiteral("File info:"), QStringLiteral("Gateway log file")}, LogFieldCount);
    recorder.WriteLinePadded({}, LogFieldCount);
    QStringList numbers {QStringLiteral("Channel:")};
    QStringList romCodes {QStringLiteral("ROM code:")};
    QStringList descriptions {QStringLiteral("Description:")};
    QStringList units {QStringLiteral("time")};
    // The four table rows are written unpadded, so each has one label plus one field per row in
    // rows.
    for (const TBackupData& row : rows) {
        numbers << QStringLiteral("Ch") + row.NumberText;
        romCodes << row.ROMCode;
        descriptions << row.Description;
        units << QStringLiteral("value1 [\u00B0C]");
    }
    recorder.WriteLine(numbers);
    recorder.WriteLine(romCodes);
    recorder.WriteLine(descriptions);
    recorder.WriteLine(units);
}
