/*
 * Publishes each gateway's channel states, availability and discovery configs to an MQTT broker
 * through libmosquitto, with one client and one network thread per gateway. Start opens a
 * TMqttGatewayLink per gateway, indexed as in the list. The library's connect and disconnect
 * callbacks run on its own thread and queue Connected, with that index, onto the publisher's
 * thread. Cycle and Down find links by slave address, store the gateway and pass messages to Send.
 * Send publishes only while connected and skips a topic whose last sent payload is unchanged. Each
 * successful connection clears that record and publishes the stored gateway again.
 */
#include "service/MqttPublisher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <mosquitto.h>

namespace {
constexpr int KeepAliveSeconds = 30;
constexpr unsigned ShortestRetrySeconds = 1;
constexpr unsigned LongestRetrySeconds = 30;
const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

void InitLibrary()
{
    // The function-local static runs mosquitto_lib_init once per process, however many links open.
    static const int done = mosquitto_lib_init();
    Q_UNUSED(done)
}
} // namespace

// One gateway's connection and what it last sent, so that a cycle that changes nothing
// sends nothing, and a reconnection sends everything again.
class TMqttGatewayLink
{
public:
    TMqttGatewayLink(TMqttPublisher& owner, size_t index)
        : FOwner(owner)
        , FIndex(index)
    {
    }
    ~TMqttGatewayLink() { Close(); }

