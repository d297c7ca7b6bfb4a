/*
 * Builds the MQTT topics and payloads as plain values from a gateway and its channel records.
 * Every name passes through TopicName, and the gateway id joins the bus name with the slave
 * address, so all topics of one gateway share one level. ChannelStates and DiscoveryConfigs both
 * skip free channels. Each discovery config points at the same state and availability topics that
 * the other functions build, and takes its reading out of the state JSON with templates.
 */
#include "service/MqttMessages.h"

#include "gateway/GatewayMap.h"
#include "gateway/PortSettings.h"
#include "gateway/SensorDecode.h"
#include "gateway/VersionFormat.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString TopicName(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_')
            ? c
            : QLatin1Char('_');
    // An empty result would leave an empty topic level, so "_" is used instead.
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString BusNameOfPort(const QString& port)
{
    return TopicName(QFileInfo(port).fileName());
}

QString GatewayTopicId(const TMqttNaming& naming, const TServeGateway& gateway)
{
    // Bus passes through TopicName here as well, so a bus name given by hand with '/' or spaces
    // cannot add topic levels.
    return QStringLiteral("%1-%2").arg(TopicName(naming.Bus)).arg(gateway.Address);
}

QString AvailabilityTopic(const TMqttNaming& naming, const TServeGateway& gateway)
{
    return QStringLiteral("%1/%2/availability").arg(naming.Prefix, GatewayTopicId(naming, gateway));
}

QString ChannelStateTopic(const TMqttNaming& naming, const TServeGateway& gateway, const TChannelRecord& record)
{
    // The channel level is the displayed channel number, not the record's raw Number.
    return QStringLiteral("%1/%2/channel/%3/state")
        .arg(naming.Prefix, GatewayTopicId(naming, gateway))
        .arg(ChannelDisplayNumber(record.Number));
}

bool HasTemperature(const TChannelRecord& record)
{
    const TFamilyInfo info = FamilyKinds(RomFamily(record.ROMCode));
    // One temperature kind anywhere among the family's values is enough.
    for (uint8_t kind : info.Kinds)
        if (kind == vkTemperature)
            return true;
    return false;
}

std::vector<TMqttMessage> ChannelStates(const TMqttNaming& naming, const TServeGateway& gateway)
{
    std::vector<TMqttMessage> messages;
    for (const TChannelRecord& r : gateway.Records) {
        if (ChannelStatus(r) == QLatin1String("free"))
            continue;
        // Each assigned channel's state is retained and carries the whole reading JSON, even when
        // the channel is in error.
        messages.push_back({ChannelStateTopic(naming, gateway, r),
            QJsonDocument(ChannelReadingJson(r)).toJson(QJsonDocument::Compact), true});
    }
    return messages;
}

QByteArray DiscoveryConfig(
    const TMqttNaming& naming, const TServeGateway& gateway, const TChannelRecord& record, const QString& description)
{
    const QString rom = RomCodeText(record.ROMCode);
    const QString gatewayId = GatewayTopicId(naming, gateway);
    QJsonObject device {
        {QStringLiteral("identifiers"), QJsonArray {QStringLiteral("linkora_%1").arg(gatewayId)}},
        {QStringLiteral("name"), QStringLiteral("LINKORA gateway %1 on %2").arg(gateway.Address).arg(naming.Bus)},
        {QStringLiteral("manufacturer"), QStringLiteral("Zotrano")},
        {QStringLiteral("model"), QStringLiteral("LINKORA 1-Wire gateway")},
    };
    // The versions are read only once the gateway has a cycle, from the service registers indexed
    // from the start of the settings block.
    if (gateway.HasCycle) {
        device[QStringLiteral("sw_version")]
            = FormatVersion(gateway.Service[Reg::FirmwareVersion - SettingsBlockStart]);
        device[QStringLiteral("hw_version")]
            = FormatVersion(gateway.Service[Reg::HardwareVersion - SettingsBlockStart]);
    }
    // Without a description, the name falls back to the channel number and the ROM code.
    const QString name = description.isEmpty()
        ? QStringLiteral("Channel %1 (%2)").arg(ChannelDisplayNumber(record.Number)).arg(rom)
        : description;
    // unique_id keeps the ROM code as RomCodeText gives it, while object_id uses it in lower case.
    const QJsonObject config {
        {QStringLiteral("name"), name},
        {QStringLiteral("unique_id"), QStringLiteral("linkora_%1_temperature").arg(rom)},
        {QStringLiteral("object_id"), QStringLiteral("linkora_%1").arg(rom.toLower())},
        {QStringLiteral("state_topic"), ChannelStateTopic(naming, gateway, record)},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.values.temperature_c }}")},
        {QStringLiteral("json_attributes_topic"), ChannelStateTopic(naming, gateway, record)},
        {QStringLiteral("json_attributes_template"),
            QStringLiteral("{{ {'channel': value_json.channel, 'rom': value_json.rom, 'status': value_json.status, "
                           "'error': value_json.errorText} | tojson }}")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
        {QStringLiteral("device_class"), QStringLiteral("temperature")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("availability_topic"), AvailabilityTopic(naming, gateway)},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("device"), device},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

std::vector<TMqttMessage> DiscoveryConfigs(
    const TMqttNaming& naming, const TServeGateway& gateway, const TDescriptions& descriptions)
{
    std::vector<TMqttMessage> messages;
    for (const TChannelRecord& r : gateway.Records) {
        // Only assigned channels whose family measures a temperature get a config, because each
        // config declares a temperature sensor.
        if (ChannelStatus(r) == QLatin1String("free") || !HasTemperature(r))
            continue;
        messages.push_back(
            {QStringLiteral("%1/sensor/linkora_%2/config").arg(naming.DiscoveryPrefix, RomCodeText(r.ROMCode)),
                DiscoveryConfig(naming, gateway, r, DescriptionOf(descriptions, r)), true});
    }
    return messages;
}
