// The trend window's sample store and its CSV export: which records give samples and
// which give gaps, the bound on memory with the newest data kept whole, the history kept
// or dropped by the next connection, the points handed to the plot, and the file.

#include "monitor/TrendCsv.h"
#include "monitor/TrendStore.h"

#include <QtTest>
#include <cmath>

namespace {
TChannelRecord Record(uint8_t number, uint16_t romWord0, uint16_t value1, uint8_t error = 0)
{
    TChannelRecord r;
    r.Number = number;
    r.ROMCode = {romWord0, 0x1234, 0x5678, 0x9ABC};
    r.Values = {value1, 7, 7, 7, 7};
    r.ErrorCode = error;
    return r;
}

// 1 March 2026, 10:00:00 local time, so that the expected texts hold in any time zone.
qint64 At(int seconds, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)).toMSecsSinceEpoch() + seconds * 1000LL + ms;
}
} // namespace

class TestTrendStore : public QObject
{
    Q_OBJECT
private slots:
    void samplesFromRecords_data()
    {
        QTest::addColumn<uint16_t>("rom0");
        QTest::addColumn<uint16_t>("value1");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("sample");
        QTest::addColumn<double>("value"); // NaN for a gap

        const double gap = std::nan("");
        QTest::newRow("DS18B20 21.5") << uint16_t(0x28FF) << uint16_t(0x00D7) << 0 << true << 21.5;
        QTest::newRow("DS18B20 -12.5") << uint16_t(0x2801) << uint16_t(0xFF83) << 0 << true << -12.5;
        QTest::newRow("DS18S20") << uint16_t(0x1000) << uint16_t(250) << 0 << true << 25.0;
        QTest::newRow("DS28E17") << uint16_t(0x1900) << uint16_t(191) << 0 << true << 19.1;
        QTest::newRow("DS2438") << uint16_t(0x2600) << uint16_t(0) << 0 << true << 0.0;
        QTest::newRow("timeout is a gap") << uint16_t(0x28FF) << uint16_t(0) << 5 << true << gap;
        QTest::newRow("short circuit is a gap") << uint16_t(0x28FF) << uint16_t(215) << 2 << true << gap;
        QTest::newRow("iButton gives nothing") << uint16_t(0x0100) << uint16_t(1) << 0 << false << 0.0;
        QTest::newRow("unknown family gives nothing") << uint16_t(0x4200) << uint16_t(215) << 0 << false << 0.0;
        QTest::newRow("free position gives nothing") << uint16_t(0x0000) << uint16_t(0) << 255 << false << 0.0;
    }

    void samplesFromRecords()
    {
        QFETCH(uint16_t, rom0);
        QFETCH(uint16_t, value1);
        QFETCH(int, error);
        QFETCH(bool, sample);
        QFETCH(double, value);
        TTrendStore store;
        store.AppendRecords(At(0), {Record(7, rom0, value1, static_cast<uint8_t>(error)), Record(8, 0x28AA, 100)});
        QCOMPARE(store.Count(8), 1);
        QCOMPARE(store.Count(7), sample ? 1 : 0);
        if (!sample)
            return;
        QCOMPARE(store.Time(7, 0), At(0));
        if (std::isnan(value))
            QVERIFY(std::isnan(store.Value(7, 0)));
        else
            QCOMPARE(store.Value(7, 0), static_cast<float>(value));
    }

    // A full channel thins its older half; the newest samples stay exactly as they came,
    // the oldest time is still covered, and a drop-out in old data stays visible.
    void thinningKeepsTheBoundAndTheNewest()
    {
        TTrendStore store(16);
        for (int i = 0; i < 1000; ++i)
            store.Append(1, At(i), i == 3 ? TTrendStore::Gap : static_cast<float>(i));
        QVERIFY(store.Count(1) <= 16);
        QVERIFY(store.Count(1) >= 8);
        const int n = store.Count(1);
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(store.Time(1, n - k), At(1000 - k));
            QCOMPARE(store.Value(1, n - k), static_cast<float>(1000 - k));
        }
        QCOMPARE(store.Time(1, 0), At(0));
        bool gapLeft = false;
        for (int i = 0; i < n; ++i) {
            gapLeft = gapLeft || std::isnan(store.Value(1, i));
            if (i > 0)
                QVERIFY(store.Time(1, i) >= store.Time(1, i - 1));
        }
        QVERIFY(gapLeft);

