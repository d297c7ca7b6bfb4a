// The trend and traffic views against the gateway simulator over a pseudo-terminal, with
// replies dropped and damaged on purpose: the traffic monitor lists exactly the timeouts
// and bad CRCs the counters count, and the trends show gaps where channels report errors.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "ui/widgets/MainForm.h"
#include "monitor/widgets/MonitorViews.h"
#include "SettingsSandbox.h"
#include "ProgramWindow.h"
#include "SimProcess.h"
#include "TestSupport.h"
#include "monitor/TrafficModel.h"
#include "monitor/widgets/FormTraffic.h"
#include "monitor/widgets/MonitorViews.h"
#include "platform/widgets/AfPortComboBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QCheckBox>
#include <QSettings>
#include <QTableView>
#include <cmath>

namespace {
// Line 1: a DS18B20 in channel 0, one in channel 1 that stopped answering; line 2 shorted.
const char* const Scenario = R"({
  "seed": 3, "firmwareVersion": 109, "hardwareVersion": 5,
  "lines": [
    { "devices": [ { "rom": "28FF0A1B2C3D0001", "channel": 0, "temperature": 21.5 },
                   { "rom": "28FF0A1B2C3D0002", "channel": 1, "temperature": 30.0, "fault": "timeout" } ] },
    { "fault": "short circuit",
      "devices": [ { "rom": "28FF0A1B2C3D0003", "channel": 25, "temperature": -12.5 } ] }
  ]
})";

// Counts, for one traffic log, how many entries decode to each text that the counter checks
// compare against.
struct TTally
{
    int Timeouts = 0;
    int BadCrc = 0;
    int Replies = 0;
};

// Each entry adds to at most one field, by an exact match on its decoded text. Requests and any
// other text add to none.
TTally Tally(const TTrafficLog& log)
{
    TTally t;
    for (int i = 0; i < log.Count(); ++i) {
        const TTrafficEntry& e = log.At(i);
        const QString text = DecodeTraffic(e.Kind, e.Bytes, e.Request).Text;
        t.Timeouts += text == QStringLiteral("No reply (timeout)");
        t.BadCrc += text == QStringLiteral("Bad CRC");
        // Only replies decoded with exactly this text count, and their total must equal the Rx
        // counter.
        t.Replies += text == QStringLiteral("Reply: 100 registers");
    }
    return t;
}
} // namespace

class TestE2EMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<TSimProcess> FSim;

private slots:
    // Resets the simulator even when a check fails midway.
    void cleanup() { FSim.reset(); }

    void monitorCountsWhatTheCountersCount()
    {
        ProgramSettings().clear();
        TRecordingDialogs dialogs;
        FSim = std::make_unique<TSimProcess>();
        const QString scenario = FSim->WriteFile(QStringLiteral("scenario.json"), Scenario);
        QVERIFY(!scenario.isEmpty());
        QVERIFY2(
            FSim->Start({QStringLiteral("--pty"), QStringLiteral("--scenario"), scenario, QStringLiteral("--no-drift"),
                QStringLiteral("--seed"), QStringLiteral("11"), QStringLiteral("--drop"), QStringLiteral("0.1"),
                QStringLiteral("--bad-crc"), QStringLiteral("0.1")}),
            qPrintable(FSim->Failure));
        const QString pty = FSim->Path;
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));

        // Opening the traffic monitor before connecting lets the log capture every exchange of the
        // link.
        const auto form = OpenWindowOnPort(pty, 50);
        QVERIFY(form);
        Child<QAction>(form, "TrafficMonitor1")->trigger();
        TMonitorViews* views = form->MonitorViews();
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(true);
        // On failure, prints every dialog text the program showed, which carries the reason the
        // port did not open.
        QVERIFY2(form->ComPort()->Active(), qPrintable(dialogs.Asked.join(QLatin1Char('\n'))));

        // Enough of both faults, and every channel block read a few times.
        QTRY_VERIFY_WITH_TIMEOUT(Tally(views->Traffic()).Timeouts >= 3 && Tally(views->Traffic()).BadCrc >= 3
                && views->Trends().Count(26) >= 3 && views->Trends().Count(1) >= 3,
            90000);
        // Disconnecting before reading freezes both the log and the counters, so the comparisons
        // below compare the same moment.
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(false);
        QVERIFY(!form->ComPort()->Active());

        const TTally tally = Tally(views->Traffic());
        const TCounterValues counters = form->Communicator()->Counters().Values();
        qInfo("monitor: %d timeouts, %d bad CRCs, %d replies; counters: Err %d, Rx %d", tally.Timeouts, tally.BadCrc,
            tally.Replies, int(counters.Err), int(counters.Rx));
        // Every error the counter counts must appear in the log as either a timeout or a bad CRC,
        // and nothing else.
        QCOMPARE(tally.Timeouts + tally.BadCrc, int(counters.Err));
        QCOMPARE(tally.Replies, int(counters.Rx));

        // The window lists the same: its error filter shows exactly these entries.
        TFormTraffic* w = views->TrafficWindow();
        // Refresh loads the whole log first. setChecked emits no clicked signal, so the click
        // handler is called directly to apply the error filter.
        w->Refresh();
        w->CheckBox_ErrorsOnly->setChecked(true);
        w->CheckBox_ErrorsOnlyClick();
        QCOMPARE(w->Table->model()->rowCount(), tally.Timeouts + tally.BadCrc);

        // Channel 0 plots its temperature, channel 1 (timeout) and channel 25 (short circuit) gaps.
        const TTrendStore& trends = views->Trends();
        // Trend series n holds channel n − 1: series 1 is channel 0, series 2 is channel 1 and
        // series 26 is channel 25. Channel 0 must read exactly 21.5 in every sample.
        for (int i = 0; i < trends.Count(1); ++i)
            QCOMPARE(trends.Value(1, i), 21.5f);
        // At least one sample is required so the NaN loop below cannot pass with nothing to check.
        QVERIFY(trends.Count(2) >= 1);
        for (int i = 0; i < trends.Count(2); ++i)
            QVERIFY(std::isnan(trends.Value(2, i)));
        for (int i = 0; i < trends.Count(26); ++i)
            QVERIFY(std::isnan(trends.Value(26, i)));
        // Channel 2 has no device in the scenario, so its series stays empty.
        QCOMPARE(trends.Count(3), 0);

        // Reconnecting to the same gateway keeps the history; another address starts afresh.
        const int kept = trends.Count(1);
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(true);
        QCOMPARE(trends.Count(1), kept);
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(false);
        // Index 1 selects a different gateway address, and connecting to it clears the kept
        // history.
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->ComboBox_Addr->setCurrentIndex(1);
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(true);
        QCOMPARE(trends.Count(1), 0);
        Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(false);
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2EMonitor)
#include "tst_e2e_monitor.moc"
