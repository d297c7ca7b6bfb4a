#pragma once
// What the service publishes over MQTT, as plain values: topics and payloads for a
// gateway's channels, its availability and the Home Assistant discovery configs. The
// client only sends them.
//
//   <prefix>/<gateway>/availability             "online" / "offline" (retained, the last will)
//   <prefix>/<gateway>/channel/<n>/state        the channel's reading JSON (retained)
//   <discovery>/sensor/linkora_<ROM>/config     one temperature sensor (retained)
//
// <gateway> is the bus's name and the slave address ("ttyUSB0-1"). The discovery topic
// and the sensor's unique id come from the ROM code, so a sensor moved to another
// channel or gateway keeps its history in Home Assistant.

#include "service/ServeGateway.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct TMqttNaming
{
    QString Prefix = QStringLiteral("linkora");
    QString DiscoveryPrefix = QStringLiteral("homeassistant");
    QString Bus; // the bus's name in topics
};

struct TMqttMessage
{
    QString Topic;
    QByteArray Payload;
    bool Retain = true;

    bool operator==(const TMqttMessage& o) const
    {
        return Topic == o.Topic && Payload == o.Payload && Retain == o.Retain;
    }
};

// A name fit for a topic level and an id: letters, digits, '-' and '_' kept, others '_'.
QString TopicName(const QString& text);
// The bus's name from its port: the port's file name ("/dev/ttyUSB0" -> "ttyUSB0").
QString BusNameOfPort(const QString& port);

QString GatewayTopicId(const TMqttNaming& naming, const TServeGateway& gateway);
QString AvailabilityTopic(const TMqttNaming& naming, const TServeGateway& gateway);
QString ChannelStateTopic(const TMqttNaming& naming, const TServeGateway& gateway, const TChannelRecord& record);
// Whether the channel's family measures a temperature.
bool HasTemperature(const TChannelRecord& record);

// The retained state of every assigned channel; values are null unless the channel is ok.
std::vector<TMqttMessage> ChannelStates(const TMqttNaming& naming, const TServeGateway& gateway);
// One discovery config per assigned temperature channel.
std::vector<TMqttMessage> DiscoveryConfigs(
    const TMqttNaming& naming, const TServeGateway& gateway, const TDescriptions& descriptions);
QByteArray DiscoveryConfig(
    const TMqttNaming& naming, const TServeGateway& gateway, const TChannelRecord& record, const QString& description);
