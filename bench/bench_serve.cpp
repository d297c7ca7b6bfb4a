// linkora-cli serve as a service runs: one bus of 1, 4 and 16 simulated gateways with wire
// time on at 115200 Bd, publishing to a mosquitto broker of the benchmark's own and
// serving its metrics. It prints, for each bus:
//   - processor time of the serve process per published cycle (all its threads, from
//     /proc/PID/task/*/schedstat) and per second, and its VmRSS and VmHWM;
//   - the time from a reply on the wire to its MQTT state message (median, p99).
// With --soak MINUTES one bus (16 gateways unless --gateways says otherwise) runs that long;
// every minute a line gives resident memory and processor time per cycle, and the broker
// is killed and restarted every few minutes, so that a leak or a cost that grows shows as
// a column that does not stay flat.
//
// The reply-to-publish time: the gateways are simulated on a pseudo-terminal served from a
// thread of this process, which stamps the moment each reply's last byte is written, by
// the slave address it answered for. serve publishes a gateway's states when its turn's
// last read (the seventh block) has been answered; the next request, to that gateway or
// the next, follows only after the poll pace, so the last reply stamped for that address
// when a state message arrives is the one that completed the cycle. A subscriber in this
// process (libmosquitto, its own network thread) stamps each state message as it arrives,
// on the same monotonic clock. "first" is the first state of a cycle (the latency of the
// service proper); "all" counts every state of the cycle, each one later than the one
// before by the time the service and the broker take to pass the burst on. Retained
// messages sent by the broker on (re)subscription are left out, and so are the windows of
// the soak with a broker restart, where states wait for the connection by design.
//
// usage: bench_serve [--window SECONDS] [--pace MS] [--soak MINUTES [--gateways N]
//                     [--restart-every MINUTES]]
// Without mosquitto (Debian package mosquitto) it says so and ends with success.

#include "BenchSupport.h"
#include "LocalServices.h"
#include "SimProcess.h"
#include "SimThread.h"
#include "sim/GatewaySimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <mosquitto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int StartDeadlineMs = 20000;
constexpr int BrokerDownMs = 5000;
const QString Bus = QStringLiteral("bench");

// Nearest rank; 0 for none.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::max(1.0, std::ceil(p / 100.0 * static_cast<double>(v.size()))));
    return v[std::min(rank, v.size()) - 1];
}

// ---- the gateways, in a thread of their own ---------------------------------------------

// The bus of gateways: the simulator answering as gateways 1 to gateways, and when each
// one's latest reply went out.
class TBusSimThread : public TSimThread
{
public:
    explicit TBusSimThread(int gateways)
        : TSimThread([this, gateways](TGatewaySimulator& sim) { Setup(sim, gateways); })
    {
        for (auto& t : LastReplyNs)
            t.store(0);
    }

    // When the last byte of the latest reply for each slave address was written, 0 for none.
    std::array<std::atomic<qint64>, 248> LastReplyNs;
    std::atomic<long> ReplyCount {0};

private:
    // In the simulator's thread.
    void Setup(TGatewaySimulator& sim, int gateways)
    {
        for (int a = 2; a <= gateways; ++a)
            sim.AddNeighbour(static_cast<uint8_t>(a), DefaultScenario());
        // The replies leave in the order their requests came, so a queue tells whose
        // reply has just gone out.
        sim.OnExchange = [this](const QByteArray& request, const QByteArray& reply, TFault) {
            if (!reply.isEmpty() && !request.isEmpty())
                FPending.push_back(static_cast<uint8_t>(request[0]));
        };
        sim.OnReplySent = [this] {
            if (FPending.empty())
                return;
            const uint8_t a = FPending.front();
            FPending.pop_front();
            ReplyCount.fetch_add(1);
            if (a < LastReplyNs.size())
                LastReplyNs[a].store(NowNs());
        };
    }

    std::deque<uint8_t> FPending;
};

// ---- the broker and a subscriber ------------------------------------------------------

// Every state message of the bus, stamped as it arrives, set against the last reply of
// the gateway it is about.
class TSubscriber
{
public:
    ~TSubscriber()
    {
        if (FClient) {
            mosquitto_disconnect(FClient);
            mosquitto_loop_stop(FClient, true);
            mosquitto_destroy(FClient);
        }
    }

