// What the service sends over MQTT, as values: topic names, the discovery config of a
// sensor, the channel states, the broker's address and the credentials file.

#include "service/MqttMessages.h"
#include "service/MqttPublisher.h"

#include "ChannelRecords.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a gateway at address 3 with 40 records numbered 1 to 40, all with 255 as their last
// argument. It then overwrites three of them, at indices 0, 1 and 5. The tests below compare
// against exactly these values.
TServeGateway Gateway()
{
    TServeGateway g;
    g.Address = 3;
    g.Port = QStringLiteral("/dev/ttyUSB0");
    for (int n = 1; n <= 40; ++n)
        g.Records.push_back(Record(n, {}, {}, 255));
    // The first value word 215 comes out in the state message as temperature_c 21.5, and the last
    // argument 0 gives a state with a reading.
    g.Records[0] = Record(1, DS18B20, {215, 0, 0, 0, 0}, 0);
    // Last argument 3 is what channelStates expects to come out as status "error" with a null
    // temperature.
    g.Records[1] = Record(2, DS18B20b, {0, 0, 0, 0, 0}, 3);
    // This record yields a state message in channelStates but no discovery config in
    // discoveryConfigs, which lists only the two records before it.
    g.Records[5] = Record(6, IButton, {1, 2, 1, 0, 0}, 0);
    g.HasCycle = true;
    g.Up = true;
    // Service words are indexed from register 1000. The values 109 and 100 appear in the discovery
    // config as sw_version "V1.09" and hw_version "V1.00".
    g.Service[Reg::FirmwareVersion - 1000] = 109;
    g.Service[Reg::HardwareVersion - 1000] = 100;
    return g;
}

// Only the bus is set. Together with the gateway's address 3 it forms the "hall-a-3" level of
// every state and availability topic.
TMqttNaming Naming()
{
    TMqttNaming n;
    n.Bus = QStringLiteral("hall-a");
    return n;
}
} // namespace

