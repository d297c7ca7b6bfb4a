// The trend and traffic windows as a user meets them: the View menu after Recorder, the
// curves and their list, following and zooming, hover, picture and CSV export; the
// traffic list with its filter, save and copy.

#include "monitor/widgets/QCustomPlotInclude.h"

#include "Child.h"
#include "monitor/widgets/FormTraffic.h"
#include "monitor/widgets/FormTrends.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "monitor/widgets/MonitorViews.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "monitor/TrafficModel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <cmath>

namespace {
// Block 0: channel 1 a DS18B20 at 21.5 °C, channel 2 a DS18B20 in timeout, channel 3 an
// iButton, the rest free.
void ChannelBlock(TRegisterBlock& words, uint16_t value1)
{
    // Each channel takes ten words of the block, channel k from word 10k. Every channel is first
    // cleared, with 255 in its status word 9. The set calls below overwrite three of them; the
    // other seven stay that way as the free channels.
    for (int k = 0; k < 10; ++k) {
        uint16_t* ch = words.data() + 10 * k;
        std::fill(ch, ch + 10, 0);
        ch[9] = 255;
    }
    // Writes one channel: the first ROM word as given, then fixed words, with 0x3333+k in the
    // fourth so each channel's ROM differs. The value goes in word 4 and the status in word 9. The
    // trends test reads the value in tenths: 219 is shown as 21.9 °C.
    const auto set = [&](int k, uint16_t rom0, uint16_t v, uint16_t status) {
        uint16_t* ch = words.data() + 10 * k;
        ch[0] = rom0;
        ch[1] = 0x1111;
        ch[2] = 0x2222;
        ch[3] = static_cast<uint16_t>(0x3333 + k);
        ch[4] = v;
        ch[9] = status;
    };
    set(0, 0x28FF, value1, 0);
    set(1, 0x28FF, 0, 5);
    set(2, 0x0100, 1, 0);
}

// All the tests' traffic comes from the one port named here, which is why the saved line expects
// AfComPort1 in its Port column.
void Report(TTrafficKind kind, const QByteArray& bytes)
{
    TrafficTap::Report(kind, QStringLiteral("AfComPort1"), bytes.constData(), bytes.size());
}

// A file that cannot be opened yields an empty string, so a missing export fails the comparisons
// that follow instead of stopping the test.
QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// FDir holds the files the export tests write. Each test makes its own TRecordingDialogs, which
// answers file dialogs from FileNames and questions from Answers, and records each question in
// Asked. Each test also makes a main form that does not save settings when destroyed.
class TestMonitor : public QObject
{
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void viewMenuComesAfterRecorder()
    {
        TRecordingDialogs dialogs;
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        const QList<QAction*> top = form.menuBar()->actions();
        // The View menu must sit directly after Recorder among the menu bar's top-level actions.
        const int recorder = top.indexOf(Child<QMenu>(&form, "Recorder1")->menuAction());
        QCOMPARE(top.indexOf(Child<QMenu>(&form, "View1")->menuAction()), recorder + 1);
        QCOMPARE(Child<QMenu>(&form, "View1")->title(), QStringLiteral("View"));
        QCOMPARE(Child<QMenu>(&form, "View1")->actions(),
            (QList<QAction*> {Child<QAction>(&form, "Trends1"), Child<QAction>(&form, "TrafficMonitor1")}));
        QCOMPARE(Child<QAction>(&form, "Trends1")->text(), QStringLiteral("Trends..."));
        QCOMPARE(Child<QAction>(&form, "Trends1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
        QCOMPARE(Child<QAction>(&form, "TrafficMonitor1")->text(), QStringLiteral("Traffic monitor..."));
        QCOMPARE(Child<QAction>(&form, "TrafficMonitor1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
        QCOMPARE(Child<QAction>(&form, "Trends1")->toolTip(), QStringLiteral("Trends"));
        QVERIFY(Child<QAction>(&form, "Trends1")->statusTip().startsWith(QStringLiteral("Plots the temperatures")));
        QCOMPARE(Child<QAction>(&form, "TrafficMonitor1")->toolTip(), QStringLiteral("Traffic monitor"));

        // Triggering the action creates the trends window on first use; before that TrendsWindow()
        // may not exist yet.
        Child<QAction>(&form, "Trends1")->trigger();
        QVERIFY(form.MonitorViews()->TrendsWindow());
        QVERIFY(form.MonitorViews()->TrendsWindow()->isVisible());
        Child<QAction>(&form, "TrafficMonitor1")->trigger();
        QVERIFY(form.MonitorViews()->TrafficWindow()->isVisible());
        // A second opening raises the same window.
        TFormTrends* first = form.MonitorViews()->TrendsWindow();
        Child<QAction>(&form, "Trends1")->trigger();
        QCOMPARE(form.MonitorViews()->TrendsWindow(), first);
    }

    // Five channel blocks carry values 215 to 219, so channel 1's newest sample is 21.9 °C, which
    // the hover check below expects.
    void trendsShowCurvesGapsAndLabels()
    {
        TRecordingDialogs dialogs;
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        TRegisterBlock words;
        for (int i = 0; i < 5; ++i) {
            ChannelBlock(words, static_cast<uint16_t>(215 + i));
            form.MonitorViews()->BlockRead(0, words);
            QTest::qWait(20);
        }
        // A block read at address 1000 must add no samples; the counts staying at 5 show it is
        // ignored.
        form.MonitorViews()->BlockRead(1000, words); // not a channel block
        const TTrendStore& store = form.MonitorViews()->Trends();
        QCOMPARE(store.Count(1), 5);
        QCOMPARE(store.Count(2), 5);
        // The timed-out channel still gets one sample per read, stored as NaN, so its curve shows
        // gaps rather than missing points.
        QVERIFY(std::isnan(store.Value(2, 0)));
        // The iButton on channel 3 yields no trend samples, and free channels such as 11 yield
        // none either.
        QCOMPARE(store.Count(3), 0);
        QCOMPARE(store.Count(11), 0);

        Child<QAction>(&form, "Trends1")->trigger();
        TFormTrends* w = form.MonitorViews()->TrendsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Refresh is called directly so the plot takes the stored samples without waiting for any
        // timer.
        w->Refresh();
        QCOMPARE(w->Plot->graph(0)->data()->size(), 5);
        QCOMPARE(w->ListWidget_Channels->item(0)->text(), QStringLiteral("Ch 0"));
        QCOMPARE(w->ListWidget_Channels->item(39)->text(), QStringLiteral("Ch 39"));
        // Two columns, one for each DS18B20. Store channel n is list item n-1 and graph n-1, which
        // is why item 0 is labelled "Ch 0".
        QCOMPARE(w->ShownColumns().size(), 2);

        // Descriptions shown: the channel is named by its description.
        TFrame_SensorBox* box = form.Boxes().at(0);
        // The description replaces the channel's name only once it is shown and the window is
        // refreshed.
        box->SetDescription(QStringLiteral("Boiler return"));
        box->SetShowDescription(true);
        w->Refresh();
        QCOMPARE(w->ListWidget_Channels->item(0)->text(), QStringLiteral("Boiler return"));

        // Unticking hides the curve and leaves it out of the export.
        w->ListWidget_Channels->item(1)->setCheckState(Qt::Unchecked);
        // Unticking takes effect at once, without a Refresh.
        QVERIFY(!w->Plot->graph(1)->visible());
        QCOMPARE(w->ShownColumns().size(), 1);
        QCOMPARE(w->ShownColumns().at(0).Label, QStringLiteral("Boiler return"));

        // Hover over the newest sample of channel 1.
        w->Plot->replot();
        // The replot gives the axes their current ranges before pixels are computed. Sample times
        // are in milliseconds and the x axis is in seconds, hence the division by 1000.
        const int n = store.Count(1);
        const QPoint at(qRound(w->Plot->xAxis->coordToPixel(store.Time(1, n - 1) / 1000.0)),
            qRound(w->Plot->yAxis->coordToPixel(store.Value(1, n - 1))));
        const QString hover = w->HoverText(at);
        QVERIFY2(hover.startsWith(QStringLiteral("Boiler return")), qPrintable(hover));
        QVERIFY2(hover.endsWith(QStringLiteral("%1 °C").arg(QLocale().toString(21.9, 'f', 1))), qPrintable(hover));
        // Two hundred pixels below the newest point nothing is close enough, so no hover text is
        // returned.
        QCOMPARE(w->HoverText(at + QPoint(0, 200)), QString());
    }

    void followingStopsOnZoomAndResumes()
    {
        TRecordingDialogs dialogs;
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        TTrendStore& store = form.MonitorViews()->Trends();
        // The samples end exactly now, starting two hours back. The loop adds one every two
        // seconds, 3601 in all, with values from 20 to 26.
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 7'200'000;
        for (int i = 0; i <= 7200; i += 2)
            store.Append(1, t0 + i * 1000LL, 20.0f + i % 7);
        TFormTrends* w = form.MonitorViews()->ShowTrends();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Refresh();
        QVERIFY(w->Following());
        // The Follow button is enabled only while following is off, as a way to resume it.
        QVERIFY(!w->Button_Follow->isEnabled());
        // Ten minutes up to the newest sample by default.
        QCOMPARE(w->ShownToMs() - w->ShownFromMs(), qint64(600'000));
        QCOMPARE(w->ShownToMs(), t0 + 7'200'000);

        // RangeChange is called directly after the index is set. "1 min" spans 60,000 ms, and
        // "all" starts at the first sample, t0.
        w->ComboBox_Range->setCurrentIndex(TFormTrends::Span1Min);
        w->ComboBox_RangeChange();
        QCOMPARE(w->ShownToMs() - w->ShownFromMs(), qint64(60'000));
        w->ComboBox_Range->setCurrentIndex(TFormTrends::SpanAll);
        w->ComboBox_RangeChange();
        QCOMPARE(w->ShownFromMs(), t0);

        // The wheel zooms and stops the following; new samples leave the view alone.
        const QPoint centre = w->Plot->axisRect()->rect().center();
        // One wheel notch, an angle delta of 120, at the centre of the axis rect, must zoom and so
        // end following.
        QWheelEvent wheel(centre, w->Plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(w->Plot, &wheel);
        QVERIFY(!w->Following());
        QVERIFY(w->Button_Follow->isEnabled());
        const qint64 from = w->ShownFromMs();
        const qint64 to = w->ShownToMs();
        QVERIFY(to - from < 7'200'000);
        // A sample 100 s after the last must not move the zoomed view on Refresh.
        store.Append(1, t0 + 7'300'000, 30.0f);
        w->Refresh();
        QCOMPARE(w->ShownFromMs(), from);
        QCOMPARE(w->ShownToMs(), to);

        // Resuming jumps the view's end to the newest sample, t0 + 7,300,000.
        QTest::mouseClick(w->Button_Follow, Qt::LeftButton);
        QVERIFY(w->Following());
        QCOMPARE(w->ShownToMs(), t0 + 7'300'000);
    }

    void trendsSavePictureAndCsv()
    {
        TRecordingDialogs dialogs;
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        TRegisterBlock words;
        ChannelBlock(words, 215);
        form.MonitorViews()->BlockRead(0, words);
        TFormTrends* w = form.MonitorViews()->ShowTrends();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        // The name is given without an extension; the picture is saved with ".png" added and has
        // the plot's size.
        const QString png = FDir.filePath(QStringLiteral("trend"));
        dialogs.FileNames = {png};
        QTest::mouseClick(w->Button_SavePicture, Qt::LeftButton);
        QImage picture(png + QStringLiteral(".png"));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), w->Plot->size());

        // An existing file: No reopens the dialog, Yes replaces it.
        const QString csv = FDir.filePath(QStringLiteral("trend.csv"));
        // A file already at the export path makes the dialog ask before overwriting it.
        QFile old(csv);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Two file names for two rounds: the first "No" reopens the dialog, and the second "Yes"
        // replaces the file, so the question is asked twice.
        dialogs.FileNames = {csv, csv};
        dialogs.Answers = {false, true};
        QTest::mouseClick(w->Button_ExportCsv, Qt::LeftButton);
        QCOMPARE(dialogs.Asked.filter(QStringLiteral("already exists")).size(), 2);
        // The export uses CRLF line endings: a header and one row, for the single block read.
        const QStringList lines = ReadAll(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The field separator is a semicolon where the locale's decimal point is not ".",
        // otherwise a comma.
        const QString sep = QLocale().decimalPoint() == QStringLiteral(".") ? QStringLiteral(",") : QStringLiteral(";");
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("time%1\"Ch 0 [°C]\"%1\"Ch 1 [°C]\"").arg(sep));
        // The row ends with 21.5 for channel 1 and then an empty field, because channel 2 timed
        // out.
        QVERIFY(lines.at(1).endsWith(QStringLiteral("%1%2%1").arg(sep, QLocale().toString(21.5, 'f', 1))));
    }

    void trafficListFiltersSavesAndCopies()
    {
        TRecordingDialogs dialogs;
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        // Six frames are reported: a read request, its reply of 100 registers holding 7, the
        // request again, two stray bytes, a write, and an exception reply.
        const QByteArray read0 = Hex("01 03 00 00 00 64 44 21");
        Report(TTrafficKind::Sent, read0);
        Report(TTrafficKind::Received, ReadReply(1, QVector<uint16_t>(100, 7)));
        Report(TTrafficKind::Sent, read0);
        Report(TTrafficKind::Received, Hex("FF FE"));
        Report(TTrafficKind::Sent, WithCrc(Hex("01 06 03 F2 05 FF")));
        Report(TTrafficKind::Received, WithCrc(Hex("01 86 02")));

        Child<QAction>(&form, "TrafficMonitor1")->trigger();
        TFormTraffic* w = form.MonitorViews()->TrafficWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->Table->model()->rowCount(), 6);
        // Row 4 is the write. Register 0x03F2 is shown in decimal as 1010.
        QCOMPARE(w->Table->model()->index(4, TTrafficModel::ColText).data().toString(),
            QStringLiteral("Write 0x05FF to 1010 (find new, line 1)"));

        // Entries while shown arrive with the window's refresh.
        Report(TTrafficKind::Sent, read0);
        // Entries reported while the window is open appear only after its refresh, so the count is
        // polled.
        QTRY_COMPARE(w->Table->model()->rowCount(), 7);

        QTest::mouseClick(w->CheckBox_ErrorsOnly, Qt::LeftButton, {}, QPoint(5, w->CheckBox_ErrorsOnly->height() / 2));
        // With errors only, just the stray bytes and the exception reply remain.
        QCOMPARE(w->Table->model()->rowCount(), 2);
        QCOMPARE(w->Table->model()->index(0, TTrafficModel::ColText).data().toString(),
            QStringLiteral("Bytes outside a frame"));
        QCOMPARE(w->Table->model()->index(1, TTrafficModel::ColText).data().toString(),
            QStringLiteral("Exception 02 (illegal data address)"));

        const QString path = FDir.filePath(QStringLiteral("traffic.txt"));
        dialogs.FileNames = {path};
        // Saving writes the filtered rows, tab-separated, under a header: three lines. The CRC
        // field is empty for bytes outside a frame.
        QTest::mouseClick(w->Button_Save, Qt::LeftButton);
        const QStringList saved = ReadAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved.at(0), QStringLiteral("Time\tPort\tDir\tLength\tCRC\tMeaning\tBytes"));
        QVERIFY(saved.at(1).endsWith(QStringLiteral("\tAfComPort1\tRX\t2\t\tBytes outside a frame\tFF FE")));

        w->Table->selectRow(1);
        // Copying the selected row gives a header line and that row.
        QTest::mouseClick(w->Button_Copy, Qt::LeftButton);
        const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 2);
        QVERIFY(copied.at(1).contains(QStringLiteral("Exception 02 (illegal data address)")));

        // Paused, nothing is recorded; cleared, nothing is shown.
        QTest::mouseClick(w->CheckBox_ErrorsOnly, Qt::LeftButton, {}, QPoint(5, w->CheckBox_ErrorsOnly->height() / 2));
        // The filter has been switched off again, so the count returns to all 7 rows. While
        // paused, the report below is not recorded, and the count stays at 7 even after a Refresh.
        QTest::mouseClick(w->Button_Pause, Qt::LeftButton);
        QCOMPARE(w->Button_Pause->text(), QStringLiteral("Resume"));
        Report(TTrafficKind::Sent, read0);
        w->Refresh();
        QCOMPARE(w->Table->model()->rowCount(), 7);
        QTest::mouseClick(w->Button_Pause, Qt::LeftButton);
        // Clear runs after resuming and leaves the table empty.
        QTest::mouseClick(w->Button_Clear, Qt::LeftButton);
        QCOMPARE(w->Table->model()->rowCount(), 0);
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestMonitor)
#include "tst_monitor.moc"