    bool Start(quint16 port)
    {
        FClient = mosquitto_new(nullptr, true, this);
        if (!FClient)
            return false;
        mosquitto_connect_callback_set(FClient, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "linkora/#", 0);
        });
        mosquitto_message_callback_set(FClient, [](mosquitto*, void* self, const mosquitto_message* msg) {
            static_cast<TSubscriber*>(self)->Arrived(msg);
        });
        mosquitto_reconnect_delay_set(FClient, 1, 2, false);
        return mosquitto_connect_async(FClient, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS
            && mosquitto_loop_start(FClient) == MOSQ_ERR_SUCCESS;
    }

    // The gateways whose replies the states are set against; null while there are none.
    void Use(TBusSimThread* sim)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FSim = sim;
        FUsed.fill(0);
    }

    // Starts a new window of latencies; the counts go on.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FFirst.clear();
        FAll.clear();
    }
    void Take(std::vector<double>& first, std::vector<double>& all)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        first = FFirst;
        all = FAll;
    }
    long States() const { return FStates.load(); }

private:
    void Arrived(const mosquitto_message* msg)
    {
        const qint64 now = NowNs();
        if (msg->retain || !msg->topic)
            return;
        // linkora/bench-<address>/channel/<n>/state
        const QString topic = QString::fromUtf8(msg->topic);
        if (!topic.endsWith(QLatin1String("/state")))
            return;
        FStates.fetch_add(1);
        const QString prefix = QStringLiteral("linkora/%1-").arg(Bus);
        if (!topic.startsWith(prefix))
            return;
        const int slash = static_cast<int>(topic.indexOf(QLatin1Char('/'), prefix.size()));
        const int address = topic.mid(prefix.size(), slash - prefix.size()).toInt();
        std::lock_guard<std::mutex> lock(FMutex);
        TBusSimThread* sim = FSim;
        if (!sim || address < 1 || address >= static_cast<int>(sim->LastReplyNs.size()))
            return;
        const qint64 reply = sim->LastReplyNs[static_cast<size_t>(address)].load();
        if (reply <= 0)
            return;
        const double ms = static_cast<double>(now - reply) / 1e6;
        FAll.push_back(ms);
        if (FUsed[static_cast<size_t>(address)] != reply) {
            FUsed[static_cast<size_t>(address)] = reply;
            FFirst.push_back(ms);
        }
    }

    TBusSimThread* FSim = nullptr;
    mosquitto* FClient = nullptr;
    std::mutex FMutex;
    std::vector<double> FFirst;
    std::vector<double> FAll;
    std::array<qint64, 248> FUsed {};
    std::atomic<long> FStates {0};
};

// ---- the service and what it costs ----------------------------------------------------------

class TServe
{
public:
    ~TServe() { EndProgram(FProcess); }

