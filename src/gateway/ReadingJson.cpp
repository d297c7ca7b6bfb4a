/*
 * Builds the JSON documents of a reading from channel records, a gateway identity and a time.
 * ReadingJson joins ReadingHead, GatewayJson, LinesJson and ChannelsReadingJson into one object.
 * Each channel object comes from ChannelReadingJson, which takes its status from ChannelStatus and
 * its value keys and scaling from the family's kinds. Times are built from integer fields, and
 * numbers come from QString::number or plain integers, never through a locale.
 */
#include "gateway/ReadingJson.h"

#include "gateway/BlockDispatch.h"
#include "gateway/LineRows.h"
#include "gateway/PortSettings.h"
#include "gateway/SensorDecode.h"
#include "gateway/VersionFormat.h"
#include "platform/HintText.h"

#include <QJsonValue>
#include <algorithm>
#include <cstdlib>

namespace {
// The error code of a position that holds no device.
constexpr uint8_t FreePosition = 255;

QString OffsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // Only whole minutes are kept and leftover seconds are dropped. Example: 19800 s gives 330
    // min, printed "+05:30"; -3600 gives "-01:00".
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString DateTimeText(const QDateTime& t)
{
    // Built from numbers so that no calendar or digits of the regional settings slip in.
    const QDate d = t.date();
    const QTime c = t.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(c.hour(), 2, 10, QLatin1Char('0'))
        .arg(c.minute(), 2, 10, QLatin1Char('0'))
        .arg(c.second(), 2, 10, QLatin1Char('0'))
        .arg(c.msec(), 3, 10, QLatin1Char('0'));
}

// The key of a value of this kind in "values"; empty for a reserved one, which has none.
QString ValueKey(uint8_t kind, int n)
{
    switch (kind) {
    case vkTemperature:
        return QStringLiteral("temperature_c");
    case vkHumidity:
        return QStringLiteral("humidity_pct");
    case vkCurrent:
        return QStringLiteral("current_ma");
    case vkVoltage:
        return QStringLiteral("voltage_v");
    case vkChipState:
        return QStringLiteral("chip_connected");
    case vkConnectCounter:
        return QStringLiteral("connections");
    case vkConnectIndicator:
        return QStringLiteral("connection_indicator");
    case vkValue:
        return QStringLiteral("value%1").arg(n);
    default:
        return {};
    }
}

QJsonValue ValueJson(uint16_t raw, uint8_t kind)
{
    // A chip state becomes JSON true only for raw 1; every other raw value gives false.
    if (kind == vkChipState)
        return raw == 1;
    const double v = ValueNumber(raw, kind);
    // Whole numbers stay integers in the text ("3", not "3.0"); scaled ones keep the
    // digits the gateway gives, without binary leftovers such as 21.499999.
    if (kind == vkTemperature || kind == vkHumidity || kind == vkVoltage)
        return QJsonValue(QString::number(v, 'f', kind == vkVoltage ? 2 : 1).toDouble());
    // Every other kind is cut to a whole integer.
    return QJsonValue(static_cast<qint64>(v));
}

QString LineStatus(int state)
{
    return state == 1 ? QStringLiteral("line in high")
        : state == 2  ? QStringLiteral("short circuit")
                      : QStringLiteral("ok");
}

int LineStateOfRecords(const std::vector<TChannelRecord>& records, int lineNumber)
{
    uint8_t codes[ChannelsPerLine] = {};
    for (int i = 0; i < ChannelsPerLine; ++i) {
        // Line n's channels are taken from records starting at (n-1)*ChannelsPerLine; a position
        // past the end of records counts as code 0.
        const size_t at = static_cast<size_t>((lineNumber - 1) * ChannelsPerLine + i);
        codes[i] = at < records.size() ? records[at].ErrorCode : 0;
    }
    return LineStateOf(codes, ChannelsPerLine);
}
} // namespace

QString IsoTimeText(const QDateTime& when)
{
    // The fields are the local ones of when, followed by that moment's own offset.
    return DateTimeText(when) + OffsetText(when.offsetFromUtc());
}

QString IsoUtcText(const QDateTime& when)
{
    // The time is converted before its fields are read, so the offset is zero and is written as Z.
    return DateTimeText(when.toUTC()) + QLatin1Char('Z');
}

QString ChannelStatus(const TChannelRecord& record)
{
    // Free is tested first, so a record with an empty ROM is free whatever its error code.
    if (record.ErrorCode == FreePosition || RomIsEmpty(record.ROMCode))
        return QStringLiteral("free");
    return record.ErrorCode == 0 ? QStringLiteral("ok") : QStringLiteral("error");
}

