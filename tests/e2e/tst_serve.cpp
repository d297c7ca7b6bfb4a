// linkora-cli serve as systemd runs it: the built program on a pseudo-terminal bus with
// two simulated gateways, its metrics read over HTTP as Prometheus reads them, checked
// by promtool and scraped by a real Prometheus. Failing channels have no temperature;
// gateways that go silent are down and come back when they answer again.

#include "LocalServices.h"
#include "Scenarios.h"
#include "SimProcess.h"

#include "gateway/DescriptionsFile.h"
#include "gateway/LineRows.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {
// Bounds each start: the wait for the service's "polling " line, and each whole RunProgram run of
// the CLI or mosquitto_passwd.
constexpr int StartDeadlineMs = 20000;
// Bounds each wait on a polling outcome: answer or silence lines in the log, metrics values, and
// MQTT topics reaching a state.
constexpr int CycleDeadlineMs = 30000;
// Bounds a single HTTP request; when it runs out, HttpGet returns an empty body rather than
// failing.
constexpr int HttpDeadlineMs = 10000;
// Kept apart from CycleDeadlineMs because the query has to wait for a freshly started Prometheus
// to scrape the service and store a sample before it can answer.
constexpr int PrometheusDeadlineMs = 90000;

// Runs a local event loop until the reply finishes or HttpDeadlineMs passes. It returns the body
// only for a finished reply without error, so a timeout, a refused connection and an empty page
// all come back as an empty array.
QByteArray HttpGet(const QUrl& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QTimer::singleShot(HttpDeadlineMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // When the single-shot timer ends the loop first, isFinished() is false and the body stays
    // empty, so callers such as Sample then see no samples at all.
    const QByteArray body
        = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // Stops a request still running when the timer quit the loop, before the reply is scheduled
    // for deletion.
    reply->abort();
    reply->deleteLater();
    return body;
}

// The value of the sample of name whose labels include all of labels.
std::optional<QString> Sample(const QByteArray& metrics, const QString& name, const QStringList& labels)
{
    // Reads the exposition text line by line. Only lines where the name is followed directly by
    // '{' are considered, so HELP and TYPE lines, samples without labels, and metrics whose name
    // merely starts with name are all skipped.
    for (const QString& line : QString::fromUtf8(metrics).split(QLatin1Char('\n'))) {
        if (!line.startsWith(name + QLatin1Char('{')))
            continue;
        // The last '}' on the line ends the label set, so a brace inside a quoted label value does
        // not cut the set short.
        const int close = static_cast<int>(line.lastIndexOf(QLatin1Char('}')));
        // Example: for linkora_up{address="1"} 1, name has 10 characters and close is 22, so this
        // takes 11 characters from index 11, which is address="1".
        const QString set = line.mid(name.size() + 1, close - name.size() - 1);
        bool all = true;
        // Plain substring matching. Each label carries its closing quote, so channel="1" does not
        // match channel="10". An empty labels list matches the first sample of that name.
        for (const QString& l : labels)
            all = all && set.contains(l);
        // Skips the '}' and the single space after it; in the example above this yields "1". The
        // first matching line wins.
        if (all)
            return line.mid(close + 2);
    }
    // No matching sample. The tests use this to show that a value is absent, not zero.
    return std::nullopt;
}

// The closing quote is part of the matcher, so Sample finds an exact address value and not a
// prefix of a longer one.
QString Address(int a)
{
    return QStringLiteral("address=\"%1\"").arg(a);
}

QString Channel(int c)
{
    // Quoted the same way as Address, so channel 1 never matches channel 10 or 20.
    return QStringLiteral("channel=\"%1\"").arg(c);
}

// Polls done every 200 ms. QTest::qWait keeps processing events meanwhile, so the child processes'
// output and HTTP replies keep flowing. done is checked at least once, and false comes back only
// when it still fails after the deadline.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs)
            return false;
        QTest::qWait(200);
    }
    return true;
}
} // namespace

// The service as a child process, its standard error collected as it comes.
class TServeProcess
{
public:
    // Handing the process to EndProgram on destruction means a test that returns early on a failed
    // check does not leave a service behind for the next test.
    ~TServeProcess() { EndProgram(FProcess); }