        // The run summaries a coarse view reads follow the thinning: a wide view of a
        // thinned channel still shows the old drop-out and the newest peak.
        TTrendStore big(512);
        for (int i = 0; i < 5000; ++i)
            big.Append(1, At(0, 10 * i), i == 3 ? TTrendStore::Gap : i == 4990 ? 80.0f : 20.0f);
        std::vector<TTrendPoint> points;
        TrendPointsForView(big, 1, At(0), At(50), 2, points);
        QVERIFY(!points.empty() && points.size() <= 8);
        bool gap = false, peak = false;
        for (const TTrendPoint& p : points) {
            gap = gap || std::isnan(p.Value);
            peak = peak || p.Value == 80.0;
        }
        QVERIFY(gap);
        QVERIFY(peak);
        // Sixteen samples and the summary of their run.
        QCOMPARE(store.MemoryBytes(), size_t(16 * (8 + 4)) + sizeof(TTrendStore::TSummary));
    }

    // 24 h of the fastest polling: a channel block every 7 × 300 ms, 40 thermometers.
    void dayOfFastestPollingFitsWhole()
    {
        TTrendStore store;
        const int perChannel = 24 * 3600 * 1000 / 2100;
        const qint64 start = At(0);
        for (int i = 0; i < perChannel; ++i)
            for (int n = 1; n <= 40; ++n)
                store.Append(n, start + i * 2100LL + n * 10, 20.0f);
        for (int n = 1; n <= 40; ++n)
            QCOMPARE(store.Count(n), perChannel);
        QVERIFY2(store.MemoryBytes() <= size_t(50) * 1024 * 1024, qPrintable(QString::number(store.MemoryBytes())));
    }

    void historyBelongsToOneGateway()
    {
        TTrendStore store;
        QVERIFY(store.BeginConnection(QStringLiteral("ttyUSB0"), 1));
        store.Append(1, At(0), 20);
        QVERIFY(!store.BeginConnection(QStringLiteral("ttyUSB0"), 1));
        QCOMPARE(store.Count(1), 1);
        QVERIFY(store.BeginConnection(QStringLiteral("ttyUSB0"), 2));
        QCOMPARE(store.Count(1), 0);
        store.Append(1, At(1), 20);
        QVERIFY(store.BeginConnection(QStringLiteral("ttyUSB1"), 2));
        QCOMPARE(store.Count(1), 0);
        QCOMPARE(store.MemoryBytes(), size_t(0));
    }

    void clockSetBackKeepsTheOrder()
    {
        TTrendStore store;
        store.Append(1, At(10), 1);
        store.Append(1, At(5), 2);
        QCOMPARE(store.Time(1, 1), At(10));
        QCOMPARE(store.LowerBound(1, At(10)), 0);
        QCOMPARE(store.LowerBound(1, At(11)), 2);
    }

    void pointsForTheView()
    {
        TTrendStore store;
        for (int i = 0; i < 10; ++i)
            store.Append(1, At(i), static_cast<float>(i));
        std::vector<TTrendPoint> points;
        // Few samples: all of those in range, and one beyond each end.
        TrendPointsForView(store, 1, At(3), At(5), 100, points);
        QCOMPARE(int(points.size()), 5);
        QCOMPARE(points.front().Value, 2.0);
        QCOMPARE(points.back().Value, 6.0);
        QCOMPARE(points.front().Key, At(2) / 1000.0);

        // Many samples: two per pixel column at most, the extremes and a gap survive.
        TTrendStore dense;
        for (int i = 0; i < 10000; ++i)
            dense.Append(2, At(0, i), i == 5000 ? TTrendStore::Gap : i == 7000 ? 99.0f : 1.0f);
        TrendPointsForView(dense, 2, At(0), At(0, 9999), 50, points);
        QVERIFY(points.size() <= 2 * 50 + 4);
        bool gap = false, peak = false;
        for (size_t i = 0; i < points.size(); ++i) {
            gap = gap || std::isnan(points[i].Value);
            peak = peak || points[i].Value == 99.0;
            if (i > 0)
                QVERIFY(points[i].Key >= points[i - 1].Key);
        }
        QVERIFY(gap);
        QVERIFY(peak);
        TrendPointsForView(dense, 3, At(0), At(1), 50, points);
        QVERIFY(points.empty());
    }

    void csvExport_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("csv");
        QTest::newRow("decimal point") << QLocale::c()
                                       << QStringLiteral("time,\"Ch 0 [°C]\",\"Hall, north [°C]\"\r\n"
                                                         "\"1.3.2026 10:00:01.000\",21.5,\r\n"
                                                         "\"1.3.2026 10:00:02.500\",,-12.5\r\n"
                                                         "\"1.3.2026 10:00:03.000\",,\r\n"
                                                         "\"1.3.2026 10:00:04.000\",22.0,3.0\r\n");
        QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany)
                                       << QStringLiteral("time;\"Ch 0 [°C]\";\"Hall, north [°C]\"\r\n"
                                                         "\"1.3.2026 10:00:01.000\";21,5;\r\n"
                                                         "\"1.3.2026 10:00:02.500\";;-12,5\r\n"
                                                         "\"1.3.2026 10:00:03.000\";;\r\n"
                                                         "\"1.3.2026 10:00:04.000\";22,0;3,0\r\n");
    }

    // The rows of the chosen channels within the range; a gap leaves its cell empty.
    void csvExport()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, csv);
        TTrendStore store;
        store.Append(1, At(0), 20.0f); // before the range
        store.Append(1, At(1), 21.5f);
        store.Append(1, At(4), 22.0f);
        store.Append(5, At(2, 500), -12.5f);
        store.Append(5, At(3), TTrendStore::Gap);
        store.Append(5, At(4), 3.0f);
        store.Append(9, At(2), 50.0f); // not chosen
        store.Append(1, At(9), 23.0f); // after the range
        const QVector<TTrendColumn> columns {{1, QStringLiteral("Ch 0")}, {5, QStringLiteral("Hall, north")}};
        QCOMPARE(TrendCsv(store, columns, At(1), At(4), locale), csv);
    }

    // Blocks as the poll cycle reads them, one token each: "start@second", "x" after it for
    // a block whose reply failed (it never arrives), "E" for a block whose channels are in
    // error, and "C" for a new connection to the same gateway. A channel's temperature is
    // its number plus a tenth of the second its block came.
    void csvRowPerPollCycle_data()
    {
        QTest::addColumn<QString>("reads");
        QTest::addColumn<QString>("rows");
        QTest::newRow("whole cycles, then one with a failing block")
            << "1000@0 1100@1 1200@2 0@3 100@4 200@5 300@6 1000@7 1100@8 1200@9 0@10 100@11x 200@12 300@13"
            << "\"1.3.2026 10:00:03.000\",1.3,15.4,25.5,40.6\r\n"
               "\"1.3.2026 10:00:10.000\",2.0,,26.2,41.3\r\n";
        QTest::newRow("the first channel block fails") << "0@0 100@1 200@2 300@3 1000@4 0@5x 100@6 200@7 300@8"
                                                       << "\"1.3.2026 10:00:00.000\",1.0,15.1,25.2,40.3\r\n"
                                                          "\"1.3.2026 10:00:06.000\",,15.6,25.7,40.8\r\n";
        QTest::newRow("channels in error") << "0@0 100@1E 200@2 300@3E"
                                           << "\"1.3.2026 10:00:00.000\",1.0,,25.2,\r\n";
        QTest::newRow("a block read out of turn begins the next cycle")
            << "0@0 100@1 200@2 100@3 200@4 300@5 1000@6 0@7"
            << "\"1.3.2026 10:00:00.000\",1.0,15.1,25.2,\r\n"
               "\"1.3.2026 10:00:03.000\",,15.3,25.4,40.5\r\n"
               "\"1.3.2026 10:00:07.000\",1.7,,,\r\n";
        QTest::newRow("a reconnection begins the next cycle") << "0@0 100@1 C 200@5 300@6"
                                                              << "\"1.3.2026 10:00:00.000\",1.0,15.1,,\r\n"
                                                                 "\"1.3.2026 10:00:05.000\",,,25.5,40.6\r\n";
    }
    void csvRowPerPollCycle()
    {
        QFETCH(QString, reads);
        QFETCH(QString, rows);
        TTrendStore store;
        store.BeginConnection(QStringLiteral("ttyUSB0"), 1);
        for (const QString& token : reads.split(QLatin1Char(' '))) {
            if (token == QLatin1String("C")) {
                QVERIFY(!store.BeginConnection(QStringLiteral("ttyUSB0"), 1));
                continue;
            }
            if (token.endsWith(QLatin1Char('x')))
                continue;
            const uint16_t start = static_cast<uint16_t>(token.section(QLatin1Char('@'), 0, 0).toInt());
            QString when = token.section(QLatin1Char('@'), 1);
            const bool error = when.endsWith(QLatin1Char('E'));
            if (error)
                when.chop(1);
            const int second = when.toInt();
            std::vector<TChannelRecord> records;
            if (start < 1000)
                for (int n = start / 10 + 1; n <= start / 10 + 10; ++n)
                    records.push_back(Record(static_cast<uint8_t>(n), 0x28FF, static_cast<uint16_t>(n * 10 + second),
                        static_cast<uint8_t>(error ? 5 : 0)));
            store.AppendBlock(At(second), start, records);
        }
        const QVector<TTrendColumn> columns {{1, QStringLiteral("Ch 0")}, {15, QStringLiteral("Ch 14")},
            {25, QStringLiteral("Ch 24")}, {40, QStringLiteral("Ch 39")}};
        QCOMPARE(TrendCsv(store, columns, At(0), At(60), QLocale::c()),
            QStringLiteral("time,\"Ch 0 [°C]\",\"Ch 14 [°C]\",\"Ch 24 [°C]\",\"Ch 39 [°C]\"\r\n") + rows);
    }
};

QTEST_GUILESS_MAIN(TestTrendStore)
#include "tst_trendstore.moc"
