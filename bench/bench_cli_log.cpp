// CPU time per sample of `linkora-cli log --period 1`: the recorder's CSV against one JSON
// reading per line (--format jsonl), both to standard output, against the simulator on a
// pseudo-terminal. Each format runs twice, with few and with more samples; the difference
// of the child's CPU time (user + system) over the difference of samples is the cost of a
// sample with the program's start, connect and first reads taken out. The master keeps
// polling between samples, so a sample's cost includes a second of polling.
//
// usage: bench_cli_log [few] [more]      (default 3 and 13 samples)

#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {
double ChildrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The CPU time of one log run of count samples in ms; negative when it failed.
double LogCpuMs(const QString& port, const QString& format, int count, qint64& bytes)
{
    const double before = ChildrenCpuMs();
    const TProgramRun r = RunProgram(CliBinary(),
        {QStringLiteral("log"), QStringLiteral("-"), QStringLiteral("--port"), port, QStringLiteral("--period"),
            QStringLiteral("1"), QStringLiteral("--count"), QString::number(count), QStringLiteral("--format"), format},
        count * 1000 + 60000);
    if (r.Code != 0) {
        std::fprintf(stderr, "log --format %s failed (%d): %s\n", qPrintable(format), r.Code, qPrintable(r.Err));
        return -1;
    }
    bytes = r.Out.toUtf8().size();
    return ChildrenCpuMs() - before;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int few = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const int more = argc > 2 ? std::max(few + 1, QString::fromLocal8Bit(argv[2]).toInt()) : few + 10;

    TSimProcess sim;
    if (!sim.Start({QStringLiteral("--pty"), QStringLiteral("--no-drift")})) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.Failure));
        return 1;
    }
    std::printf("linkora-cli log --period 1 to standard output, %d and %d samples\n", few, more);
    std::printf(
        "%-8s %14s %14s %16s %14s\n", "format", "CPU ms (few)", "CPU ms (more)", "CPU ms / sample", "bytes / sample");
    double perSample[2] = {};
    int i = 0;
    for (const QString& format : {QStringLiteral("csv"), QStringLiteral("jsonl")}) {
        qint64 fewBytes = 0;
        qint64 moreBytes = 0;
        const double a = LogCpuMs(sim.Path, format, few, fewBytes);
        const double b = LogCpuMs(sim.Path, format, more, moreBytes);
        if (a < 0 || b < 0)
            return 1;
        perSample[i] = (b - a) / (more - few);
        std::printf("%-8s %14.1f %14.1f %16.2f %14.0f\n", qPrintable(format), a, b, perSample[i],
            double(moreBytes - fewBytes) / (more - few));
        ++i;
    }
    if (perSample[0] > 0)
        std::printf("jsonl / csv CPU per sample: %.2f\n", perSample[1] / perSample[0]);
    return 0;
}