    bool Start(const QStringList& args)
    {
        // Keeps standard output out of the stream that Err collects, so the log searches see only
        // the service's standard error.
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        if (!StartProgram(FProcess, CliBinary(), QStringList {QStringLiteral("serve")} + args, StartDeadlineMs))
            return false;
        // The service only counts as started once it logs that it is polling; the metrics address
        // is looked for only after that line.
        if (!WaitForErr(QStringLiteral("polling "), StartDeadlineMs))
            return false;
        // The metrics port is read from the log, not taken from the arguments, which pass 0 for
        // it. Url stays empty when no such line was logged, so callers that need metrics check
        // Url.isValid().
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("metrics on (http://\\S+)")).match(Err);
        Url = m.hasMatch() ? QUrl(m.captured(1)) : QUrl();
        return true;
    }

    // Counts occurrences in the whole Err gathered so far, so count is cumulative across calls.
    // After two " answers\n" lines, two silences and a restart, the next wait needs count 4. "
    // answers\n" never matches " does not answer\n".
    bool WaitForErr(const QString& text, int deadlineMs, int count = 1)
    {
        return WaitWhileRunning(
            FProcess, Err, [&] { return Err.count(text) >= count; }, deadlineMs);
    }

    // Stops it as systemd does; its exit code, -1 when it did not end.
    int Terminate()
    {
        // Sends the termination signal on Unix, as a service manager does on stop.
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            return -1;
        // Reads whatever standard error the process left after it ended, so its last messages
        // reach Err as well.
        Err += QString::fromUtf8(FProcess.readAllStandardError());
        // A crash gives -1, the same as not ending in time, so a test expecting 0 fails on either.
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }

    // Empty when Url is invalid or the request fails, which makes every Sample on it nullopt.
    QByteArray Metrics() { return HttpGet(Url); }
    void Kill()
    {
        // An abrupt end with no shutdown of its own, used to test what others see when the service
        // vanishes without a word.
        FProcess.kill();
        FProcess.waitForFinished(10000);
    }

    QString Err;
    QUrl Url;

private:
    QProcess FProcess;
};

// mosquitto_sub on every topic of the service and of the discovery: the last payload of
// each topic, and every availability message in order.
class TSubscriber
{
public:
    ~TSubscriber() { Stop(); }

    bool Start(quint16 port, const QStringList& extra = {})
    {
        // extra goes in front of the host options; the credentials test uses it to log in. -v
        // prints each message as its topic, a space, then the payload.
        FProcess.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")),
            extra
                + QStringList {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(port), QStringLiteral("-v"), QStringLiteral("-t"), QStringLiteral("linkora/#"),
                    QStringLiteral("-t"), QStringLiteral("homeassistant/#")});
        // Only waits for the process to start.
        return FProcess.waitForStarted(10000);
    }

    void Stop()
    {
        // Makes a second Stop, such as the destructor after an explicit Stop, do nothing.
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.kill();
        FProcess.waitForFinished(10000);
    }

    // Takes what arrived until done or the deadline.
    bool WaitFor(const std::function<bool()>& done, int deadlineMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Drains every complete line that is already buffered before done is asked, so a
            // condition that those lines satisfy returns without waiting.
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
                // The topic is everything before the first space. A line with no space becomes a
                // topic with an empty payload, because left(-1) returns the whole line.
                const int space = static_cast<int>(line.indexOf(QLatin1Char(' ')));
                const QString topic = line.left(space);
                const QByteArray payload = space < 0 ? QByteArray() : line.mid(space + 1).toUtf8();
                // Only the latest payload per topic is kept; earlier ones survive only in
                // Availability, and only for availability topics.
                Last[topic] = payload;
                // Availability topics are also logged in arrival order, so a failure can show the
                // whole online/offline sequence.
                if (topic.endsWith(QLatin1String("/availability")))
                    Availability << topic + QLatin1Char(' ') + QString::fromUtf8(payload);
            }
            if (done())
                return true;
            // Gives up at the deadline, or at once if mosquitto_sub has exited, since no more
            // lines can come.
            if (clock.elapsed() > deadlineMs || FProcess.state() != QProcess::Running)
                return false;
            // Waits at most 100 ms, which bounds how late the deadline check can run.
            FProcess.waitForReadyRead(100);
        }
    }

    // A topic never seen gives an empty byte array, which does not parse, so the result is an
    // empty object whose values read as undefined.
    QJsonObject Json(const QString& topic) const { return QJsonDocument::fromJson(Last.value(topic)).object(); }

    QMap<QString, QByteArray> Last;
    QStringList Availability;

private:
    QProcess FProcess;
};

