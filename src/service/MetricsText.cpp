/*
 * Turns the gateways' counters and channel records into metrics text. Each TFamily holds its HELP
 * and TYPE lines and gathers samples while the gateways are walked. Only at the end are the
 * families joined, so every sample of a family sits under its own header. Gateway labels are port
 * and address; channel labels add the displayed channel number, the ROM code and the description.
 * Every label value is escaped by MetricsLabelValue.
 */
#include "service/MetricsText.h"

#include "gateway/GatewayMap.h"
#include "gateway/SensorDecode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <utility>

namespace {

using TLabels = std::vector<std::pair<QString, QString>>;

// Renders {name="value",...} in the labels' order; an empty list still gives the braces.
QString LabelText(const TLabels& labels)
{
    QStringList parts;
    for (const auto& [name, value] : labels)
        parts << QStringLiteral("%1=\"%2\"").arg(name, MetricsLabelValue(value));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// One metric family: its HELP and TYPE lines, then its samples.
class TFamily
{
public:
    TFamily(const char* name, const char* type, const char* help)
        : FName(QLatin1String(name))
    {
        // %1 appears on both lines, so both carry the name; help fills %2 and type fills %3.
        FText = QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(FName, QLatin1String(help), QLatin1String(type));
    }
    void Add(const TLabels& labels, const QString& value)
    {
        FText += FName + LabelText(labels) + QLatin1Char(' ') + value + QLatin1Char('\n');
    }
    // Counts and 0/1 flags use this overload; the callers format fractional values themselves.
    void Add(const TLabels& labels, quint64 value) { Add(labels, QString::number(value)); }
    const QString& Text() const { return FText; }

private:
    QString FName;
    QString FText;
};

TLabels GatewayLabels(const TServeGateway& g)
{
    return {{QStringLiteral("port"), g.Port}, {QStringLiteral("address"), QString::number(g.Address)}};
}

TLabels ChannelLabels(const TServeGateway& g, const TChannelRecord& r, const TDescriptions& descriptions)
{
    TLabels labels = GatewayLabels(g);
    labels.emplace_back(QStringLiteral("channel"), QString::number(ChannelDisplayNumber(r.Number)));
    labels.emplace_back(QStringLiteral("rom"), RomCodeText(r.ROMCode));
    labels.emplace_back(QStringLiteral("description"), DescriptionOf(descriptions, r));
    return labels;
}

// The temperature of an ok channel whose family measures one; false otherwise.
bool Temperature(const TChannelRecord& r, double& celsius)
{
    // A channel whose status text is not "ok" gives no temperature, whatever its values hold.
    if (ChannelStatus(r) != QLatin1String("ok"))
        return false;
    const TFamilyInfo info = FamilyKinds(RomFamily(r.ROMCode));
    // Kinds is indexed like r.Values, so the position of the first temperature kind selects the
    // value to convert.
    for (size_t i = 0; i < info.Kinds.size(); ++i)
        if (info.Kinds[i] == vkTemperature) {
            celsius = ValueNumber(r.Values[i], vkTemperature);
            return true;
        }
    return false;
}

} // namespace

QString MetricsLabelValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Each character is looked at once, so a backslash that was just inserted is never escaped
    // again: a"b becomes a\"b, and a\b becomes a\\b.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

QByteArray MetricsText(const std::vector<TServeGateway>& gateways, const TDescriptions& descriptions)
{
    // Every family is created up front, so its HELP and TYPE lines are printed even when no
    // gateway adds a sample.
    TFamily up("linkora_up", "gauge", "Whether the gateway's last poll turn read a full cycle (1) or not (0).");
    TFamily last(
        "linkora_last_cycle_timestamp_seconds", "gauge", "Unix time of the end of the gateway's last full poll cycle.");
    TFamily cycles("linkora_cycles_total", "counter", "Full poll cycles read from the gateway.");
    TFamily requests("linkora_requests_total", "counter", "Read requests sent to the gateway.");
    TFamily replies("linkora_replies_total", "counter", "Valid replies received from the gateway.");
    TFamily errors("linkora_errors_total", "counter", "Requests that got no reply or a faulty one.");
    TFamily temperature("linkora_temperature_celsius", "gauge",
        "Temperature of a channel in degrees Celsius; absent while the channel or its gateway is in error.");
    TFamily channelOk("linkora_channel_ok", "gauge", "Whether an assigned channel reads without error (1) or not (0).");
    TFamily channelError(
        "linkora_channel_error_code", "gauge", "The channel's error code as the gateway reports it; 0 when ok.");
    TFamily line("linkora_line_state", "gauge", "State of a 1-Wire line: 0 ok, 1 line in high, 2 short circuit.");

    for (const TServeGateway& g : gateways) {
        const TLabels labels = GatewayLabels(g);
        up.Add(labels, g.Up ? 1 : 0);
        requests.Add(labels, g.Requests);
        replies.Add(labels, g.Replies);
        errors.Add(labels, g.Errors);
        cycles.Add(labels, g.Cycles);
        // Seconds with the milliseconds kept as three decimals: 1500 ms gives "1.500".
        if (g.HasCycle)
            last.Add(labels, QString::number(static_cast<double>(g.LastGood.toMSecsSinceEpoch()) / 1000.0, 'f', 3));
        // What a gateway said before it fell silent is no current reading.
        if (!g.Up)
            continue;
        // Free channels are skipped; each other channel gets an ok sample and an error-code
        // sample, and a temperature only when Temperature succeeds.
        for (const TChannelRecord& r : g.Records) {
            if (ChannelStatus(r) == QLatin1String("free"))
                continue;
            const TLabels channel = ChannelLabels(g, r, descriptions);
            // The flag is 1 only for error code 0, so it always agrees with the error-code sample.
            channelOk.Add(channel, r.ErrorCode == 0 ? 1 : 0);
            channelError.Add(channel, r.ErrorCode);
            double celsius = 0;
            // One decimal place, rounded: 21.46 gives "21.5".
            if (Temperature(r, celsius))
                temperature.Add(channel, QString::number(celsius, 'f', 1));
        }
        // Each object that LinesJson returns gives one sample: its "line" field becomes a label
        // and its "state" field the value.
        for (const QJsonValue& l : LinesJson(g.Records)) {
            TLabels lineLabels = labels;
            lineLabels.emplace_back(
                QStringLiteral("line"), QString::number(l.toObject().value(QStringLiteral("line")).toInt()));
            line.Add(lineLabels, static_cast<quint64>(l.toObject().value(QStringLiteral("state")).toInt()));
        }
    }
    QString text;
    // This list fixes the order of the families in the output, whatever the order of the gateways.
    for (const TFamily* f :
        {&up, &last, &cycles, &requests, &replies, &errors, &temperature, &channelOk, &channelError, &line})
        text += f->Text();
    // UTF-8, which matches the charset given in MetricsContentType.
    return text.toUtf8();
}