// One temporary folder serves the whole test object, and each credentials row writes its own file
// into it.
class TestServeMqtt : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    // Each '/', '+', '#' and blank becomes '_'. A non-ASCII letter becomes a single '_'. An empty
    // text gives "_" rather than an empty name.
    void topicNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("kept") << QStringLiteral("hall-a_2") << QStringLiteral("hall-a_2");
        QTest::newRow("wildcards and levels") << QStringLiteral("a/b+#") << QStringLiteral("a_b__");
        QTest::newRow("blank") << QStringLiteral("plant room") << QStringLiteral("plant_room");
        QTest::newRow("non-ASCII") << QStringLiteral("Kühlraum") << QStringLiteral("K_hlraum");
        QTest::newRow("empty") << QString() << QStringLiteral("_");
    }
    void topicNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(TopicName(text), name);
    }

    // A device path keeps only its last component, even a long by-id name. A text without slashes
    // is kept whole, with its blank turned into an underscore.
    void busNames()
    {
        QCOMPARE(BusNameOfPort(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("ttyUSB0"));
        QCOMPARE(BusNameOfPort(QStringLiteral("/dev/serial/by-id/usb-FTDI_1234-if00-port0")),
            QStringLiteral("usb-FTDI_1234-if00-port0"));
        QCOMPARE(BusNameOfPort(QStringLiteral("Simulated gateway")), QStringLiteral("Simulated_gateway"));
    }

    // The discovery config, key by key.
    void discoveryConfig_data()
    {
        // Each row names a config key and the string it must hold. A key with a slash, such as
        // device/name, names a field of the nested device object.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The unique id is built from the ROM code and the quantity, not from the channel;
        // movedSensorKeepsItsIdentity depends on this.
        QTest::newRow("unique id from the ROM code")
            << QStringLiteral("unique_id") << QStringLiteral("linkora_28FF0A1B2C3D018C_temperature");
        QTest::newRow("name from the description") << QStringLiteral("name") << QStringLiteral("Boiler flow");
        // The state topic is bus-address, then the record's index: the record numbered 1 sits at
        // index 0 and gives channel/0.
        QTest::newRow("state topic") << QStringLiteral("state_topic")
                                     << QStringLiteral("linkora/hall-a-3/channel/0/state");
        QTest::newRow("value") << QStringLiteral("value_template")
                               << QStringLiteral("{{ value_json.values.temperature_c }}");
        QTest::newRow("unit") << QStringLiteral("unit_of_measurement") << QStringLiteral("°C");
        QTest::newRow("device class") << QStringLiteral("device_class") << QStringLiteral("temperature");
        QTest::newRow("state class") << QStringLiteral("state_class") << QStringLiteral("measurement");
        QTest::newRow("availability") << QStringLiteral("availability_topic")
                                      << QStringLiteral("linkora/hall-a-3/availability");
        QTest::newRow("available") << QStringLiteral("payload_available") << QStringLiteral("online");
        QTest::newRow("not available") << QStringLiteral("payload_not_available") << QStringLiteral("offline");
        QTest::newRow("device firmware") << QStringLiteral("device/sw_version") << QStringLiteral("V1.09");
        QTest::newRow("device hardware") << QStringLiteral("device/hw_version") << QStringLiteral("V1.00");
        // The device name combines the gateway address 3 with the bus name.
        QTest::newRow("device name") << QStringLiteral("device/name") << QStringLiteral("LINKORA gateway 3 on hall-a");
    }
    void discoveryConfig()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The config is built for the first record, and the description passed here becomes its
        // name.
        const TServeGateway g = Gateway();
        const QJsonObject config
            = QJsonDocument::fromJson(DiscoveryConfig(Naming(), g, g.Records[0], QStringLiteral("Boiler flow")))
                  .object();
        const QStringList path = key.split(QLatin1Char('/'));
        // A two-part key reads the inner object's field, and a one-part key reads the top level. A
        // missing key reads as an empty string and so fails against any expected value.
        const QJsonValue v = path.size() == 2 ? config.value(path[0]).toObject().value(path[1]) : config.value(key);
        QCOMPARE(v.toString(), value);
    }

    // One config per assigned temperature sensor, named after its ROM code; a sensor
    // without a description is named by channel and ROM code.
    void discoveryConfigs()
    {
        // The empty third argument gives no descriptions, so names fall back to channel and ROM
        // code.
        const std::vector<TMqttMessage> configs = DiscoveryConfigs(Naming(), Gateway(), {});
        QStringList topics;
        for (const TMqttMessage& m : configs) {
            // Every discovery config must be retained.
            QVERIFY(m.Retain);
            topics << m.Topic;
        }
        QCOMPARE(topics,
            QStringList({QStringLiteral("homeassistant/sensor/linkora_28FF0A1B2C3D018C/config"),
                QStringLiteral("homeassistant/sensor/linkora_28FF0A1B2C3D026E/config")}));
        // configs[1] is the record at index 1. Its fallback name counts channels from 0, giving
        // "Channel 1".
        QCOMPARE(QJsonDocument::fromJson(configs[1].Payload).object().value(QStringLiteral("name")).toString(),
            QStringLiteral("Channel 1 (28FF0A1B2C3D026E)"));
    }

    // A sensor moved to another channel keeps its discovery topic and unique id; only
    // its state topic follows it.
    void movedSensorKeepsItsIdentity()
    {
        TServeGateway g = Gateway();
        const TMqttMessage before = DiscoveryConfigs(Naming(), g, {}).front();
        // Frees index 0 by giving it 255 and no device, then puts the same sensor values into
        // index 9, numbered 10.
        g.Records[0] = Record(1, {}, {}, 255);
        g.Records[9] = Record(10, DS18B20, {215, 0, 0, 0, 0}, 0);
        // Configs follow channel order, so the moved sensor now comes after the one at index 1,
        // and back() picks it.
        const TMqttMessage after = DiscoveryConfigs(Naming(), g, {}).back();
        QCOMPARE(after.Topic, before.Topic);
        const QJsonObject a = QJsonDocument::fromJson(after.Payload).object();
        const QJsonObject b = QJsonDocument::fromJson(before.Payload).object();
        QCOMPARE(a.value(QStringLiteral("unique_id")), b.value(QStringLiteral("unique_id")));
        // Only the state topic follows the sensor, to channel/9.
        QCOMPARE(a.value(QStringLiteral("state_topic")).toString(), QStringLiteral("linkora/hall-a-3/channel/9/state"));
    }

    // The assigned channels' states, retained, in the reading JSON; null values when failing.
    void channelStates()
    {
        // Three states, one each for indices 0, 1 and 5. The 37 records left with 255 give none.
        const std::vector<TMqttMessage> states = ChannelStates(Naming(), Gateway());
        QCOMPARE(states.size(), size_t(3));
        QCOMPARE(states[0].Topic, QStringLiteral("linkora/hall-a-3/channel/0/state"));
        // The third state belongs to index 5, so channel numbers in topics skip the unassigned
        // records.
        QCOMPARE(states[2].Topic, QStringLiteral("linkora/hall-a-3/channel/5/state"));
        const QJsonObject ok = QJsonDocument::fromJson(states[0].Payload).object();
        QCOMPARE(ok.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).toDouble(), 21.5);
        const QJsonObject failing = QJsonDocument::fromJson(states[1].Payload).object();
        QCOMPARE(failing.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(failing.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).isNull());
        for (const TMqttMessage& m : states)
            QVERIFY(m.Retain);
    }

    // The default port is 1883 without TLS and 8883 with it. A bracketed IPv6 host takes a port
    // after the bracket. A bare IPv6 address is taken whole on the default port. Rows with port -1
    // must be refused.
    void brokerAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("host") << QStringLiteral("broker.example") << false << QStringLiteral("broker.example") << 1883;
        QTest::newRow("host with TLS") << QStringLiteral("broker.example") << true << QStringLiteral("broker.example")
                                       << 8883;
        QTest::newRow("host and port") << QStringLiteral("10.0.0.2:1884") << false << QStringLiteral("10.0.0.2")
                                       << 1884;
        QTest::newRow("IPv6 with port") << QStringLiteral("[::1]:1884") << false << QStringLiteral("::1") << 1884;
        QTest::newRow("IPv6 alone") << QStringLiteral("fe80::1") << false << QStringLiteral("fe80::1") << 1883;
        // Port 0, an empty port, an empty host and a URL with a scheme are all refused.
        QTest::newRow("port zero") << QStringLiteral("broker:0") << false << QString() << -1;
        QTest::newRow("no port") << QStringLiteral("broker:") << false << QString() << -1;
        QTest::newRow("no host") << QStringLiteral(":1883") << false << QString() << -1;
        QTest::newRow("a URL") << QStringLiteral("mqtt://broker") << false << QString() << -1;
    }
    void brokerAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, tls);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h;
        // p starts at 0 and is compared only when parsing succeeds.
        int p = 0;
        QString error;
        const bool ok = ParseBrokerAddress(text, tls, h, p, error);
        // Parsing succeeds exactly when the row's port is positive, and the error text is set
        // exactly when it fails.
        QCOMPARE(ok, port > 0);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(h, host);
            QCOMPARE(p, port);
        }
    }

    // The content is lines of key=value with '#' comments.
    void credentialsFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("both") << QByteArray("# the broker's account\nusername=serve\npassword=s3cret\n")
                              << QStringLiteral("serve") << QStringLiteral("s3cret");
        // Blanks around the username are trimmed, while the password keeps everything after its
        // first '=' except the CRLF line end, including ';', '#', a quote, '=' and a trailing
        // blank.
        QTest::newRow("a password of any characters") << QByteArray("username = serve\r\npassword=;#\"a,b= \r\n")
                                                      << QStringLiteral("serve") << QStringLiteral(";#\"a,b= ");
        QTest::newRow("no password") << QByteArray("username=serve\n") << QStringLiteral("serve") << QString();
        // A file without a username fails even though it holds a password.
        QTest::newRow("no user") << QByteArray("password=s3cret\n") << QString() << QString();
    }
    void credentialsFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, user);
        QFETCH(QString, password);
        // Each row's file is named by its data tag, so rows never overwrite one another in the
        // shared folder.
        const QString path = FDir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QString u;
        QString p;
        QString error;
        // Reading succeeds exactly when the row expects a user.
        QCOMPARE(ReadMqttCredentials(path, u, p, error), !user.isEmpty());
        if (!user.isEmpty()) {
            QCOMPARE(u, user);
            QCOMPARE(p, password);
        } else {
            // On failure the message must mention the missing username.
            QVERIFY(error.contains(QLatin1String("username")));
        }
        // A file that does not exist is refused as well, reusing the same out-parameters.
        QVERIFY(!ReadMqttCredentials(FDir.filePath(QStringLiteral("none")), u, p, error));
    }
};

QTEST_GUILESS_MAIN(TestServeMqtt)
#include "tst_servemqtt.moc"