class TestServe : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Path of the faulty scenario that initTestCase writes once; every test's simulator reads it.
    QString FScenario;
    // Path of the descriptions file written in initTestCase and passed to serve.
    QString FDescriptions;

    // The same link path goes to serve as its port. The extra address makes one simulator answer
    // both addresses 1 and 2, which the tests poll.
    QStringList SimArgs(const QString& link) const
    {
        return {QStringLiteral("--pty"), QStringLiteral("--no-drift"), QStringLiteral("--link"), link,
            QStringLiteral("--scenario"), FScenario, QStringLiteral("--also-address"), QStringLiteral("2")};
    }

    QStringList ServeArgs(const QString& link) const
    {
        // --metrics 0 makes Start read the real URL from the log; the 50 ms poll interval keeps
        // cycles short against the deadlines.
        return {QStringLiteral("--port"), link, QStringLiteral("--address"), QStringLiteral("1,2"),
            QStringLiteral("--poll-interval"), QStringLiteral("50"), QStringLiteral("--metrics"), QStringLiteral("0"),
            QStringLiteral("--descriptions"), FDescriptions};
    }

private slots:
    void initTestCase()
    {
        // Everything below is written into this directory; an invalid one would make the files
        // fail later with less clear errors.
        QVERIFY(FDir.isValid());
        QVERIFY2(QFileInfo::exists(CliBinary()), "LINKORA_CLI_BIN must name linkora-cli");
        QVERIFY2(QFileInfo::exists(SimulatorBinary()), "LINKORA_SIM_BIN must name the simulator");
        QFile scenario(FDir.filePath(QStringLiteral("faulty.json")));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        scenario.write(FaultyScenario);
        scenario.close();
        // Taken after close so the path handed to the simulator names a file that is complete on
        // disk.
        FScenario = scenario.fileName();
        // A description with the characters a label must escape.
        TDynamicBackupArray rows {BackupRow(0, QStringLiteral("28FF0A1B2C3D018C"), QStringLiteral("Boiler \"flow\"")),
            BackupRow(20, QStringLiteral("2803119744AB20D0"), QStringLiteral("Cold store\\1"))};
        FDescriptions = FDir.filePath(QStringLiteral("descriptions.txt"));
        // Written with the gateway code's own writer, so the file is in the format the service
        // reads.
        WriteDescriptionsFile(FDescriptions, rows, QDateTime::currentDateTime());
    }

    // Both gateways on the bus are polled in turn; each one's channels are published with
    // its address, descriptions by ROM code, and no temperature for the failing sensor.
    // The gateways go down when the simulator vanishes and come back with it.
    void publishesTwoGatewaysAndFollowsTheirAvailability()
    {
        // Each test uses its own link path, so a simulator left over from another test cannot
        // share it.
        const QString link = FDir.filePath(QStringLiteral("bus"));
        auto sim = std::make_unique<TSimProcess>();
        QVERIFY2(sim->Start(SimArgs(link)), qPrintable(sim->Failure));
        TServeProcess serve;
        QVERIFY2(serve.Start(ServeArgs(link)), qPrintable(serve.Err));
        QVERIFY2(serve.Url.isValid(), qPrintable(serve.Err));
        // Count 2: one answer line per polled address.
        QVERIFY2(serve.WaitForErr(QStringLiteral(" answers\n"), CycleDeadlineMs, 2), qPrintable(serve.Err));
        // Checks that the second address is really reached through the same link, not only
        // counted.
        QVERIFY2(
            serve.Err.contains(QStringLiteral("gateway %1 at address 2 answers").arg(link)), qPrintable(serve.Err));

        const QByteArray m = serve.Metrics();
        for (int a : {1, 2}) {
            // Each address must report the scenario's values on its own, not only as a whole.
            QCOMPARE(Sample(m, QStringLiteral("linkora_up"), {Address(a)}), QStringLiteral("1"));
            QCOMPARE(Sample(m, QStringLiteral("linkora_temperature_celsius"), {Address(a), Channel(0)}),
                QStringLiteral("21.5"));
            // nullopt, not a number: a channel with no reading must have no temperature sample at
            // all.
            QCOMPARE(Sample(m, QStringLiteral("linkora_temperature_celsius"), {Address(a), Channel(20)}), std::nullopt);
            QCOMPARE(Sample(m, QStringLiteral("linkora_temperature_celsius"), {Address(a), Channel(1)}), std::nullopt);
            // The failing channel is still listed, with channel_ok 0, while its temperature is
            // left out.
            QCOMPARE(Sample(m, QStringLiteral("linkora_channel_ok"), {Address(a), Channel(1)}), QStringLiteral("0"));
            QCOMPARE(Sample(m, QStringLiteral("linkora_channel_ok"), {Address(a), Channel(0)}), QStringLiteral("1"));
            QCOMPARE(Sample(m, QStringLiteral("linkora_line_state"), {Address(a), QStringLiteral("line=\"2\"")}),
                QStringLiteral("2"));
            QCOMPARE(Sample(m, QStringLiteral("linkora_line_state"), {Address(a), QStringLiteral("line=\"1\"")}),
                QStringLiteral("0"));
            // A missing sample becomes an empty string and then 0, so an absent counter also fails
            // the check.
            QVERIFY(Sample(m, QStringLiteral("linkora_replies_total"), {Address(a)}).value_or(QString()).toInt() > 0);
        }
        // The exposition format escapes a quote as \" and a backslash as \\. This C++ literal
        // checks Boiler "flow" written as description="Boiler \"flow\"", right after its rom
        // label.
        QVERIFY2(m.contains("rom=\"28FF0A1B2C3D018C\",description=\"Boiler \\\"flow\\\"\""), m.constData());
        // The description Cold store\1 must come out as Cold store\\1 in the exposition text.
        QVERIFY2(m.contains("rom=\"2803119744AB20D0\",description=\"Cold store\\\\1\""), m.constData());

        QVERIFY(sim->Kill());
        // Destroying the simulator removes the device at link, so both addresses go silent
        // together.
        sim.reset();
        // Count 2 again, now for the two silence lines, one per address.
        QVERIFY2(serve.WaitForErr(QStringLiteral(" does not answer\n"), CycleDeadlineMs, 2), qPrintable(serve.Err));
        const QByteArray down = serve.Metrics();
        for (int a : {1, 2}) {
            QCOMPARE(Sample(down, QStringLiteral("linkora_up"), {Address(a)}), QStringLiteral("0"));
            // With only the address as a filter, any temperature sample left for that gateway
            // would match.
            QCOMPARE(Sample(down, QStringLiteral("linkora_temperature_celsius"), {Address(a)}), std::nullopt);
            // The time of the last cycle stays exported while the gateway is down.
            QVERIFY(Sample(down, QStringLiteral("linkora_last_cycle_timestamp_seconds"), {Address(a)}).has_value());
        }

        TSimProcess back;
        // The new simulator takes the same link path, so the running service has to reach the
        // device again by itself.
        QVERIFY2(back.Start(SimArgs(link)), qPrintable(back.Failure));
        // Count 4: the two answers at start plus one per address after the return.
        QVERIFY2(serve.WaitForErr(QStringLiteral(" answers\n"), CycleDeadlineMs, 4), qPrintable(serve.Err));
        // Polled, because the metrics can lag behind the log line that says a gateway answers.
        QVERIFY(WaitUntil(
            [&] {
                const QByteArray again = serve.Metrics();
                return Sample(again, QStringLiteral("linkora_up"), {Address(1)}) == QStringLiteral("1")
                    && Sample(again, QStringLiteral("linkora_up"), {Address(2)}) == QStringLiteral("1");
            },
            CycleDeadlineMs));
        // Exit code 0 after the termination signal means the service shut down on its own.
        QCOMPARE(serve.Terminate(), 0);
    }

    // The options from a configuration file; the command line wins over it. The example
    // the package installs is one serve takes.
    void configurationFile()
    {
        // A link path of its own, so this simulator does not collide with other tests' devices.
        const QString link = FDir.filePath(QStringLiteral("bus-config"));
        TSimProcess sim;
        QVERIFY2(sim.Start(SimArgs(link)), qPrintable(sim.Failure));
        const QString conf = FDir.filePath(QStringLiteral("hall.conf"));
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Keys are the long option names; the first line is a ';' comment that must be ignored.
        f.write(QStringLiteral("; hall A\nport=%1\naddress=1,2\npoll-interval=50\nmetrics=0\n").arg(link).toUtf8());
        f.close();
        {
            TServeProcess serve;
            // Only the file is given, so port, addresses, poll interval and metrics all come from
            // it.
            QVERIFY2(serve.Start({QStringLiteral("--config"), conf}), qPrintable(serve.Err));
            QVERIFY2(serve.Url.isValid(), qPrintable(serve.Err));
            QVERIFY2(serve.WaitForErr(QStringLiteral(" answers\n"), CycleDeadlineMs, 2), qPrintable(serve.Err));
            QCOMPARE(serve.Terminate(), 0);
        }
        {
            TServeProcess serve;
            // The file says 1,2; the command line says 2.
            QVERIFY2(serve.Start({QStringLiteral("--config"), conf, QStringLiteral("--address"), QStringLiteral("2")}),
                qPrintable(serve.Err));
            // The file's list would be logged as "at address 1,2", which does not contain this
            // text, so a match shows the command line won.
            QVERIFY2(serve.Err.contains(QLatin1String("at address 2\n")), qPrintable(serve.Err));
            QCOMPARE(serve.Terminate(), 0);
        }
        // Resolved relative to the test's source directory; the result is empty when the file is
        // not found.
        const QString example = QFINDTESTDATA("../../packaging/linux/linkora-serve.conf");
        QVERIFY(!example.isEmpty());
        {
            TServeProcess serve;
            // The example file is combined with a port and metrics setting on the command line, so
            // it is checked as a file that serve loads without error.
            QVERIFY2(serve.Start({QStringLiteral("--config"), example, QStringLiteral("--port"), link,
                         QStringLiteral("--metrics"), QStringLiteral("0")}),
                qPrintable(serve.Err));
            QVERIFY2(serve.WaitForErr(QStringLiteral(" answers\n"), CycleDeadlineMs, 2), qPrintable(serve.Err));
            QCOMPARE(serve.Terminate(), 0);
        }
        // A misspelt option on the command line must end the program with code 2 and not be
        // ignored.
        const TProgramRun typo = RunProgram(CliBinary(),
            {QStringLiteral("serve"), QStringLiteral("--config"), conf, QStringLiteral("--adress"),
                QStringLiteral("3")},
            StartDeadlineMs);
        QCOMPARE(typo.Code, 2);
        // The same misspelling, appended to the file that otherwise works, must be refused with
        // code 2 too.
        f.open(QIODevice::Append);
        f.write("adress=3\n");
        f.close();
        const TProgramRun unknown
            = RunProgram(CliBinary(), {QStringLiteral("serve"), QStringLiteral("--config"), conf}, StartDeadlineMs);
        QCOMPARE(unknown.Code, 2);
        // The message must name the offending key so the user can find it in the file.
        QVERIFY2(unknown.Err.contains(QLatin1String("unknown key 'adress'")), qPrintable(unknown.Err));
    }

    // promtool, Prometheus's own checker, accepts the text.
    void promtoolAcceptsTheMetrics()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        // Skipped, not failed, where the checker is not installed.
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus)");
        const QString link = FDir.filePath(QStringLiteral("bus-promtool"));
        TSimProcess sim;
        QVERIFY2(sim.Start(SimArgs(link)), qPrintable(sim.Failure));
        TServeProcess serve;
        QVERIFY2(serve.Start(ServeArgs(link)), qPrintable(serve.Err));
        QVERIFY2(serve.WaitForErr(QStringLiteral(" answers\n"), CycleDeadlineMs, 2), qPrintable(serve.Err));
        // Taken after both addresses have answered, so the text holds gateway samples and not just
        // the service's own metrics.
        const QByteArray m = serve.Metrics();
        QVERIFY(!m.isEmpty());

        QProcess check;
        // Fed the metrics on standard input; closing the write channel ends that input.
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted(10000));
        check.write(m);
        check.closeWriteChannel();
        const bool ended = check.waitForFinished(30000);
        // Killed before the check fails, so a hung checker does not outlive the test.
        if (!ended)
            check.kill();
        QVERIFY(ended);
        const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
        QVERIFY2(check.exitCode() == 0, said.constData());
        // Any output, not only a nonzero exit code, fails the test.
        QVERIFY2(said.trimmed().isEmpty(), said.constData());
    }

    // A real Prometheus scraping the service answers a query with the simulator's temperature.
    void prometheusScrapesTheTemperature()
    {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (prometheus.isEmpty())
            QSKIP("prometheus is not installed (Debian package prometheus)");
        const QString link = FDir.filePath(QStringLiteral("bus-prometheus"));
        TSimProcess sim;
        QVERIFY2(sim.Start(SimArgs(link)), qPrintable(sim.Failure));
        TServeProcess serve;
        QVERIFY2(serve.Start(ServeArgs(link)), qPrintable(serve.Err));

        // Prometheus's configuration and storage live in a throwaway directory.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QFile config(home.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // A one-second scrape keeps the wait short. The target port comes from the URL that the
        // service logged.
        config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                    "scrape_configs:\n  - job_name: linkora\n    static_configs:\n"
                                    "      - targets: ['127.0.0.1:%1']\n")
                         .arg(serve.Url.port())
                         .toUtf8());
        config.close();
        // A result of 0 means no free port was found.
        const quint16 webPort = FreeTcpPort();
        QVERIFY(webPort != 0);
        QProcess server;
        // Merged, so readAll gives Prometheus's whole log for the failure message.
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(prometheus,
            {QStringLiteral("--config.file=%1").arg(config.fileName()),
                QStringLiteral("--storage.tsdb.path=%1").arg(home.filePath(QStringLiteral("data"))),
                QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort)});
        QVERIFY(server.waitForStarted(10000));

        QUrl query(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(webPort));
        QUrlQuery q;
        q.addQueryItem(
            QStringLiteral("query"), QStringLiteral("linkora_temperature_celsius{address=\"2\",channel=\"0\"}"));
        query.setQuery(q);
        QString value;
        // Each try runs an instant query. A try succeeds only when a series has come back carrying
        // the expected description label, which also shows that the escaped quotes parsed back to
        // the original text.
        const bool found = WaitUntil(
            [&] {
                const QJsonArray result = QJsonDocument::fromJson(HttpGet(query))
                                              .object()
                                              .value(QStringLiteral("data"))
                                              .toObject()
                                              .value(QStringLiteral("result"))
                                              .toArray();
                if (result.isEmpty())
                    return false;
                const QJsonObject first = result.first().toObject();
                // An instant query's value is a pair of timestamp and value text, so the value is
                // its second element.
                value = first.value(QStringLiteral("value")).toArray().at(1).toString();
                return first.value(QStringLiteral("metric")).toObject().value(QStringLiteral("description")).toString()
                    == QLatin1String("Boiler \"flow\"");
            },
            PrometheusDeadlineMs);
        // Prometheus is stopped before the checks, so it ends even when they fail. Its remaining
        // log is still readable afterwards.
        EndProgram(server, 20000);
        // Only the last 4000 characters of the log are shown.
        QVERIFY2(found, server.readAll().right(4000).constData());
        QCOMPARE(value, QStringLiteral("21.5"));
    }

    // MQTT: discovery configs by ROM code and the states in the reading JSON, null
    // values for the failing sensor; availability offline when the simulator vanishes and
    // online when it is back; a restarted broker gets the retained states again; the last
    // will says offline when the service dies.
    void mqttPublishesStatesAvailabilityAndDiscovery()
    {
        // Skipped unless both the broker and the subscriber client are installed.
        if (QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")).isEmpty())
            QSKIP("mosquitto or mosquitto_sub is not installed (Debian packages mosquitto, mosquitto-clients)");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Held by pointer so the broker can be destroyed and started again on the same port later
        // in the test.
        auto broker = std::make_unique<TMosquittoBroker>();
        const quint16 brokerPort = FreeTcpPort();
        QVERIFY2(broker->Start(home.path(), brokerPort), "the broker did not start");

        const QString link = FDir.filePath(QStringLiteral("bus-mqtt"));
        auto sim = std::make_unique<TSimProcess>();
        QVERIFY2(sim->Start(SimArgs(link)), qPrintable(sim->Failure));
        auto serve = std::make_unique<TServeProcess>();
        // No metrics are asked for here. The bus name "hall a" appears in topics as hall_a, as the
        // templates below expect.
        QVERIFY2(
            serve->Start(QStringList {QStringLiteral("--port"), link, QStringLiteral("--address"),
                QStringLiteral("1,2"), QStringLiteral("--poll-interval"), QStringLiteral("50"),
                QStringLiteral("--descriptions"), FDescriptions, QStringLiteral("--mqtt"),
                QStringLiteral("127.0.0.1:%1").arg(brokerPort), QStringLiteral("--bus"), QStringLiteral("hall a")}),
            qPrintable(serve->Err));

        // The %1 in these topic templates is filled with the gateway address.
        const QString state0 = QStringLiteral("linkora/hall_a-%1/channel/0/state");
        const QString state1 = QStringLiteral("linkora/hall_a-%1/channel/1/state");
        const QString online = QStringLiteral("linkora/hall_a-%1/availability");
        // Discovery topics are keyed by ROM code, not by address or channel.
        const QString config = QStringLiteral("homeassistant/sensor/linkora_28FF0A1B2C3D018C/config");
        TSubscriber sub;
        QVERIFY(sub.Start(brokerPort));
        // Ready once both gateways are online, each has a channel 0 state, address 2 has a channel
        // 1 state, and the discovery config has arrived.
        auto published = [&] {
            return sub.Last.value(online.arg(1)) == "online" && sub.Last.value(online.arg(2)) == "online"
                && sub.Last.contains(state0.arg(1)) && sub.Last.contains(state0.arg(2))
                && sub.Last.contains(state1.arg(2)) && sub.Last.contains(config);
        };
        QVERIFY2(
            sub.WaitFor(published, CycleDeadlineMs), qPrintable(serve->Err + sub.Last.keys().join(QLatin1Char('\n'))));
        for (int a : {1, 2}) {
            const QJsonObject ok = sub.Json(state0.arg(a));
            QCOMPARE(ok.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
            QCOMPARE(
                ok.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).toDouble(), 21.5);
            const QJsonObject failing = sub.Json(state1.arg(a));
            QCOMPARE(failing.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
            // isNull is true for a JSON null and false for a missing key, so the failing sensor
            // must carry an explicit null.
            QVERIFY(failing.value(QStringLiteral("values")).toObject().value(QStringLiteral("temperature_c")).isNull());
        }
        const QJsonObject c = sub.Json(config);
        QCOMPARE(
            c.value(QStringLiteral("unique_id")).toString(), QStringLiteral("linkora_28FF0A1B2C3D018C_temperature"));
        QCOMPARE(c.value(QStringLiteral("name")).toString(), QStringLiteral("Boiler \"flow\""));
        QCOMPARE(c.value(QStringLiteral("device_class")).toString(), QStringLiteral("temperature"));
        QCOMPARE(c.value(QStringLiteral("state_class")).toString(), QStringLiteral("measurement"));
        QCOMPARE(c.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("°C"));
        QVERIFY(c.value(QStringLiteral("state_topic")).toString().endsWith(QLatin1String("/channel/0/state")));
        QVERIFY(c.value(QStringLiteral("availability_topic")).toString().endsWith(QLatin1String("/availability")));
        // Any version text passes; this checks only that the device information is filled in.
        QVERIFY(!c.value(QStringLiteral("device")).toObject().value(QStringLiteral("sw_version")).toString().isEmpty());
        // A channel without a temperature sensor has no discovery config; a free one no state.
        QVERIFY(!sub.Last.contains(QStringLiteral("linkora/hall_a-1/channel/5/state")));

        // The gateways vanish and come back.
        QVERIFY(sim->Kill());
        sim.reset();
        QVERIFY2(sub.WaitFor(
                     [&] {
                         return sub.Last.value(online.arg(1)) == "offline"
                             && sub.Last.value(online.arg(2)) == "offline";
                     },
                     CycleDeadlineMs),
            qPrintable(serve->Err));
        // The new simulator takes the same link path, and both gateways must come back online.
        sim = std::make_unique<TSimProcess>();
        QVERIFY2(sim->Start(SimArgs(link)), qPrintable(sim->Failure));
        QVERIFY2(
            sub.WaitFor(
                [&] { return sub.Last.value(online.arg(1)) == "online" && sub.Last.value(online.arg(2)) == "online"; },
                CycleDeadlineMs),
            qPrintable(serve->Err));

        // The broker restarts without its store; a new subscriber gets the retained states.
        sub.Stop();
        broker.reset();
        broker = std::make_unique<TMosquittoBroker>();
        // Same port, so the running service has to reconnect to it on its own.
        QVERIFY2(broker->Start(home.path(), brokerPort), "the broker did not start again");
        TSubscriber later;
        QVERIFY(later.Start(brokerPort));
        // A subscriber that connects only after the restart can receive these only as retained
        // messages that the service published again.
        auto retained = [&] {
            return later.Last.contains(state0.arg(1)) && later.Last.contains(state1.arg(2))
                && later.Last.value(online.arg(2)) == "online" && later.Last.contains(config);
        };
        QVERIFY2(later.WaitFor(retained, CycleDeadlineMs), qPrintable(serve->Err));

        // The service dies without a word: the broker says offline for it.
        serve->Kill();
        // The offline payloads can then only come from the will registered with the broker. This
        // wait gets 60 s more than the others, and a failure prints the availability history in
        // order.
        QVERIFY2(later.WaitFor(
                     [&] {
                         return later.Last.value(online.arg(1)) == "offline"
                             && later.Last.value(online.arg(2)) == "offline";
                     },
                     CycleDeadlineMs + 60000),
            qPrintable(later.Availability.join(QLatin1Char('\n'))));
    }

    // A broker that wants a password: the service logs in with the credentials file's,
    // whose password holds characters an INI file would take apart.
    void mqttLogsInWithTheCredentialsFile()
    {
        const QString passwd = QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"));
        if (passwd.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")).isEmpty())
            QSKIP("mosquitto, mosquitto_passwd or mosquitto_sub is not installed (Debian packages mosquitto, "
                  "mosquitto-clients)");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString password = QStringLiteral("s;e#c,r\"et");
        const QString passwords = home.filePath(QStringLiteral("passwords"));
        // -c creates the password file and -b takes the password from the command line.
        QCOMPARE(RunProgram(passwd,
                     {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QStringLiteral("serve"), password},
                     StartDeadlineMs)
                     .Code,
            0);
        QFile credentials(home.filePath(QStringLiteral("credentials")));
        QVERIFY(credentials.open(QIODevice::WriteOnly));
        // The password is written raw into a key=value file, so the service has to read its
        // special characters literally.
        credentials.write(QStringLiteral("username=serve\npassword=%1\n").arg(password).toUtf8());
        credentials.close();
        TMosquittoBroker broker;
        const quint16 brokerPort = FreeTcpPort();
        // As root the broker would read the password file as its own user, who may not enter the test's folder.
        const QString user = ::geteuid() == 0 ? QStringLiteral("user root\n") : QString();
        // Anonymous clients are refused, so any message from the service proves it logged in.
        QVERIFY2(broker.Start(home.path(), brokerPort,
                     QStringLiteral("allow_anonymous false\npassword_file %1\n%2").arg(passwords, user)),
            "the broker did not start");

        const QString link = FDir.filePath(QStringLiteral("bus-credentials"));
        TSimProcess sim;
        QVERIFY2(sim.Start(SimArgs(link)), qPrintable(sim.Failure));
        TServeProcess serve;
        // No addresses are given, so only the gateway at address 1 is waited for.
        QVERIFY2(serve.Start(QStringList {QStringLiteral("--port"), link, QStringLiteral("--poll-interval"),
                     QStringLiteral("50"), QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(brokerPort),
                     QStringLiteral("--mqtt-credentials"), credentials.fileName(), QStringLiteral("--bus"),
                     QStringLiteral("locked")}),
            qPrintable(serve.Err));
        TSubscriber sub;
        // The subscriber also needs the credentials, since the broker refuses anonymous clients.
        QVERIFY(sub.Start(brokerPort, {QStringLiteral("-u"), QStringLiteral("serve"), QStringLiteral("-P"), password}));
        QVERIFY2(
            sub.WaitFor([&] { return sub.Last.value(QStringLiteral("linkora/locked-1/availability")) == "online"; },
                CycleDeadlineMs),
            qPrintable(serve.Err));
        // The password must never appear in the service's log.
        QVERIFY(!serve.Err.contains(password));
        QCOMPARE(serve.Terminate(), 0);

        // A wrong password is told once, and the service polls on.
        QFile wrong(home.filePath(QStringLiteral("wrong")));
        QVERIFY(wrong.open(QIODevice::WriteOnly));
        wrong.write("username=serve\npassword=guess\n");
        wrong.close();
        TServeProcess refused;
        // Only address 2 is polled, so the answer line below comes from that gateway.
        QVERIFY2(refused.Start(QStringList {QStringLiteral("--port"), link, QStringLiteral("--address"),
                     QStringLiteral("2"), QStringLiteral("--poll-interval"), QStringLiteral("50"),
                     QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(brokerPort),
                     QStringLiteral("--mqtt-credentials"), wrong.fileName()}),
            qPrintable(refused.Err));
        // The refusal must show in the log, and polling must still reach an answer.
        QVERIFY2(refused.WaitForErr(QStringLiteral("not authorised"), CycleDeadlineMs), qPrintable(refused.Err));
        QVERIFY2(refused.WaitForErr(QStringLiteral(" answers\n"), CycleDeadlineMs), qPrintable(refused.Err));
        // Exactly once by the time of this check, however many cycles have run.
        QCOMPARE(refused.Err.count(QStringLiteral("not authorised")), 1);
    }
};

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