QString FamilyName(uint8_t familyCode)
{
    return HintTooltip(FamilyKinds(familyCode).Hint);
}

QJsonObject ChannelReadingJson(const TChannelRecord& record)
{
    const QString status = ChannelStatus(record);
    const bool free = status == QLatin1String("free");
    const bool ok = status == QLatin1String("ok");
    const uint8_t family = RomFamily(record.ROMCode);
    QJsonObject o;
    o[QStringLiteral("channel")] = ChannelDisplayNumber(record.Number);
    o[QStringLiteral("line")] = ChannelLine(record.Number);
    o[QStringLiteral("rom")] = RomCodeText(record.ROMCode);
    // For a free channel, family and familyName are JSON null rather than left out.
    o[QStringLiteral("family")] = free ? QJsonValue() : QJsonValue(family);
    o[QStringLiteral("familyName")] = free ? QJsonValue() : QJsonValue(FamilyName(family));
    o[QStringLiteral("status")] = status;
    o[QStringLiteral("errorCode")] = record.ErrorCode;
    o[QStringLiteral("errorText")] = ErrorText(record.ErrorCode);
    QJsonObject values;
    if (!free) {
        const TFamilyInfo info = FamilyKinds(family);
        // Positions whose kind gives an empty key are left out of values, while raw below still
        // carries all five words.
        for (int i = 0; i < 5; ++i) {
            QString key = ValueKey(info.Kinds[static_cast<size_t>(i)], i + 1);
            if (key.isEmpty())
                continue;
            // Two values of one kind: the later one is told apart by its position.
            if (values.contains(key))
                key += QStringLiteral("_%1").arg(i + 1);
            values[key] = ok ? ValueJson(record.Values[static_cast<size_t>(i)], info.Kinds[static_cast<size_t>(i)])
                             : QJsonValue();
        }
    }
    o[QStringLiteral("values")] = values;
    QJsonArray raw;
    for (uint16_t v : record.Values)
        raw.append(v);
    o[QStringLiteral("raw")] = raw;
    return o;
}

QJsonArray ChannelsReadingJson(const std::vector<TChannelRecord>& records)
{
    QJsonArray a;
    for (const TChannelRecord& r : records)
        a.append(ChannelReadingJson(r));
    return a;
}

QJsonObject GatewayJson(const TGatewayIdentity& gateway)
{
    QJsonObject o;
    o[QStringLiteral("port")] = gateway.Port;
    o[QStringLiteral("address")] = gateway.Address;
    // When no versions were read, firmware and hardware are null rather than absent.
    o[QStringLiteral("firmware")] = gateway.HasVersions
        ? QJsonValue(FormatVersion(gateway.Service[Reg::FirmwareVersion - SettingsBlockStart]))
        : QJsonValue();
    o[QStringLiteral("hardware")] = gateway.HasVersions
        ? QJsonValue(FormatVersion(gateway.Service[Reg::HardwareVersion - SettingsBlockStart]))
        : QJsonValue();
    return o;
}

QJsonArray LinesJson(const std::vector<TChannelRecord>& records)
{
    QJsonArray a;
    for (int line = 1; line <= 2; ++line) {
        const int state = LineStateOfRecords(records, line);
        a.append(QJsonObject {{QStringLiteral("line"), line}, {QStringLiteral("state"), state},
            {QStringLiteral("status"), LineStatus(state)},
            {QStringLiteral("text"), LineStateCaption(LineName(line), state)}});
    }
    return a;
}

bool AnyError(const std::vector<TChannelRecord>& records)
{
    // Becomes true as soon as one record has status "error": a non-zero code other than 255 on a
    // channel whose ROM is not empty.
    return std::any_of(records.begin(), records.end(),
        [](const TChannelRecord& r) { return ChannelStatus(r) == QLatin1String("error"); });
}

QJsonObject ReadingHead(const QString& command, const QDateTime& when)
{
    return QJsonObject {{QStringLiteral("schema"), ReadingSchemaVersion}, {QStringLiteral("command"), command},
        {QStringLiteral("time"), IsoTimeText(when)}};
}

QJsonObject ReadingJson(const QString& command, const QDateTime& when, const TGatewayIdentity& gateway,
    const std::vector<TChannelRecord>& records)
{
    // The same records feed both lines and channels; lines reads them by position, channels in
    // their order.
    QJsonObject o = ReadingHead(command, when);
    o[QStringLiteral("gateway")] = GatewayJson(gateway);
    o[QStringLiteral("lines")] = LinesJson(records);
    o[QStringLiteral("channels")] = ChannelsReadingJson(records);
    return o;
}