    bool Start(const QString& folder, const QStringList& args)
    {
        FLog = folder + QStringLiteral("/serve.log");
        QFile::remove(FLog);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.setStandardErrorFile(FLog);
        FProcess.start(CliBinary(), QStringList {QStringLiteral("serve")} + args);
        if (!FProcess.waitForStarted(StartDeadlineMs))
            return false;
        const QRegularExpression metrics(QStringLiteral("metrics on http://([^\\s/]+):(\\d+)"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < StartDeadlineMs && Running()) {
            const QRegularExpressionMatch m = metrics.match(Log());
            if (m.hasMatch()) {
                FHost = m.captured(1);
                FMetricsPort = m.captured(2).toUShort();
                return true;
            }
            SleepMs(100);
        }
        return false;
    }

    bool Running() { return FProcess.state() == QProcess::Running; }
    qint64 Pid() const { return FProcess.processId(); }
    QString Log() const
    {
        QFile f(FLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // linkora_cycles_total per gateway, from the metrics; empty when they cannot be read.
    std::vector<long> Cycles()
    {
        QTcpSocket s;
        s.connectToHost(FHost, FMetricsPort);
        if (!s.waitForConnected(5000))
            return {};
        s.write("GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        // The server may keep the connection open: the body ends at its Content-Length.
        QByteArray body;
        QElapsedTimer clock;
        clock.start();
        while (!Complete(body) && s.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000) {
            s.waitForReadyRead(100);
            body += s.readAll();
        }
        body += s.readAll();
        std::vector<long> cycles;
        for (const QByteArray& line : body.split('\n'))
            if (line.startsWith("linkora_cycles_total{"))
                cycles.push_back(line.mid(line.lastIndexOf('}') + 1).trimmed().toLong());
        return cycles;
    }

private:
    static bool Complete(const QByteArray& response)
    {
        const int end = static_cast<int>(response.indexOf("\r\n\r\n"));
        if (end < 0)
            return false;
        const QRegularExpressionMatch m = QRegularExpression(
            QStringLiteral("\\r\\ncontent-length:\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                                              .match(QString::fromLatin1(response.left(end)));
        return m.hasMatch() && response.size() - end - 4 >= m.captured(1).toLongLong();
    }

    QProcess FProcess;
    QString FLog;
    QString FHost;
    quint16 FMetricsPort = 0;
};

long Sum(const std::vector<long>& v)
{
    long s = 0;
    for (long x : v)
        s += x;
    return s;
}

struct TOptions
{
    int WindowS = 15;
    int PaceMs = 0;
    int SoakMinutes = 0;
    int SoakGateways = 16;
    int RestartEvery = 5;
};

// One bus: the gateways on a pty, serve on it; returns once every gateway has read a full
// cycle (so that the discovery configs of the first cycle are behind), or false.
struct TBusRun
{
    explicit TBusRun(TSubscriber& sub)
        : Sub(sub)
    {
    }
    // The subscriber lets go of the gateways' stamps before they go.
    ~TBusRun()
    {
        Serve.reset();
        Sub.Use(nullptr);
        Sim.reset();
    }
    TSubscriber& Sub;
    std::unique_ptr<TBusSimThread> Sim;
    std::unique_ptr<TServe> Serve;
};

bool StartBus(TBusRun& run, const QString& folder, int gateways, int paceMs, quint16 brokerPort)
{
    run.Sim = std::make_unique<TBusSimThread>(gateways);
    if (!run.Sim->Begin()) {
        std::fprintf(stderr, "bench_serve: the simulator cannot open a pty: %s\n", qPrintable(run.Sim->Error()));
        return false;
    }
    run.Sub.Use(run.Sim.get());
    QStringList addresses;
    for (int a = 1; a <= gateways; ++a)
        addresses << QString::number(a);
    QStringList args {QStringLiteral("--port"), run.Sim->Path(), QStringLiteral("--baud"), QStringLiteral("115200"),
        QStringLiteral("--address"), addresses.join(QLatin1Char(',')), QStringLiteral("--metrics"), QStringLiteral("0"),
        QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(brokerPort), QStringLiteral("--bus"), Bus};
    if (paceMs > 0)
        args << QStringLiteral("--poll-interval") << QString::number(paceMs);
    run.Serve = std::make_unique<TServe>();
    if (!run.Serve->Start(folder, args)) {
        std::fprintf(stderr, "bench_serve: serve did not start:\n%s\n", qPrintable(run.Serve->Log()));
        return false;
    }
    // Each gateway's cycle comes round every 7 x pace x gateways: 34 s for 16 at 300 ms.
    const int deadlineMs = 7 * std::max(paceMs, 300) * gateways * 3 + StartDeadlineMs;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < deadlineMs && run.Serve->Running()) {
        const std::vector<long> c = run.Serve->Cycles();
        if (static_cast<int>(c.size()) == gateways && *std::min_element(c.begin(), c.end()) > 0)
            return true;
        SleepMs(250);
    }
    std::fprintf(stderr, "bench_serve: not every gateway read a cycle:\n%s\n", qPrintable(run.Serve->Log()));
    return false;
}

QString Latency(const std::vector<double>& v)
{
    return QStringLiteral("%1 / %2 (n %3)")
        .arg(Percentile(v, 50), 0, 'f', 2)
        .arg(Percentile(v, 99), 0, 'f', 2)
        .arg(v.size());
}

bool Measure(TSubscriber& sub, const QString& folder, int gateways, int paceMs, int windowS, quint16 brokerPort)
{
    TBusRun run(sub);
    if (!StartBus(run, folder, gateways, paceMs, brokerPort))
        return false;
    TServe& serve = *run.Serve;
    const long cycles0 = Sum(serve.Cycles());
    const double cpu0 = ProcessCpuMs(serve.Pid());
    const long states0 = sub.States();
    const long replies0 = run.Sim->ReplyCount.load();
    sub.Reset();
    SleepMs(windowS * 1000);
    const long replies = run.Sim->ReplyCount.load() - replies0;
    const long cycles1 = Sum(serve.Cycles());
    const double cpu1 = ProcessCpuMs(serve.Pid());
    const long states1 = sub.States();
    const long rss = StatusKb(serve.Pid(), "VmRSS");
    const long hwm = StatusKb(serve.Pid(), "VmHWM");
    std::vector<double> first;
    std::vector<double> all;
    sub.Take(first, all);
    const long cycles = cycles1 - cycles0;
    if (cycles <= 0 || !serve.Running()) {
        std::fprintf(stderr, "bench_serve: no cycles in the window:\n%s\n", qPrintable(serve.Log()));
        return false;
    }
    const QString pace = paceMs > 0 ? QString::number(paceMs) : QStringLiteral("auto");
    std::printf("%8d %5s %7ld %6.1f %12.2f %9.2f %8ld %8ld %7.1f   %-30s %s\n", gateways, qPrintable(pace), cycles,
        static_cast<double>(replies) / static_cast<double>(cycles), (cpu1 - cpu0) / static_cast<double>(cycles),
        (cpu1 - cpu0) / windowS, rss, hwm, static_cast<double>(states1 - states0) / static_cast<double>(cycles),
        qPrintable(Latency(first)), qPrintable(Latency(all)));
    std::fflush(stdout);
    return true;
}

bool Soak(TSubscriber& sub, const QString& folder, const TOptions& o, TMosquittoBroker& broker, quint16 brokerPort)
{
    TBusRun run(sub);
    if (!StartBus(run, folder, o.SoakGateways, o.PaceMs, brokerPort))
        return false;
    TServe& serve = *run.Serve;
    std::printf("\nsoak: %d gateways, %d min, broker killed and restarted (%d s down) every %d min\n", o.SoakGateways,
        o.SoakMinutes, BrokerDownMs / 1000, o.RestartEvery);
    std::printf("%6s %8s %8s %7s %13s %7s %8s  %s\n", "minute", "VmRSS kB", "VmHWM kB", "cycles", "cpu/cycle ms",
        "states", "broker", "reply->state first med / p99 ms");
    std::fflush(stdout);
    long rssFirst = -1;
    long rssLast = -1;
    int restarts = 0;
    for (int minute = 1; minute <= o.SoakMinutes; ++minute) {
        const long cycles0 = Sum(serve.Cycles());
        const double cpu0 = ProcessCpuMs(serve.Pid());
        const long states0 = sub.States();
        sub.Reset();
        QElapsedTimer clock;
        clock.start();
        const bool restart = o.RestartEvery > 0 && minute % o.RestartEvery == 0;
        if (restart) {
            broker.Stop();
            SleepMs(BrokerDownMs);
            if (!broker.Start(folder, brokerPort)) {
                std::fprintf(stderr, "bench_serve: the broker did not start again\n");
                return false;
            }
            ++restarts;
        }
        SleepMs(static_cast<int>(std::max<qint64>(0, 60000 - clock.elapsed())));
        if (!serve.Running()) {
            std::fprintf(stderr, "bench_serve: serve ended:\n%s\n", qPrintable(serve.Log()));
            return false;
        }
        const long cycles = Sum(serve.Cycles()) - cycles0;
        const double cpu = ProcessCpuMs(serve.Pid()) - cpu0;
        const long rss = StatusKb(serve.Pid(), "VmRSS");
        const long hwm = StatusKb(serve.Pid(), "VmHWM");
        std::vector<double> first;
        std::vector<double> all;
        sub.Take(first, all);
        if (rssFirst < 0)
            rssFirst = rss;
        rssLast = rss;
        std::printf("%6d %8ld %8ld %7ld %13.2f %7ld %8s  %s\n", minute, rss, hwm, cycles,
            cycles > 0 ? cpu / static_cast<double>(cycles) : 0.0, sub.States() - states0, restart ? "restart" : "-",
            restart ? "(restart: left out)" : qPrintable(Latency(first)));
        std::fflush(stdout);
    }
    std::printf(
        "soak: VmRSS %ld kB after minute 1, %ld kB at the end; %d broker restarts\n", rssFirst, rssLast, restarts);
    return true;
}

bool IntArg(const QStringList& args, int& i, int& value)
{
    bool ok = false;
    value = args.value(++i).toInt(&ok);
    return ok && value >= 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TOptions o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == QLatin1String("--window"))
            ok = IntArg(args, i, o.WindowS) && o.WindowS > 0;
        else if (a == QLatin1String("--pace"))
            ok = IntArg(args, i, o.PaceMs);
        else if (a == QLatin1String("--soak"))
            ok = IntArg(args, i, o.SoakMinutes);
        else if (a == QLatin1String("--gateways"))
            ok = IntArg(args, i, o.SoakGateways) && o.SoakGateways >= 1 && o.SoakGateways <= 247;
        else if (a == QLatin1String("--restart-every"))
            ok = IntArg(args, i, o.RestartEvery);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr,
                "usage: bench_serve [--window SECONDS] [--pace MS] [--soak MINUTES [--gateways N] "
                "[--restart-every MINUTES]]\n");
            return 2;
        }
    }
    if (FindProgram(QStringLiteral("mosquitto")).isEmpty()) {
        std::printf("bench_serve: skipped: mosquitto is not installed (Debian package mosquitto)\n");
        return 0;
    }
    if (!QFileInfo::exists(CliBinary())) {
        std::fprintf(stderr, "bench_serve: linkora-cli not found (LINKORA_CLI_BIN)\n");
        return 1;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    mosquitto_lib_init();
    int status = 0;
    {
        TMosquittoBroker broker;
        const quint16 brokerPort = FreeTcpPort();
        if (brokerPort == 0 || !broker.Start(folder.path(), brokerPort)) {
            std::fprintf(stderr, "bench_serve: the broker did not start\n");
            mosquitto_lib_cleanup();
            return 1;
        }
        TSubscriber sub;
        if (!sub.Start(brokerPort)) {
            std::fprintf(stderr, "bench_serve: the subscriber cannot connect\n");
            mosquitto_lib_cleanup();
            return 1;
        }
        if (o.SoakMinutes > 0) {
            if (!Soak(sub, folder.path(), o, broker, brokerPort))
                status = 1;
        } else {
            std::printf("linkora-cli serve, one bus at 115200 Bd (wire time), MQTT to mosquitto, --metrics; "
                        "%d s windows\n",
                o.WindowS);
            std::printf("%8s %5s %7s %6s %12s %9s %8s %8s %7s   %-30s %s\n", "gateways", "pace", "cycles", "reads",
                "cpu/cycle ms", "cpu ms/s", "VmRSS kB", "VmHWM kB", "states", "reply->state first med/p99 ms",
                "all med/p99 ms");
            std::fflush(stdout);
            for (int gateways : {1, 4, 16})
                if (!Measure(sub, folder.path(), gateways, o.PaceMs, o.WindowS, brokerPort))
                    status = 1;
            // The default pace gives few cycles a window; a fast one gives the latency's p99
            // something to stand on.
            if (o.PaceMs == 0 && !Measure(sub, folder.path(), 1, 50, o.WindowS, brokerPort))
                status = 1;
            std::printf("pace: --poll-interval in ms (auto: the service's own for the baud rate); reads: replies "
                        "on the wire per cycle\n");
            std::printf("states: state messages received per cycle; first: the first state of a cycle, all: every "
                        "state (ms from the cycle's last reply on the wire)\n");
        }
    }
    mosquitto_lib_cleanup();
    return status;
}
