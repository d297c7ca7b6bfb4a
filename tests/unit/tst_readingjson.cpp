// The readings as JSON: each kind of channel, the lines, the time, and the same bytes
// whatever the regional settings say.

#include "gateway/ReadingJson.h"

#include "ChannelRecords.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <QtTest>

namespace {

std::vector<TChannelRecord> Gateway(uint8_t line2Error)
{
    std::vector<TChannelRecord> records;
    for (int n = 1; n <= 40; ++n)
        records.push_back(Record(n, {}, {}, 255));
    records[0] = Record(1, DS18B20, {215, 0, 0, 0, 0}, 0);
    records[3] = Record(4, DS28E17, {231, 485, 0, 0, 0}, 0);
    // Only this record's error code varies between the linesAndErrors rows; every other record
    // keeps the same code.
    records[20] = Record(21, DS18B20, {0, 0, 0, 0, 0}, line2Error);
    return records;
}
} // namespace

// QTest::addColumn and QFETCH can only carry types known to the meta-type system.
Q_DECLARE_METATYPE(TChannelRecord)

class TestReadingJson : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so the German default set in sameBytesUnderAnyLocale cannot
    // leak into later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void channels_data()
    {
        QTest::addColumn<TChannelRecord>("record");
        QTest::addColumn<QByteArray>("json");
        // Record numbers are 1-based and the JSON channel is 0-based: Record(7) becomes
        // "channel":6. The keys come out sorted because QJsonObject keeps them in key order, not
        // in insertion order.
        QTest::newRow("free") << Record(7, {}, {}, 255)
                              << QByteArray(R"({"channel":6,"errorCode":255,"errorText":"Free position","family":null,)"
                                            R"("familyName":null,"line":1,"raw":[0,0,0,0,0],"rom":"0000000000000000",)"
                                            R"("status":"free","values":{}})");
        // The raw word stays unsigned in "raw" (0xFF83 is 65411). Read as a signed 16-bit value it
        // is -125, which in tenths gives -12.5.
        QTest::newRow("below zero") << Record(21, DS18B20, {0xFF83, 0, 0, 0, 0}, 0)
                                    << QByteArray(R"({"channel":20,"errorCode":0,"errorText":"OK","family":40,)"
                                                  R"("familyName":"DS18B20","line":2,"raw":[65411,0,0,0,0],)"
                                                  R"("rom":"28FF0A1B2C3D018C","status":"ok",)"
                                                  R"("values":{"temperature_c":-12.5}})");
        // Both words are in tenths: 231 gives 23.1 °C and 485 gives 48.5 %.
        QTest::newRow("temperature and humidity")
            << Record(4, DS28E17, {231, 485, 0, 0, 0}, 0)
            << QByteArray(R"({"channel":3,"errorCode":0,"errorText":"OK","family":25,"familyName":"DS28E17",)"
                          R"("line":1,"raw":[231,485,0,0,0],"rom":"1900000C4F7E11E2","status":"ok",)"
                          R"("values":{"humidity_pct":48.5,"temperature_c":23.1}})");
        // Unlike the other families, iButton values are a bool and plain counts rather than
        // tenths.
        QTest::newRow("iButton") << Record(6, IButton, {1, 4, 0, 0, 1}, 0)
                                 << QByteArray(R"({"channel":5,"errorCode":0,"errorText":"OK","family":1,)"
                                               R"("familyName":"iButton","line":1,"raw":[1,4,0,0,1],)"
                                               R"("rom":"0100001D5E8A44F8","status":"ok","values":{)"
                                               R"("chip_connected":true,"connection_indicator":1,"connections":4}})");
        // A failing sensor's registers hold no reading: its values are null, never 0.0.
        QTest::newRow("CRC error") << Record(2, DS18B20, {0, 0, 0, 0, 0}, 4)
                                   << QByteArray(R"({"channel":1,"errorCode":4,"errorText":"CRC error","family":40,)"
                                                 R"("familyName":"DS18B20","line":1,"raw":[0,0,0,0,0],)"
                                                 R"("rom":"28FF0A1B2C3D018C","status":"error",)"
                                                 R"("values":{"temperature_c":null}})");
        QTest::newRow("short circuit")
            << Record(21, DS28E17, {0, 0, 0, 0, 0}, 2)
            << QByteArray(R"({"channel":20,"errorCode":2,"errorText":"Short circuit","family":25,)"
                          R"("familyName":"DS28E17","line":2,"raw":[0,0,0,0,0],"rom":"1900000C4F7E11E2",)"
                          R"("status":"error","values":{"humidity_pct":null,"temperature_c":null}})");
    }
    // The comparison is on the compact bytes, so key order, spacing and number formatting all
    // count.
    void channels()
    {
        QFETCH(TChannelRecord, record);
        QFETCH(QByteArray, json);
        QCOMPARE(QJsonDocument(ChannelReadingJson(record)).toJson(QJsonDocument::Compact), json);
    }

    // The numbers never pass through the regional settings: a German locale writes the
    // same bytes, while the boxes' texts do change.
    void sameBytesUnderAnyLocale()
    {
        // A fixed offset of +3600 s makes the expected "+01:00" independent of the machine's time
        // zone.
        const QDateTime when(QDate(2026, 3, 1), QTime(14, 5, 9, 250), Qt::OffsetFromUTC, 3600);
        // Port, address, no versions and an empty service block; gatewayAndHead fills in the
        // versions.
        const TGatewayIdentity gateway {QStringLiteral("ttyUSB0"), 1, false, {}};
        auto bytes = [&] {
            // toJson() without Compact indents, which is why the checks below expect a space after
            // each colon.
            return QJsonDocument(ReadingJson(QStringLiteral("channels"), when, gateway, Gateway(2))).toJson();
        };
        QLocale::setDefault(QLocale::c());
        // The C locale gives the reference bytes; a locale-aware formatter under German would
        // write "23,1".
        const QByteArray c = bytes();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(bytes(), c);
        // 23.1 is the first word of record 4.
        QVERIFY(c.contains("\"temperature_c\": 23.1"));
        QVERIFY(c.contains("\"time\": \"2026-03-01T14:05:09.250+01:00\""));
    }

    void times_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("utc");
        // The local form keeps the offset; the UTC form subtracts it: 14:05 at +01:00 is 13:05Z.
        QTest::newRow("ahead") << QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 250), Qt::OffsetFromUTC, 3600)
                               << "2026-03-01T14:05:09.250+01:00"
                               << "2026-03-01T13:05:09.250Z";
        // At -03:30, 00:30 local plus 3 h 30 min gives 04:00 UTC on the same day.
        QTest::newRow("behind, half hours")
            << QDateTime(QDate(2026, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
            << "2026-01-01T00:30:00.000-03:30"
            << "2026-01-01T04:00:00.000Z";
        // A UTC time still gets "+00:00" in the local form; only the UTC form writes "Z".
        QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
                             << "2026-12-31T23:59:59.999+00:00"
                             << "2026-12-31T23:59:59.999Z";
    }
    void times()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, local);
        QFETCH(QString, utc);
        QCOMPARE(IsoTimeText(when), local);
        QCOMPARE(IsoUtcText(when), utc);
    }

    // A line fault shows in the line's state and counts as an error; free channels do not.
    void linesAndErrors_data()
    {
        QTest::addColumn<int>("line2Error");
        QTest::addColumn<QString>("line2Status");
        QTest::addColumn<bool>("anyError");
        // Codes 1 and 2 are line states. Code 5 belongs to the device: the line stays "ok", yet
        // the gateway still has an error.
        QTest::newRow("all well") << 0 << "ok" << false;
        QTest::newRow("line in high") << 1 << "line in high" << true;
        QTest::newRow("short circuit") << 2 << "short circuit" << true;
        QTest::newRow("device timeout") << 5 << "ok" << true;
    }
    void linesAndErrors()
    {
        QFETCH(int, line2Error);
        QFETCH(QString, line2Status);
        QFETCH(bool, anyError);
        const std::vector<TChannelRecord> records = Gateway(static_cast<uint8_t>(line2Error));
        const QJsonArray lines = LinesJson(records);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(lines.at(1).toObject().value(QStringLiteral("status")).toString(), line2Status);
        // "state" carries the error code only when it is at most 2 and is 0 otherwise, so code 5
        // gives 0.
        QCOMPARE(lines.at(1).toObject().value(QStringLiteral("state")).toInt(), line2Error <= 2 ? line2Error : 0);
        // The 37 free records carry error 255 in every row, yet "all well" expects false.
        QCOMPARE(AnyError(records), anyError);
    }

    void gatewayAndHead()
    {
        TGatewayIdentity gateway {QStringLiteral("/dev/ttyUSB0"), 7, true, {}};
        // Service[0] = 109 gives firmware "V1.09" and Service[9] = 5 gives hardware "V0.05", as
        // the comparison below shows.
        gateway.Service[0] = 109;
        gateway.Service[9] = 5;
        // The current time is enough here because no time field is checked.
        const QJsonObject o = ReadingJson(QStringLiteral("log"), QDateTime::currentDateTime(), gateway, Gateway(0));
        QCOMPARE(o.value(QStringLiteral("schema")).toInt(), ReadingSchemaVersion);
        QCOMPARE(o.value(QStringLiteral("command")).toString(), QStringLiteral("log"));
        // Free channels are listed too, so every one of the 40 records appears.
        QCOMPARE(o.value(QStringLiteral("channels")).toArray().size(), 40);
        QCOMPARE(QJsonDocument(o.value(QStringLiteral("gateway")).toObject()).toJson(QJsonDocument::Compact),
            QByteArray(R"({"address":7,"firmware":"V1.09","hardware":"V0.05","port":"/dev/ttyUSB0"})"));
        gateway.HasVersions = false;
        // Without versions the firmware field is JSON null rather than a missing key or an empty
        // text.
        QVERIFY(GatewayJson(gateway).value(QStringLiteral("firmware")).isNull());
    }
};

// Nothing here needs widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestReadingJson)
#include "tst_readingjson.moc"
