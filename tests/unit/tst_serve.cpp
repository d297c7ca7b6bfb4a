// The service's parts without processes: the metrics text sample by sample, label
// escaping, the address list, the listen address, the configuration file, and the
// poller on an in-process bus of two simulated gateways and one missing.

#include "gateway/SensorDecode.h"
#include "platform/VirtualLink.h"
#include "service/MetricsServer.h"
#include "service/MetricsText.h"
#include "service/ServeConfig.h"
#include "service/ServePoller.h"
#include "sim/GatewaySimulator.h"

#include "ChannelRecords.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// The four ROM words appear in the rom label as one hex text in word order: 0x2803, 0x1197,
// 0x44AB, 0x20D0 give "2803119744AB20D0", as in the ch20 sample.
const TRomWords Line2 {0x2803, 0x1197, 0x44AB, 0x20D0};

// Gateway 1 reads: a sensor at 21.5 °C, one below zero, one failing its CRC, a
// temperature and humidity sensor, and line 2 short-circuited. Gateway 2 read once and
// fell silent.
std::vector<TServeGateway> Bus()
{
    // Forty records, numbered 1 to 40, start as free channels with no ROM, no values and code 255.
    // The samples expect free channels to yield no channel samples.
    std::vector<TChannelRecord> records;
    for (int n = 1; n <= 40; ++n)
        records.push_back(Record(n, {}, {}, 255));
    // Values are in tenths, so 215 reads as 21.5 °C. The record at index 0 (Record 1) is labelled
    // channel "0", so the label is the index, not the record number.
    records[0] = Record(1, DS18B20, {215, 0, 0, 0, 0}, 0);
    // Error code 3 makes this the failing sensor: channel_ok 0, channel_error_code 3 and no
    // temperature.
    records[1] = Record(2, DS18B20b, {0, 0, 0, 0, 0}, 3);
    // Index 3 carries 231 and 485. The temperature sample expects 23.1, so the humidity value
    // beside it must not displace the temperature.
    records[3] = Record(4, DS28E17, {231, 485, 0, 0, 0}, 0);
    records[20] = Record(21, Line2, {0xFF83, 0, 0, 0, 0}, 2);
    TServeGateway up;
    up.Address = 1;
    up.Port = QStringLiteral("/dev/ttyUSB0");
    up.Records = records;
    up.HasCycle = true;
    up.Up = true;
    // LastGood is rendered in seconds with three decimals: 1767225600250 ms becomes
    // "1767225600.250".
    up.LastGood = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    up.Cycles = 12;
    up.Requests = 90;
    up.Replies = 84;
    up.Errors = 6;
    // Gateway 2 copies gateway 1's counters, records and LastGood. Only Up differs, so every
    // difference in the gateway 2 samples comes from being down, and its last good timestamp is
    // still exported.
    TServeGateway down = up;
    down.Address = 2;
    down.Up = false;
    // Gateway 2's channel 20 carries code 0 instead of 2.
    down.Records[20] = Record(21, Line2, {0xFF83, 0, 0, 0, 0}, 0);
    return {up, down};
}

// Descriptions are keyed by the ROM text. A quote, a backslash and a line feed reach the label
// escaping through the ch0 and ch3 samples.
TDescriptions Names()
{
    return {{QStringLiteral("28FF0A1B2C3D018C"), QStringLiteral("Boiler \"flow\"")},
        {QStringLiteral("1900000C4F7E11E2"), QStringLiteral("Store\\room\nnorth")}};
}
} // namespace

