// Prints how long linkora-tool takes from the start of its process to its main window
// on screen: the wall time seen from outside (process start to the window's first
// report) and the time the program measures itself from main().
//   bench_startup [--runs N] [--tool PATH]
// Without a display the program runs on the offscreen platform.

#include "SettingsSandbox.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    QString tool = ToolBinary();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--tool"))
            tool = args[i + 1];
    }
    if (!QFileInfo::exists(tool)) {
        std::fprintf(stderr, "linkora-tool not found at %s (use --tool PATH)\n", qPrintable(tool));
        return 1;
    }

    QTemporaryDir sandbox;
    const QProcessEnvironment env = SandboxEnvironment(sandbox.path());

    std::vector<double> outside;
    std::vector<double> inside;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        if (!StartProgram(p, tool, {QStringLiteral("--report-shown")}, 10000, env)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(tool));
            return 1;
        }
        const QByteArray line = ReadLine(p, 20000);
        const double wall = t.nsecsElapsed() / 1e6;
        p.waitForFinished(20000);
        if (!line.startsWith("shown ")) {
            std::fprintf(stderr, "no report from the program: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        outside.push_back(wall);
        inside.push_back(line.mid(6).trimmed().toDouble());
    }
    std::sort(outside.begin(), outside.end());
    std::sort(inside.begin(), inside.end());
    const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("start-up to main window shown, %d runs (platform %s)\n", runs,
        qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    std::printf("  process start -> shown: median %.1f ms, min %.1f ms, max %.1f ms (goal < 500 ms)\n", median(outside),
        outside.front(), outside.back());
    std::printf("  main() -> shown:        median %.1f ms, min %.1f ms, max %.1f ms\n", median(inside), inside.front(),
        inside.back());
    return 0;
}
