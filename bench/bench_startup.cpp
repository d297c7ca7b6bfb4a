// Prints how long linkora-tool takes from the start of its process to its main window
// on screen, and the most memory it held to get there, beside the same figures of an
// empty QMainWindow (bench_startup_reference) started the same way:
//  - the wall time seen from outside (process start to the window's first report) and
//    the time the program measures itself from main();
//  - the peak resident memory of the process, as the system counts it when it ends.
//   bench_startup [--runs N] [--tool PATH] [--reference PATH]
// Without a display the programs run on the offscreen platform.

#include "SettingsSandbox.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
struct TStart
{
    double OutsideMs = 0;
    double InsideMs = 0;
    long PeakKb = 0;
};

// Starts binary with --report-shown, reads its "shown <ms>" line and waits for its end,
// which tells its peak resident memory.
bool StartOnce(const QString& binary, const QProcessEnvironment& env, TStart& start)
{
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const QByteArray path = QFile::encodeName(binary);
    QByteArray option("--report-shown");
    char* argv[] = {const_cast<char*>(path.constData()), option.data(), nullptr};
    std::vector<QByteArray> envText;
    for (const QString& entry : env.toStringList())
        envText.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    QByteArray line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line.append(c);
    start.OutsideMs = t.nsecsElapsed() / 1e6;
    ::close(out[0]);
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !line.startsWith("shown "))
        return false;
    start.InsideMs = line.mid(6).trimmed().toDouble();
    start.PeakKb = usage.ru_maxrss;
    return true;
}

template <typename T> T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TSeries
{
    std::vector<double> Outside;
    std::vector<double> Inside;
    std::vector<long> Peak;
    void Add(const TStart& s)
    {
        Outside.push_back(s.OutsideMs);
        Inside.push_back(s.InsideMs);
        Peak.push_back(s.PeakKb);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    QString tool = ToolBinary();
    QString reference = QStringLiteral(LINKORA_STARTUP_REFERENCE);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--tool"))
            tool = args[i + 1];
        else if (args[i] == QLatin1String("--reference"))
            reference = args[i + 1];
    }
    for (const QString& binary : {tool, reference}) {
        if (!QFileInfo::exists(binary)) {
            std::fprintf(stderr, "%s not found (use --tool PATH, --reference PATH)\n", qPrintable(binary));
            return 1;
        }
    }

    QTemporaryDir sandbox;
    const QProcessEnvironment env = SandboxEnvironment(sandbox.path());

    // The two alternate, so that whatever else the machine does weighs on both alike.
    TSeries program;
    TSeries empty;
    for (int r = 0; r < runs; ++r) {
        TStart s;
        if (!StartOnce(tool, env, s)) {
            std::fprintf(stderr, "no report from %s\n", qPrintable(tool));
            return 1;
        }
        program.Add(s);
        if (!StartOnce(reference, env, s)) {
            std::fprintf(stderr, "no report from %s\n", qPrintable(reference));
            return 1;
        }
        empty.Add(s);
    }
    std::printf("start-up to main window shown, median of %d runs (platform %s)\n", runs,
        qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    std::printf("  process start -> shown: %.1f ms; empty QMainWindow %.1f ms (%.2f x; goal <= 1.5 x, < 500 ms)\n",
        Median(program.Outside), Median(empty.Outside), Median(program.Outside) / Median(empty.Outside));
    std::printf(
        "  main() -> shown:        %.1f ms; empty QMainWindow %.1f ms\n", Median(program.Inside), Median(empty.Inside));
    std::printf("  peak resident memory:   %.1f MB; empty QMainWindow %.1f MB (%.2f x; goal <= 1.3 x)\n",
        Median(program.Peak) / 1024.0, Median(empty.Peak) / 1024.0,
        double(Median(program.Peak)) / double(Median(empty.Peak)));
    return 0;
}