    bool Open(const TMqttOptions& o, const TServeGateway& gateway, QString& error)
    {
        InitLibrary();
        FGateway = gateway;
        FNaming = o.Naming;
        // The id joins the gateway id with the process id, so two gateways, or two running
        // instances, never present the same client id.
        const QByteArray id = QStringLiteral("linkora-%1-%2")
                                  .arg(GatewayTopicId(o.Naming, gateway))
                                  .arg(QCoreApplication::applicationPid())
                                  .toUtf8();
        // This link is the callbacks' user data, so its address must stay fixed for the client's
        // lifetime; the publisher holds each link in a unique_ptr.
        FMosq = mosquitto_new(id.constData(), true, this);
        if (!FMosq) {
            error = QStringLiteral("cannot create an MQTT client");
            return false;
        }
        // A password is optional; an empty one is passed as null, leaving only the user name.
        if (!o.User.isEmpty()
            && mosquitto_username_pw_set(
                   FMosq, o.User.toUtf8().constData(), o.Password.isEmpty() ? nullptr : o.Password.toUtf8().constData())
                != MOSQ_ERR_SUCCESS) {
            error = QStringLiteral("the MQTT user name or password is not accepted");
            return false;
        }
        if (!o.CaFile.isEmpty()) {
            const int rc
                = mosquitto_tls_set(FMosq, QFile::encodeName(o.CaFile).constData(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = QStringLiteral("--mqtt-cafile %1: %2").arg(o.CaFile, QString::fromUtf8(mosquitto_strerror(rc)));
                return false;
            }
        }
        const QByteArray availability = AvailabilityTopic(o.Naming, gateway).toUtf8();
        // The will publishes a retained offline at QoS 1 if the client drops without Close.
        mosquitto_will_set(
            FMosq, availability.constData(), static_cast<int>(Offline.size()), Offline.constData(), 1, true);
        // Retries start 1 s after a loss and grow exponentially up to 30 s.
        mosquitto_reconnect_delay_set(FMosq, ShortestRetrySeconds, LongestRetrySeconds, true);
        // A cycle's states go out as a burst of small messages: without this the system holds
        // all but the first back for about 40 ms, waiting for the broker's acknowledgement.
        mosquitto_int_option(FMosq, MOSQ_OPT_TCP_NODELAY, 1);
        // This runs on the library's thread, so it copies the index, code and text into a lambda
        // queued to the publisher's thread; Connected and all link state are touched only there.
        // Code 0 means the broker accepted.
        mosquitto_connect_callback_set(FMosq, [](mosquitto*, void* self, int rc) {
            auto* link = static_cast<TMqttGatewayLink*>(self);
            const QString why = QString::fromUtf8(mosquitto_connack_string(rc));
            QMetaObject::invokeMethod(
                &link->FOwner,
                [owner = &link->FOwner, index = link->FIndex, rc, why] { owner->Connected(index, rc == 0, why); },
                Qt::QueuedConnection);
        });
        mosquitto_disconnect_callback_set(FMosq, [](mosquitto*, void* self, int rc) {
            auto* link = static_cast<TMqttGatewayLink*>(self);
            // Code 0 is a disconnect this client asked for, as in Close, and is not reported.
            if (rc == 0)
                return;
            QMetaObject::invokeMethod(
                &link->FOwner,
                [owner = &link->FOwner, index = link->FIndex] {
                    owner->Connected(index, false, QStringLiteral("the connection was lost"));
                },
                Qt::QueuedConnection);
        });
        const QByteArray host = o.Host.toUtf8();
        // A broker that is not there yet is no failure: the library's thread tries again.
        mosquitto_connect_async(FMosq, host.constData(), o.Port, KeepAliveSeconds);
        // When this fails, Start calls Stop, and the link's destructor runs Close to tear the
        // client down.
        if (mosquitto_loop_start(FMosq) != MOSQ_ERR_SUCCESS) {
            error = QStringLiteral("cannot start the MQTT client's thread");
            return false;
        }
        return true;
    }

    void Close()
    {
        if (!FMosq)
            return;
        // A service that ends on purpose says so; the will is for when it cannot.
        Publish({AvailabilityTopic(FNaming, FGateway), Offline, true}, 1);
        mosquitto_disconnect(FMosq);
        // With force false, loop_stop waits for the network thread to end; the disconnect just
        // before lets that thread finish.
        mosquitto_loop_stop(FMosq, false);
        mosquitto_destroy(FMosq);
        FMosq = nullptr;
    }

    bool Publish(const TMqttMessage& m, int qos = 0)
    {
        const QByteArray topic = m.Topic.toUtf8();
        // A false result means the library did not accept the message; Send then leaves FSent
        // unchanged, so the message is tried again on the next cycle.
        return mosquitto_publish(FMosq, nullptr, topic.constData(), static_cast<int>(m.Payload.size()),
                   m.Payload.constData(), qos, m.Retain)
            == MOSQ_ERR_SUCCESS;
    }

    TMqttPublisher& FOwner;
    size_t FIndex;
    mosquitto* FMosq = nullptr;
    TMqttNaming FNaming;
    TServeGateway FGateway; // as last told
    bool FConnected = false;
    bool FFailureTold = false;
    // The last payload the library accepted, per topic.
    std::map<QString, QByteArray> FSent;
};

bool ParseBrokerAddress(const QString& text, bool tls, QString& host, int& port, QString& error)
{
    const QString t = text.trimmed();
    // The usual MQTT ports: 1883, or 8883 with TLS.
    port = tls ? 8883 : 1883;
    QString portText;
    // Bracketed IPv6: "[::1]:1884" gives host "::1" and port 1884. Text after ']' that does not
    // start with ':' clears the host, so the check below fails.
    if (t.startsWith(QLatin1Char('['))) {
        const int close = static_cast<int>(t.indexOf(QLatin1Char(']')));
        host = close < 0 ? QString() : t.mid(1, close - 1);
        const QString rest = close < 0 ? QString() : t.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            host.clear();
        portText = rest.mid(1);
    } else if (t.count(QLatin1Char(':')) == 1) {
        host = t.section(QLatin1Char(':'), 0, 0);
        portText = t.section(QLatin1Char(':'), 1);
    } else {
        // No colon, or an IPv6 address without brackets and so without a port.
        host = t;
    }
    bool ok = true;
    // A trailing colon with nothing after it still goes through toInt, which fails on empty text,
    // so "host:" is refused.
    if (!portText.isEmpty() || t.endsWith(QLatin1Char(':')))
        port = portText.toInt(&ok);
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || !ok || port < 1 || port > 65535) {
        error = QStringLiteral("--mqtt takes HOST or HOST:PORT, not '%1'").arg(text);
        return false;
    }
    return true;
}

bool ReadMqttCredentials(const QString& path, QString& user, QString& password, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the MQTT credentials file %1: %2").arg(path, file.errorString());
        return false;
    }
    user.clear();
    password.clear();
    // Read by hand, not as INI: a password may hold ';', '#', quotes or commas, which
    // QSettings would take for a comment, a quoting or a list.
    for (const QByteArray& raw : file.read(64 * 1024).split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
        if (line.trimmed().startsWith(QLatin1Char('#')) || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Later lines overwrite earlier ones. The user name is trimmed, but the password is
        // everything after '=', spaces included.
        if (key == QLatin1String("username"))
            user = line.mid(eq + 1).trimmed();
        else if (key == QLatin1String("password"))
            password = line.mid(eq + 1);
    }
    if (user.isEmpty()) {
        error = QStringLiteral("%1 has no username= line").arg(path);
        return false;
    }
    return true;
}

