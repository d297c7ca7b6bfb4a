// Prints what the recorder costs and checks what a spreadsheet makes of its log:
//  - microseconds to build and write one data line of 41 fields, flushed each time,
//    and the bytes per line;
//  - with --sim, the main window records the gateway simulator over a pseudo-terminal
//    with a period of 1 s for --seconds N (default 5), once with a decimal point and
//    once with a decimal comma, into --out DIR (default a temporary folder, kept);
//  - when LibreOffice's soffice is on the PATH, each log is opened by Calc headless
//    (the separator and UTF-8 chosen as in Calc's import dialog) and saved again as
//    TAB-separated text: the columns of every row and the cells of Ch0, Ch3 and Ch25
//    are printed as Calc read them.
//   bench_recorder [--lines N] [--sim PATH] [--seconds N] [--out DIR]

#include "../tests/support/Child.h"
#include "comm/widgets/FrameKomunikace.h"
#include "platform/Dialogs.h"
#include "recorder/BuildLogLine.h"
#include "recorder/CSVFileRecorder.h"
#include "ui/widgets/MainForm.h"
#include "ProgramWindow.h"
#include "SettingsSandbox.h"
#include "SimProcess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
const char Scenario[] = R"({ "seed": 3, "firmwareVersion": 109, "hardwareVersion": 5, "lines": [
  { "devices": [ { "rom": "28FF0A1B2C3D0001", "channel": 0, "temperature": 21.5 },
                 { "rom": "1900000C4F7E0002", "channel": 3, "temperature": 19.0, "humidity": 55.0 } ] },
  { "devices": [ { "rom": "28FF0A1B2C3D0003", "channel": 25, "temperature": -12.5 } ] } ] })";

// A dialog service that needs no user: yes/no questions get yes, OK/Cancel gets Cancel, and input
// and open-file dialogs are refused.
class TOneName final : public IDialogService
{
public:
    QString Name;
    void Information(const QString& t) override { std::printf("  info: %s\n", qPrintable(t)); }
    bool WarningYesNo(const QString&) override { return true; }
    bool ConfirmOkCancel(const QString&) override { return false; }
    void Error(const QString& t) override { std::printf("  error: %s\n", qPrintable(t)); }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    // Hands out Name once and leaves it empty, so only the first save dialog after Record sets
    // Name gets the log path.
    QString SaveFileName(const QString&, const QString&, const QString&) override { return std::exchange(Name, {}); }
};

// Builds 40 channel records and writes count data lines, timing build and write together. The time
// per line is total nanoseconds / 1000 / count: 2000 lines in 50 ms print 25.0 us.
void MeasureLines(int count, const QString& folder)
{
    TDynamicLogArray records;
    for (int n = 1; n <= 40; ++n) {
        TChannelRecord r;
        r.Number = static_cast<uint8_t>(n);
        // Odd channels get one ROM family word and even channels the other, so the line mixes both
        // kinds of device.
        r.ROMCode = {static_cast<uint16_t>(n % 2 ? 0x2800 : 0x1900), 1, 2, 3};
        r.Values[0] = static_cast<uint16_t>(200 + n);
        records.push_back(r);
    }
    const QString path = QDir(folder).filePath(QStringLiteral("bench.csv"));
    {
        // Scoped, so the recorder is destroyed before the file size is read below.
        TCSVFileRecorder recorder(path, folder);
        QStringList fields;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < count; ++i) {
            BuildLogLine(records, fields);
            recorder.WriteLine(fields);
        }
        std::printf("data line, built and flushed: %.1f us (%d lines)\n", t.nsecsElapsed() / 1000.0 / count, count);
    }
    std::printf("bytes per data line: %.1f\n", QFileInfo(path).size() / double(count));
}

// Returns the simulator's terminal path, or an empty string if the scenario file cannot be written
// or the process does not start. main rejects anything not under /dev/.
QString StartSimulator(TSimProcess& sim)
{
    const QString scenario = sim.WriteFile(QStringLiteral("scenario.json"), Scenario);
    if (scenario.isEmpty()
        || !sim.Start({QStringLiteral("--pty"), QStringLiteral("--link"), sim.FilePath(QStringLiteral("gw")),
            QStringLiteral("--scenario"), scenario, QStringLiteral("--no-drift")}))
        return {};
    return sim.Path;
}