class TestServe : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    void labelValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << QStringLiteral("Boiler 1") << QStringLiteral("Boiler 1");
        QTest::newRow("quote") << QStringLiteral("a\"b") << QStringLiteral("a\\\"b");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a\\\\b");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
        QTest::newRow("all, backslash first") << QStringLiteral("\\\"\n") << QStringLiteral("\\\\\\\"\\n");
        QTest::newRow("non-ASCII kept") << QStringLiteral("Kühlraum °C") << QStringLiteral("Kühlraum °C");
    }
    void labelValues()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(MetricsLabelValue(text), label);
    }

    // Each sample by its labels; an empty value means there must be none.
    void samples_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("value");
        // g1 and g2 open the label set with port then address and leave it unclosed. Gateway-level
        // rows close it with '}', and the ch strings add channel, rom and description and close it
        // themselves.
        const QString g1 = QStringLiteral("{port=\"/dev/ttyUSB0\",address=\"1\"");
        const QString g2 = QStringLiteral("{port=\"/dev/ttyUSB0\",address=\"2\"");
        // The description is shown already escaped: Boiler "flow" becomes Boiler \"flow\".
        const QString ch0
            = QStringLiteral(",channel=\"0\",rom=\"28FF0A1B2C3D018C\",description=\"Boiler \\\"flow\\\"\"}");
        const QString ch1 = QStringLiteral(",channel=\"1\",rom=\"28FF0A1B2C3D026E\",description=\"\"}");
        const QString ch3
            = QStringLiteral(",channel=\"3\",rom=\"1900000C4F7E11E2\",description=\"Store\\\\room\\nnorth\"}");
        const QString ch20 = QStringLiteral(",channel=\"20\",rom=\"2803119744AB20D0\",description=\"\"}");
        // Gateway 1 is up and gateway 2 down, so linkora_up is 1 and 0 with otherwise identical
        // labels.
        QTest::newRow("up") << QStringLiteral("linkora_up") + g1 + QLatin1Char('}') << QStringLiteral("1");
        QTest::newRow("down") << QStringLiteral("linkora_up") + g2 + QLatin1Char('}') << QStringLiteral("0");
        QTest::newRow("requests") << QStringLiteral("linkora_requests_total") + g1 + QLatin1Char('}')
                                  << QStringLiteral("90");
        QTest::newRow("replies") << QStringLiteral("linkora_replies_total") + g1 + QLatin1Char('}')
                                 << QStringLiteral("84");
        QTest::newRow("errors") << QStringLiteral("linkora_errors_total") + g1 + QLatin1Char('}')
                                << QStringLiteral("6");
        QTest::newRow("cycles") << QStringLiteral("linkora_cycles_total") + g1 + QLatin1Char('}')
                                << QStringLiteral("12");
        QTest::newRow("last good cycle") << QStringLiteral("linkora_last_cycle_timestamp_seconds") + g1
                + QLatin1Char('}') << QStringLiteral("1767225600.250");
        QTest::newRow("last good cycle of a gateway down") << QStringLiteral("linkora_last_cycle_timestamp_seconds")
                + g2 + QLatin1Char('}') << QStringLiteral("1767225600.250");
        QTest::newRow("temperature") << QStringLiteral("linkora_temperature_celsius") + g1 + ch0
                                     << QStringLiteral("21.5");
        QTest::newRow("temperature beside humidity, escaped description")
            << QStringLiteral("linkora_temperature_celsius") + g1 + ch3 << QStringLiteral("23.1");
        QTest::newRow("failing sensor: no temperature")
            << QStringLiteral("linkora_temperature_celsius") + g1 + ch1 << QString();
        QTest::newRow("short circuit: no temperature")
            << QStringLiteral("linkora_temperature_celsius") + g1 + ch20 << QString();
        // A gateway that is down exports no per-channel samples at all, even though its records
        // are filled.
        QTest::newRow("gateway down: no temperature")
            << QStringLiteral("linkora_temperature_celsius") + g2 + ch0 << QString();
        QTest::newRow("gateway down: no channel state") << QStringLiteral("linkora_channel_ok") + g2 + ch0 << QString();
        QTest::newRow("channel ok") << QStringLiteral("linkora_channel_ok") + g1 + ch0 << QStringLiteral("1");
        QTest::newRow("channel failing") << QStringLiteral("linkora_channel_ok") + g1 + ch1 << QStringLiteral("0");
        QTest::newRow("error code") << QStringLiteral("linkora_channel_error_code") + g1 + ch1 << QStringLiteral("3");
        QTest::newRow("line ok") << QStringLiteral("linkora_line_state") + g1 + QStringLiteral(",line=\"1\"}")
                                 << QStringLiteral("0");
        QTest::newRow("line short-circuited")
            << QStringLiteral("linkora_line_state") + g1 + QStringLiteral(",line=\"2\"}") << QStringLiteral("2");
        // A free channel (all-zero ROM, code 255) yields no channel_ok line.
        QTest::newRow("free channel: nothing") << QStringLiteral("linkora_channel_ok") + g1
                + QStringLiteral(",channel=\"5\",rom=\"0000000000000000\",description=\"\"}")
                                               << QString();
    }
    void samples()
    {
        QFETCH(QString, sample);
        QFETCH(QString, value);
        // The whole text is built again for each row and split into lines, so a row sees every
        // line the exporter wrote.
        const QStringList lines = QString::fromUtf8(MetricsText(Bus(), Names())).split(QLatin1Char('\n'));
        // The sample is regex-escaped because braces, quotes and backslashes in it are regex
        // syntax. The trailing space stops a prefix match from hitting a longer label set.
        const QStringList found = lines.filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(sample) + QStringLiteral(" ")));
        // An empty expected value means the sample must be absent; the failing lines are printed
        // if any are found.
        if (value.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
            return;
        }
        QCOMPARE(found.size(), 1);
        // After the sample text and one space, the rest of the line must equal the value text
        // exactly, so 21.5 cannot pass as 21.50.
        QCOMPARE(found.first().mid(sample.size() + 1), value);
    }

    // Every family is announced once by HELP and TYPE, before its samples and only then;
    // every sample line has the exposition format's shape; the text ends with a line feed.
    void textFormat()
    {
        const QString text = QString::fromUtf8(MetricsText(Bus(), Names()));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        // Every sample needs braces and lowercase label names. Label values allow only the escapes
        // \\, \" and \n. Values are an optional minus, digits and optional decimals, with no
        // exponent or NaN.
        const QRegularExpression sampleLine(
            QStringLiteral(R"(^([a-z_]+)\{([a-z]+="([^"\\\n]|\\[\\"n])*",?)*\} -?[0-9]+(\.[0-9]+)?$)"));
        QStringList announced;
        QString current;
        // SkipEmptyParts drops the empty piece after the final line feed, checked on its own
        // above.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("# HELP "))) {
                // The family name is the third space-separated field of "# HELP name text"; it
                // becomes the family that following TYPE and sample lines must match.
                current = line.section(QLatin1Char(' '), 2, 2);
                QVERIFY2(!announced.contains(current), qPrintable(current));
                announced << current;
                continue;
            }
            if (line.startsWith(QLatin1String("# TYPE "))) {
                QCOMPARE(line.section(QLatin1Char(' '), 2, 2), current);
                const QString type = line.section(QLatin1Char(' '), 3);
                QVERIFY(type == QLatin1String("gauge") || type == QLatin1String("counter"));
                // A family is a counter exactly when its name ends in _total, so up and the
                // timestamp must be gauges.
                QCOMPARE(type == QLatin1String("counter"), current.endsWith(QLatin1String("_total")));
                continue;
            }
            const QRegularExpressionMatch m = sampleLine.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            // A sample must belong to the last announced family, so samples of one family cannot
            // follow another family's HELP.
            QCOMPARE(m.captured(1), current);
        }
        // Ten families: up, the four _total counters, the last cycle timestamp, temperature,
        // channel_ok, channel_error_code and line_state.
        QCOMPARE(announced.size(), 10);
    }

    void addressLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("addresses");
        // Valid addresses are 1 to 247, kept in given order with blanks trimmed. Zero, 248, a
        // duplicate, an empty part or non-numbers reject the whole list.
        QTest::newRow("one") << QStringLiteral("1") << QList<int> {1};
        QTest::newRow("several, kept in order") << QStringLiteral("5,1,2") << QList<int> {5, 1, 2};
        QTest::newRow("blanks") << QStringLiteral(" 1 , 247") << QList<int> {1, 247};
        QTest::newRow("zero") << QStringLiteral("0") << QList<int> {};
        QTest::newRow("too large") << QStringLiteral("1,248") << QList<int> {};
        QTest::newRow("twice") << QStringLiteral("2,2") << QList<int> {};
        QTest::newRow("empty part") << QStringLiteral("1,,2") << QList<int> {};
        QTest::newRow("not a number") << QStringLiteral("one") << QList<int> {};
    }
    void addressLists()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, addresses);
        QString error;
        const std::vector<uint8_t> parsed = ParseAddressList(text, error);
        QList<int> got;
        for (uint8_t a : parsed)
            got << a;
        QCOMPARE(got, addresses);
        // The error is set exactly when the list comes back empty; no row expects a partial
        // result.
        QCOMPARE(error.isEmpty(), !addresses.isEmpty());
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // A bare port binds the loopback address, not all interfaces. Port 0 is accepted for any
        // free port. A port -1 in a row marks text that must be rejected.
        QTest::newRow("port alone stays local") << QStringLiteral("9464") << QStringLiteral("127.0.0.1") << 9464;
        QTest::newRow("all interfaces") << QStringLiteral("0.0.0.0:9464") << QStringLiteral("0.0.0.0") << 9464;
        // IPv6 needs brackets so its colons are not read as the port separator.
        QTest::newRow("IPv6") << QStringLiteral("[::1]:9100") << QStringLiteral("::1") << 9100;
        QTest::newRow("any free port") << QStringLiteral("0") << QStringLiteral("127.0.0.1") << 0;
        QTest::newRow("port too large") << QStringLiteral("65536") << QString() << -1;
        QTest::newRow("no port") << QStringLiteral("127.0.0.1:") << QString() << -1;
        // Host names are refused; only numeric addresses parse.
        QTest::newRow("a name") << QStringLiteral("metrics.example:9464") << QString() << -1;
    }
    void listenAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QHostAddress h;
        quint16 p = 0;
        QString error;
        const bool ok = ParseListenAddress(text, h, p, error);
        // Failure must set an error and success must leave it empty; host and port are checked
        // only on success.
        QCOMPARE(ok, port >= 0);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(h, QHostAddress(host));
            QCOMPARE(int(p), port);
        }
    }

    void configFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        const QStringList none;
        // Arguments follow the known-keys order passed to ConfigArguments (port, address,
        // metrics), not file order.
        QTest::newRow("keys as options, in the known order")
            << QByteArray("metrics=9464\nport=/dev/ttyUSB0\n")
            << QStringList {QStringLiteral("--port=/dev/ttyUSB0"), QStringLiteral("--metrics=9464")} << QString();
        QTest::newRow("an address list") << QByteArray("address=1,2,5\n")
                                         << QStringList {QStringLiteral("--address=1,2,5")} << QString();
        QTest::newRow("a [serve] section") << QByteArray("[serve]\nport=/dev/ttyS0\n")
                                           << QStringList {QStringLiteral("--port=/dev/ttyS0")} << QString();
        // Lines starting with ; or # are skipped. A true flag becomes a bare --demo, and "no"
        // drops the flag entirely.
        QTest::newRow("comments and flags") << QByteArray("; the plant room\ndemo=true\n# no more\n")
                                            << QStringList {QStringLiteral("--demo")} << QString();
        // A comment is skipped whole even when it holds an =, so its text is never read as a key.
        QTest::newRow("a # comment with a =") << QByteArray("# username= and password= lines\nport=/dev/ttyS1\n")
                                              << QStringList {QStringLiteral("--port=/dev/ttyS1")} << QString();
        QTest::newRow("a flag off") << QByteArray("demo=no\n") << none << QString();
        // A flag value other than the accepted true and false words is an error naming the key.
        QTest::newRow("a flag with a value")
            << QByteArray("demo=maybe\n") << none << QStringLiteral("demo must be true or false");
        QTest::newRow("an unknown key") << QByteArray("prot=/dev/ttyUSB0\n") << none
                                        << QStringLiteral("unknown key 'prot'");
    }
    void configFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The file name comes from the data tag, so each row writes its own file in FDir.
        const QString path = FDir.filePath(QStringLiteral("%1.conf").arg(QTest::currentDataTag()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QString why;
        const QStringList got
            = ConfigArguments(path, {QStringLiteral("port"), QStringLiteral("address"), QStringLiteral("metrics")},
                {QStringLiteral("demo")}, why);
        // Rows with an error need only contain the expected text; rows without one must leave why
        // empty.
        QVERIFY2(error.isEmpty() ? why.isEmpty() : why.contains(error), qPrintable(why));
        QCOMPARE(got, arguments);
    }

    void configFileMissing()
    {
        QString why;
        // A missing file gives no arguments and a "cannot read" reason.
        QVERIFY(ConfigArguments(FDir.filePath(QStringLiteral("none.conf")), {}, {}, why).isEmpty());
        QVERIFY2(why.contains(QLatin1String("cannot read")), qPrintable(why));
    }

    // Two simulated gateways share an in-process line with an address nobody answers:
    // each answering one completes cycles with its own counters, the missing one is down
    // with errors and no replies, and the others keep cycling in spite of it.
    void pollerKeepsEachGatewaysState()
    {
        // The link is registered under a name, so the poller reaches it by Port just as it would a
        // serial port.
        auto link = std::make_shared<TVirtualLink>();
        const QString name = QStringLiteral("serve-bus");
        TVirtualLink::Register(name, link);
        TGatewaySimulator sim;
        // Drift is off so readings stay fixed and the 21.5 and 30.0 comparisons below are exact.
        sim.SetDriftEnabled(false);
        sim.AttachVirtualLink(link, name);
        TSimScenario second = DefaultScenario();
        // The neighbour keeps the default first ROM but reads 30.0. Equal values from both
        // addresses would not show which gateway's registers a record came from.
        second.Devices[0].Device = TSimDevice(second.Devices[0].Device.Rom(), 30.0);
        QVERIFY(sim.AddNeighbour(7, second));
        // A second neighbour at an address already taken is refused.
        QVERIFY(!sim.AddNeighbour(7, second));

        TServeLink bus;
        bus.Port = name;
        bus.PollIntervalMs = 20;
        // Address 9 has no simulator. Gateways() keeps this order, so index 0 is 1, index 1 is 9
        // and index 2 is 7.
        bus.Addresses = {1, 9, 7};
        TServePoller poller(bus);
        QList<int> cycles;
        QList<int> downs;
        poller.OnCycle = [&](const TServeGateway& g) { cycles << g.Address; };
        poller.OnDown = [&](const TServeGateway& g) { downs << g.Address; };
        QString error;
        QVERIFY2(poller.Start(error), qPrintable(error));
        // Three cycles from each answering gateway show that the silent address 9 does not stall
        // them. The 60 s timeout leaves room for its failures.
        QTRY_VERIFY_WITH_TIMEOUT(cycles.count(1) >= 3 && cycles.count(7) >= 3, 60000);
        poller.Stop();

        // Address 9 is reported down exactly once, and 1 and 7 never.
        QCOMPARE(downs, QList<int> {9});
        const std::vector<TServeGateway>& g = poller.Gateways();
        QCOMPARE(g.size(), size_t(3));
        for (size_t i : {size_t(0), size_t(2)}) {
            QVERIFY(g[i].Up);
            // Each completed cycle takes at least seven replies, and no reply comes without a
            // request.
            QVERIFY(g[i].Replies >= 7 * g[i].Cycles);
            QVERIFY(g[i].Requests >= g[i].Replies);
        }
        QVERIFY(!g[1].Up);
        QVERIFY(!g[1].HasCycle);
        QCOMPARE(g[1].Replies, quint64(0));
        // The silent gateway has never completed a cycle or been answered, and it has at least one
        // turn's worth of failures.
        QVERIFY(g[1].Errors >= TServePoller::FailuresPerTurn);
        // Each gateway's own registers: the neighbour's first sensor reads 30 °C.
        QCOMPARE(ValueNumber(g[0].Records[0].Values[0], vkTemperature), 21.5);
        QCOMPARE(ValueNumber(g[2].Records[0].Values[0], vkTemperature), 30.0);
        // Unregistering frees the name for later tests.
        TVirtualLink::Unregister(name);
    }
};

// GUI-less main still runs the event loop that QTRY_VERIFY_WITH_TIMEOUT needs.
QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