TMqttPublisher::TMqttPublisher(const TMqttOptions& options, const TDescriptions& descriptions,
    std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent)
    , FOptions(options)
    , FDescriptions(descriptions)
    , FLog(std::move(log))
{
}

TMqttPublisher::~TMqttPublisher()
{
    Stop();
}

bool TMqttPublisher::Start(const std::vector<TServeGateway>& gateways, QString& error)
{
    for (size_t i = 0; i < gateways.size(); ++i) {
        // The link is added before Open, so its index matches gateways[i] and a failed link is
        // still destroyed by Stop.
        FLinks.push_back(std::make_unique<TMqttGatewayLink>(*this, i));
        if (!FLinks.back()->Open(FOptions, gateways[i], error)) {
            Stop();
            return false;
        }
    }
    return true;
}

void TMqttPublisher::Stop()
{
    // Each link's thread is joined before the link goes, so no callback outlives it.
    FLinks.clear();
}

void TMqttPublisher::Connected(size_t index, bool ok, const QString& why)
{
    // A callback queued before Stop may arrive after the links are gone; this check drops it.
    if (index >= FLinks.size())
        return;
    TMqttGatewayLink& link = *FLinks[index];
    const bool was = link.FConnected;
    link.FConnected = ok;
    if (!ok) {
        // Told once per outage: a refusal (a wrong password) as well as a lost connection.
        if (!link.FFailureTold)
            FLog(QStringLiteral("MQTT broker %1:%2: %3; trying again").arg(FOptions.Host).arg(FOptions.Port).arg(why));
        link.FFailureTold = true;
        return;
    }
    link.FFailureTold = false;
    // Link 0 logs on every connection, the others only when they were not connected before.
    if (index == 0 || !was)
        FLog(QStringLiteral("MQTT broker %1:%2 connected for %3")
                 .arg(FOptions.Host)
                 .arg(FOptions.Port)
                 .arg(GatewayTopicId(FOptions.Naming, link.FGateway)));
    // A broker restarted without its store has lost the retained messages: all again.
    link.FSent.clear();
    // The stored gateway is published again: a full cycle when it was up, otherwise only the
    // offline availability.
    if (link.FGateway.Up)
        Cycle(link.FGateway);
    else
        Down(link.FGateway);
}

void TMqttPublisher::Send(size_t index, const std::vector<TMqttMessage>& messages)
{
    TMqttGatewayLink& link = *FLinks[index];
    // Messages are dropped, not queued, while disconnected; the next connection republishes the
    // stored gateway instead.
    if (!link.FConnected)
        return;
    for (const TMqttMessage& m : messages) {
        auto it = link.FSent.find(m.Topic);
        if (it != link.FSent.end() && it->second == m.Payload)
            continue;
        // Availability goes at QoS 1 like the will; states and configs go at QoS 0.
        if (link.Publish(m, m.Topic.endsWith(QLatin1String("/availability")) ? 1 : 0))
            link.FSent[m.Topic] = m.Payload;
    }
}

void TMqttPublisher::Cycle(const TServeGateway& gateway)
{
    for (size_t i = 0; i < FLinks.size(); ++i) {
        // Links are matched by the gateway's slave address, not by index.
        if (FLinks[i]->FGateway.Address != gateway.Address)
            continue;
        FLinks[i]->FGateway = gateway;
        // Configs go first, then the states, then online, so an entity exists before its state
        // arrives.
        std::vector<TMqttMessage> messages = DiscoveryConfigs(FOptions.Naming, gateway, FDescriptions);
        const std::vector<TMqttMessage> states = ChannelStates(FOptions.Naming, gateway);
        messages.insert(messages.end(), states.begin(), states.end());
        // Online after the states, so that nobody reads the old ones as current.
        messages.push_back({AvailabilityTopic(FOptions.Naming, gateway), Online, true});
        Send(i, messages);
    }
}

void TMqttPublisher::Down(const TServeGateway& gateway)
{
    for (size_t i = 0; i < FLinks.size(); ++i) {
        if (FLinks[i]->FGateway.Address != gateway.Address)
            continue;
        FLinks[i]->FGateway = gateway;
        // Only availability changes; the retained states stay on the broker as last sent.
        Send(i, {{AvailabilityTopic(FOptions.Naming, gateway), Offline, true}});
    }
}