// Installs TOneName, connects, and lets events run for 3 s. Then it starts logging for seconds +
// 0.5 s: 5 s gives a 5500 ms loop. The inner scope destroys the window before the dialog service
// is removed.
void Record(const QString& pty, const QString& path, int seconds)
{
    TOneName dialogs;
    SetDialogs(&dialogs);
    {
        const auto form = OpenWindowOnPort(pty, 50);
        if (!form)
            return;
        form->SetSaveSettingsOnDestroy(false);
        Child<QAction>(form, "Connect1")->trigger();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Set before Startlogging1 fires, because that action's save dialog takes the name.
        dialogs.Name = path;
        Child<QAction>(form, "Startlogging1")->trigger();
        t.restart();
        while (t.elapsed() < seconds * 1000 + 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("  status: %s\n", qPrintable(Child<QLabel>(form, "StatusBarPanel1")->text()));
        Child<QAction>(form, "StopLogging1")->trigger();
    }
    SetDialogs(nullptr);
}

// The input filter gives the separator as a character code: ',' gives 44 and ';' gives 59. The
// output filter writes TAB (9). The output goes to calc-point or calc-comma, and soffice runs with
// a profile of its own inside the output folder.
void OpenInCalc(const QString& soffice, const QString& path, char sep, const QString& folder)
{
    // Field separator, text delimiter ", UTF-8 (76), from line 1.
    const QString in = QStringLiteral("CSV:%1,34,76,1").arg(int(sep));
    const QString out = QStringLiteral("txt:Text - txt - csv (StarCalc):9,34,76,1");
    const QString outDir = QDir(folder).filePath(QStringLiteral("calc-%1").arg(sep == ',' ? "point" : "comma"));
    QProcess p;
    p.start(soffice,
        {QStringLiteral("--headless"),
            QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/lo-profile"),
            QStringLiteral("--infilter=") + in, QStringLiteral("--convert-to"), out, QStringLiteral("--outdir"), outDir,
            path});
    // Waits up to 180 s. A timeout or a non-zero exit prints soffice's error output and skips the
    // check.
    if (!p.waitForFinished(180000) || p.exitCode() != 0) {
        std::printf("  soffice failed: %s\n", p.readAllStandardError().constData());
        return;
    }
    QFile tsv(QDir(outDir).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".txt")));
    if (!tsv.open(QIODevice::ReadOnly)) {
        std::printf("  no output from soffice\n");
        return;
    }
    const QStringList rows = QString::fromUtf8(tsv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::printf("  Calc read %lld rows\n", static_cast<long long>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // Drops a trailing CR so CRLF output splits the same as LF. cells.value returns an empty
        // string for a missing index, so short rows print blanks. Indexes 1, 4, 26 and 40 are
        // columns B, E, AA and AO.
        const QStringList cells = rows[r].chopped(rows[r].endsWith(QLatin1Char('\r')) ? 1 : 0).split(QLatin1Char('\t'));
        std::printf("  row %2d: %lld columns | A=%s | B(Ch0)=%s | E(Ch3)=%s | AA(Ch25)=%s | AO(Ch39)=%s\n", r + 1,
            static_cast<long long>(cells.size()), qPrintable(cells.value(0)), qPrintable(cells.value(1)),
            qPrintable(cells.value(4)), qPrintable(cells.value(26)), qPrintable(cells.value(40)));
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Both calls come before QApplication exists, so the platform and settings folders are chosen
    // before Qt starts.
    UseOffscreenWithoutDisplay();
    QTemporaryDir config;
    UseSandboxFolders(config);
    QApplication app(argc, argv);
    int lines = 2000;
    int seconds = 5;
    QString sim;
    QString out;
    const QStringList args = QCoreApplication::arguments();
    // Reads flag/value pairs. A flag with no value after it is ignored, and an unknown flag also
    // skips the word after it.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--lines"))
            lines = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--sim"))
            sim = args[i + 1];
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
    }
    QTemporaryDir temp;
    // Kept on disk so the logs and Calc output outlive the run. It is created even when --out is
    // given.
    temp.setAutoRemove(false);
    if (out.isEmpty())
        out = temp.path();
    QDir().mkpath(out);
    std::printf("output folder: %s\n", qPrintable(out));
    MeasureLines(qMax(1, lines), out);
    if (sim.isEmpty())
        return 0;

    // Written to the sandboxed settings before any window opens, giving one data line per second.
    ProgramSettings().setValue(QStringLiteral("Recorder/Period"), 1);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Two passes. The US English locale is paired with a comma separator. The German locale writes
    // a decimal comma, so it is paired with a semicolon to keep numbers and fields apart.
    for (const auto& [name, locale, sep] : {std::tuple {"point", QLocale(QLocale::English, QLocale::UnitedStates), ','},
             std::tuple {"comma", QLocale(QLocale::German, QLocale::Germany), ';'}}) {
        // Set before Record opens the window, so that pass formats with this locale.
        QLocale::setDefault(locale);
        // A fresh simulator for each pass, stopped once its log is written.
        TSimProcess simulator(sim);
        const QString pty = StartSimulator(simulator);
        if (!pty.startsWith(QLatin1String("/dev/"))) {
            std::printf("simulator did not start: %s\n", qPrintable(simulator.Failure));
            return 1;
        }
        const QString path = QDir(out).filePath(QStringLiteral("log-%1.csv").arg(QLatin1String(name)));
        std::printf("decimal %s, separator '%c': %s\n", name, sep, qPrintable(path));
        Record(pty, path, seconds);
        simulator.Terminate();
        if (soffice.isEmpty())
            std::printf("  soffice not found: no spreadsheet check\n");
        else
            OpenInCalc(soffice, path, sep, out);
    }
    return 0;
}
