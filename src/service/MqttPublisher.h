#pragma once
// MQTT for the service, on libmosquitto: one broker connection per gateway, so that each
// gateway's availability topic can carry its own last will ("offline" when the service
// or its connection dies). The library's own thread connects, reconnects with back-off
// and sends; polling never waits for the broker. After every (re)connection the gateway's
// retained messages are sent again, so a broker that lost them gets them back.

#include "service/MqttMessages.h"
#include "service/ServeGateway.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct TMqttOptions
{
    QString Host;
    int Port = 1883;
    QString User;
    QString Password;
    QString CaFile; // TLS when set
    TMqttNaming Naming;
};

// "broker.example", "broker.example:8883", "[::1]:1883"; the port defaults to 1883, or
// 8883 with TLS. False with the reason in error.
bool ParseBrokerAddress(const QString& text, bool tls, QString& host, int& port, QString& error);
// User name and password from a file of "username=" and "password=" lines, so that they
// never show in the process list. The password is everything after its '='; lines
// starting with '#' are comments. False with the reason in error.
bool ReadMqttCredentials(const QString& path, QString& user, QString& password, QString& error);

class TMqttGatewayLink;

class TMqttPublisher : public QObject
{
public:
    TMqttPublisher(const TMqttOptions& options, const TDescriptions& descriptions,
        std::function<void(const QString&)> log, QObject* parent = nullptr);
    ~TMqttPublisher() override;

    // Creates the connections, one per gateway; false with the reason in error (a bad CA
    // file, for one). A broker that is not there is no error: it is tried again and again.
    bool Start(const std::vector<TServeGateway>& gateways, QString& error);
    void Stop();

    void Cycle(const TServeGateway& gateway);
    void Down(const TServeGateway& gateway);

private:
    friend class TMqttGatewayLink;
    void Connected(size_t index, bool ok, const QString& why);
    // Sends the messages whose payload differs from what the topic last got.
    void Send(size_t index, const std::vector<TMqttMessage>& messages);

    TMqttOptions FOptions;
    TDescriptions FDescriptions;
    std::function<void(const QString&)> FLog;
    std::vector<std::unique_ptr<TMqttGatewayLink>> FLinks;
};
