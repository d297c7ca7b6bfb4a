// Prints what the main window costs while it does its job:
//  - microseconds per ShowRegisterBlock of a channel block (call alone, and with the repaint);
//  - processor use and resident memory while polling the simulator at 115200 Bd with the
//    normal intervals, over a pseudo-terminal, for --seconds N (default 60).
//   bench_mainform [--seconds N] [--rounds N] [--sim PATH] [--hidden]
// --hidden polls with the window not shown, which leaves out the cost of painting.
// Without a display the window runs on the offscreen platform.

#include "FrameKomunikace.h"
#include "FramePocitadlo.h"
#include "GWYKomunikator.h"
#include "MainForm.h"
#include "Startup.h"
#include "Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {
void ChannelBlock(uint16_t (&words)[100], int round)
{
    static const uint16_t families[10]
        = {0x2800, 0x1900, 0x2600, 0x0100, 0x1000, 0x2800, 0x1900, 0x2600, 0x4200, 0x2800};
    for (int k = 0; k < 10; ++k) {
        uint16_t* ch = words + 10 * k;
        ch[0] = static_cast<uint16_t>(families[k] | k);
        ch[1] = static_cast<uint16_t>(0x1111 * (k + 1));
        ch[2] = static_cast<uint16_t>(round & 1);
        ch[3] = static_cast<uint16_t>(0xA5A5 - k);
        for (int v = 0; v < 5; ++v)
            ch[4 + v] = static_cast<uint16_t>(200 + round % 50 + 7 * v + k);
        ch[9] = static_cast<uint16_t>(round % 3 == 0 ? 0 : k % 3);
    }
}

double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path()));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int seconds = 60;
    bool hidden = false;
    int rounds = 4000;
    QString sim = qEnvironmentVariable(
        "LINKORA_SIM_BIN", QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/linkora-gateway-sim"));
    const QStringList args = app.arguments();
    hidden = args.contains(QStringLiteral("--hidden"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--sim"))
            sim = args[i + 1];
    }

    {
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        form.show();
        Wait(300);
        uint16_t blocks[4][2][100];
        for (int b = 0; b < 4; ++b)
            for (int v = 0; v < 2; ++v)
                ChannelBlock(blocks[b][v], v);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i)
            form.ShowRegisterBlock(static_cast<uint16_t>(100 * (i % 4)), blocks[i % 4][(i / 4) % 2]);
        const double callUs = t.nsecsElapsed() / 1000.0 / rounds;
        const int paintRounds = std::max(1, rounds / 10);
        t.restart();
        for (int i = 0; i < paintRounds; ++i) {
            form.ShowRegisterBlock(static_cast<uint16_t>(100 * (i % 4)), blocks[i % 4][(i / 4) % 2]);
            QCoreApplication::processEvents();
        }
        const double paintUs = t.nsecsElapsed() / 1000.0 / paintRounds;
        std::printf(
            "ShowRegisterBlock of a channel block (platform %s)\n", qPrintable(QGuiApplication::platformName()));
        std::printf("  call alone:        %.1f us per block over %d blocks (goal < 300 us)\n", callUs, rounds);
        std::printf("  call and repaint:  %.1f us per block over %d blocks\n", paintUs, paintRounds);
    }

    if (seconds <= 0)
        return 0;
    if (!QFileInfo::exists(sim)) {
        std::fprintf(stderr, "simulator not found at %s (use --sim PATH)\n", qPrintable(sim));
        return 1;
    }
    QProcess simulator;
    simulator.start(sim, {QStringLiteral("--pty"), QStringLiteral("--wire-time")});
    if (!simulator.waitForStarted(10000) || !simulator.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const QString pty = QString::fromLocal8Bit(simulator.readLine()).trimmed();

    long rssBefore = 0;
    {
        TStartupOptions options;
        options.Port = pty;
        auto form = CreateMainWindow(options, nullptr);
        form->SetSaveSettingsOnDestroy(false);
        if (!hidden)
            form->show();
        Wait(300);
        TFrame_Komunikace* panel = form->Frame_Komunikace1;
        panel->ComboBox_BaudRate->setCurrentIndex(13);
        form->Frame_Komunikace1ComboBox_BaudRateChange();
        panel->CheckBox_Connect->setChecked(true);
        if (!panel->IsConnected()) {
            std::fprintf(stderr, "could not connect to %s\n", qPrintable(pty));
            return 1;
        }
        // The first cycle fills every box; measure the steady state after it.
        Wait(3000);
        rssBefore = ResidentKb();
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        Wait(static_cast<uint32_t>(seconds) * 1000);
        const double cpu = CpuSeconds() - cpu0;
        const double elapsed = wall.nsecsElapsed() / 1e9;
        const long rss = ResidentKb();
        std::printf("polling the simulator at 115200 Bd over %s for %d s (poll interval %d ms, window %s)\n",
            qPrintable(pty), seconds, form->Communicator()->PollInterval(), hidden ? "hidden" : "shown");
        std::printf("  %s, %s, %s\n", qPrintable(panel->Frame_Pocitadlo1->Label_Tx->text()),
            qPrintable(panel->Frame_Pocitadlo1->Label_Rx->text()),
            qPrintable(panel->Frame_Pocitadlo1->Label_Error->text()));
        std::printf("  processor: %.2f %% of one core (goal < 1 %%)\n", 100.0 * cpu / elapsed);
        std::printf("  resident memory: %.1f MB after polling (%.1f MB after the first cycle; goal < 80 MB)\n",
            rss / 1024.0, rssBefore / 1024.0);
    }
    simulator.terminate();
    simulator.waitForFinished(5000);
    return 0;
}
