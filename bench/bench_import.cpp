// Duration of a 40-channel configuration import against the simulated gateway, which
// takes its replies' wire time at the link's baud rate, at 9600 and 115200 Bd: the write
// loop per channel against its budget of two poll intervals (+5 %), and the whole import
// with the read-back of the four channel blocks.
//
// usage: bench_import [baud ...]      (default: 9600 115200)

#include "platform/AfComPort.h"
#include "platform/Dialogs.h"
#include "gateway/GWYKomunikator.h"
#include "sim/GatewaySimulator.h"
#include "gateway/ImportView.h"
#include "platform/VirtualLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

namespace {
// Stamps the shared clock at the import's start, at Reconnect, which marks the end of the write
// loop, and at Finish; Reconnect answers true so the import goes on to its read-back.
class TTimedView : public IImportView
{
public:
    explicit TTimedView(QElapsedTimer& clock)
        : FClock(clock)
    {
    }
    void Begin(const QString&, int) override { BeginMs = FClock.elapsed(); }
    void Step(int, const QString&) override { }
    bool Reconnect() override
    {
        LoopEndMs = FClock.elapsed();
        return true;
    }
    void Finish() override { FinishMs = FClock.elapsed(); }

    qint64 BeginMs = 0;
    qint64 LoopEndMs = 0;
    qint64 FinishMs = 0;

private:
    QElapsedTimer& FClock;
};

// Answers no or cancel to every question and keeps the last information or error text, which Run
// prints at the end of its line.
class TQuietDialogs : public IDialogService
{
public:
    void Information(const QString& text) override { Last = text; }
    bool WarningYesNo(const QString&) override { return false; }
    bool ConfirmOkCancel(const QString&) override { return false; }
    void Error(const QString& text) override { Last = text; }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString Last;
};

void Run(qint32 baud)
{
    // The static counter gives each call its own link name, so a second run at another rate does
    // not meet the link registered by an earlier one.
    static int serial = 0;
    const QString name = QStringLiteral("bench import %1").arg(++serial);
    auto link = std::make_shared<TVirtualLink>();
    TVirtualLink::Register(name, link);
    TGatewaySimulator sim;
    // Without drift the read-back meets the values just written; wire time makes each reply take
    // its time at the port's baud rate.
    sim.SetDriftEnabled(false);
    sim.SetWireTime(true);
    sim.AttachVirtualLink(link, name);
    TAfComPort port;
    TGWYKomunikator kom(&port);
    kom.SetBaudRate(baud);
    kom.Open(name);

    // Forty records numbered 1 to 40, each with a ROM code that differs by channel number.
    std::vector<TChannelRecord> records(40);
    for (int n = 1; n <= 40; ++n) {
        records[size_t(n - 1)].Number = uint8_t(n);
        records[size_t(n - 1)].ROMCode = {uint16_t(0x2800 | n), 0x1234, 0x5678, uint16_t(n)};
    }
    TQuietDialogs dialogs;
    SetDialogs(&dialogs);
    QElapsedTimer clock;
    clock.start();
    TTimedView view(clock);
    const TImportResult result = kom.WriteChannelsFromFile(records, 39, QStringLiteral("bench.bin"), view);
    SetDialogs(nullptr);
    kom.Close();

    const int interval = kom.PollInterval();
    // The write loop spans Begin to Reconnect, and the read-back spans Reconnect to Finish.
    const double loopMs = double(view.LoopEndMs - view.BeginMs);
    const double perChannel = loopMs / 40.0;
    // Two poll intervals plus 5 %: at a 100 ms interval a channel may take up to 2 × 100 × 1.05 =
    // 210 ms.
    const double budget = 2.0 * interval * 1.05;
    std::printf("%6d Bd  poll interval %4d ms  write loop %8.0f ms  per channel %7.1f ms  (2 intervals %5d ms, "
                "+5%% %6.1f ms: %s)  whole import %8.0f ms  read-back %5.0f ms  written %d, mismatched %d  \"%s\"\n",
        baud, interval, loopMs, perChannel, 2 * interval, budget, perChannel <= budget ? "within" : "OVER",
        double(view.FinishMs - view.BeginMs), double(view.FinishMs - view.LoopEndMs), int(result.Written.size()),
        int(result.Mismatched.size()), qPrintable(dialogs.Last));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<qint32> rates;
    // An argument that is not a number becomes 0 and is skipped below, like any rate that is not
    // positive.
    for (int i = 1; i < argc; ++i)
        rates << QString::fromLocal8Bit(argv[i]).toInt();
    if (rates.isEmpty())
        rates = {9600, 115200};
    for (qint32 baud : rates)
        if (baud > 0)
            Run(baud);
    return 0;
}
