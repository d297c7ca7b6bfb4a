// The real main window and its dialogs against the simulated gateway on the in-process
// link, driven as a user would: gateway settings changed and saved, a configuration
// saved to a file and written back into a changed gateway, and a file opened offline.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "app/widgets/FormProgressDialog.h"
#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "sim/GatewaySimulator.h"
#include "ui/widgets/DlgGWYSettings.h"
#include "ui/widgets/FramePortServiceRegs.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {
// Passed as --poll-interval; the import's gaps between steps are checked against it with 2 ms of
// timer slack.
constexpr int PollMs = 40;

// One request as the simulator received it: the ms since FClock started, whether the main window
// was enabled, whether the progress dialog was visible, and its gauge value, or -1 when no
// progress dialog exists.
struct TExchange
{
    QByteArray Request;
    qint64 AtMs;
    bool MainEnabled;
    bool ProgressShown;
    int Gauge;
};

// Changes the selection by keyboard, as a user would, one step at a time. row must be a valid
// index, or the loop never reaches it.
void Pick(QComboBox* box, int row)
{
    box->setFocus();
    while (box->currentIndex() < row)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > row)
        QTest::keyClick(box, Qt::Key_Up);
}

uint16_t Word(const QByteArray& f, int at)
{
    // A big-endian 16-bit word at offset at; e.g. bytes 00 C8 give 200. It is used for a request's
    // start register at offset 2.
    return static_cast<uint16_t>((uint8_t(f[at]) << 8) | uint8_t(f[at + 1]));
}
} // namespace

class TestE2ESettingsBackup : public QObject
{
    Q_OBJECT

    std::unique_ptr<QObject> FDemoParent;
    // FForm is created with FDemoParent as its parent argument, and the simulator is found among
    // FDemoParent's children. cleanup resets FForm first, then FDemoParent.
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TRecordingDialogs> FDialogs;
    // Not owned; points into FDemoParent's children and is cleared in cleanup.
    TGatewaySimulator* FSim = nullptr;
    QElapsedTimer FClock;
    QList<TExchange> FExchanges;
    // Frames as the master sent them: the time of sending and the poll timer's interval then.
    struct TSent
    {
        QByteArray Bytes;
        qint64 AtMs;
        int TimerInterval;
    };
    QList<TSent> FSent;

    void OpenDemo()
    {
        FDemoParent = std::make_unique<QObject>();
        // --demo gives a window already connected to the in-process simulator; the short poll
        // interval keeps the tests quick.
        const TStartupOptions options = ParseCommandLine({QStringLiteral("linkora-tool"), QStringLiteral("--demo"),
            QStringLiteral("--poll-interval"), QString::number(PollMs)});
        QVERIFY(options.Error.isEmpty());
        FForm = CreateMainWindow(options, FDemoParent.get());
        FSim = FDemoParent->findChild<TGatewaySimulator*>();
        QVERIFY(FSim);
        // Content, not timing, of the wire: replies come at once.
        FSim->SetWireTime(false);
        // Drift is turned off so register and ROM values stay as the tests set them.
        FSim->SetDriftEnabled(false);
        FClock.start();
        // Called by the simulator for each request, so the state recorded is the window's state at
        // the moment the gateway sees the request.
        FSim->OnExchange = [this](const QByteArray& request, const QByteArray&, TFault) {
            const TForm_ProgressDialog* progress = FForm->findChild<TForm_ProgressDialog*>();
            FExchanges.append({request, FClock.elapsed(), FForm->isEnabled(), progress && progress->isVisible(),
                progress ? progress->Gauge1->value() : -1});
        };
        TGWYKomunikator* kom = FForm->Communicator();
        // Wraps the communicator's send hook and calls the previous one, so the window behaves as
        // before. The timer's interval is captured at each send.
        kom->FOnSent = [this, kom, chained = kom->FOnSent](const TFrameBuffer& tx) {
            FSent.append({QByteArray(reinterpret_cast<const char*>(tx.Data), tx.Len), FClock.elapsed(),
                kom->Timer()->interval()});
            if (chained)
                chained(tx);
        };
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        // In demo mode the window is connected right after creation, without any click.
        QVERIFY(Child<TFrame_Komunikace>(FForm, "Frame_Komunikace1")->IsConnected());
        // Waits for the first version read, which shows the poll is running.
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(FForm, "Label_SWVer")->text().isEmpty(), 15000);
    }

    QList<TSent> SentWrites(int from = 0) const
    {
        QList<TSent> out;
        // Byte 1 is the Modbus function code: 0x06 writes one register and 0x10 writes several;
        // reads (0x03) are skipped.
        for (int i = from; i < FSent.size(); ++i)
            if (FSent[i].Bytes[1] == 0x06 || FSent[i].Bytes[1] == 0x10)
                out << FSent[i];
        return out;
    }

    QList<TExchange> Writes(int from = 0) const
    {
        QList<TExchange> out;
        for (int i = from; i < FExchanges.size(); ++i)
            if (FExchanges[i].Request[1] == 0x06 || FExchanges[i].Request[1] == 0x10)
                out << FExchanges[i];
        return out;
    }

    void WaitForAllChannels()
    {
        // A box's record number matches its own number only once the window has read that channel,
        // so this waits for all 40 channels.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(FForm->Boxes().begin(), FForm->Boxes().end(),
                                     [](const TFrame_SensorBox* b) { return b->Record().Number == b->Number(); }),
            15000);
    }

private slots:
    void init()
    {
        FDialogs = std::make_unique<TRecordingDialogs>();
        FExchanges.clear();
        FSent.clear();
    }

    void cleanup()
    {
        // The exchange hook uses FForm, so it is cleared before the form is destroyed.
        if (FSim)
            FSim->OnExchange = nullptr;
        FForm.reset();
        FDemoParent.reset();
        FSim = nullptr;
        FDialogs.reset();
    }

    void settingsDialogChangesTheGateway()
    {
        OpenDemo();
        // The dialog exists as a child of the window before it is ever shown, and the button below
        // shows it without blocking.
        TdlgGWYSettings* d = Child<TdlgGWYSettings>(FForm, "dlgGWYSettings");
        QTest::mouseClick(Child<QToolButton>(FForm, "SpdBtn_GWYSettings"), Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(d->windowTitle(), QStringLiteral("Gateway settings"));
        QVERIFY(!d->isModal());
        // The combos fill only after the first settings block is read.
        QTRY_COMPARE_WITH_TIMEOUT(d->Frm_RS485->ComboBox_BaudRate->currentText(), QStringLiteral("9.6 kBd"), 15000);

        Pick(d->Frm_RS485->Cb_Parity, 2);
        Pick(d->Frm_RS485->Cb_Stopbits, 1);
        d->Frm_RS232->SpEdit_Delay->setValue(25);
        // Indexes into both logs, so that only this save's traffic is sliced out below.
        const int from = FExchanges.size();
        const int fromSent = FSent.size();
        QTest::mouseClick(d->iBtn_Save, Qt::LeftButton);

        // Another edit saved while the first batch is still being written is refused.
        Pick(d->Frm_RS232->Cb_Parity, 1);
        // The first save's writes are still going, so this second save, of RS232 parity at index
        // 1, is refused with "Busy".
        QTest::mouseClick(d->iBtn_Save, Qt::LeftButton);
        QCOMPARE(FDialogs->Asked, QStringList({QStringLiteral("error: Busy, try again.")}));
        // The refused control keeps its changed mark, so its edit is not lost.
        QCOMPARE(ChangedMark(d->Frm_RS232->Cb_Parity), 1);

        TGatewayModel& gw = FSim->Model();
        // Register 0x03EE is 1006 and 0x03ED is 1005, both written with 2; 0x041E is 1054, written
        // with 0x19, which is 25, the delay.
        QTRY_COMPARE_WITH_TIMEOUT(gw.Register(1054), uint16_t(25), 15000);
        QCOMPARE(gw.Register(1006), uint16_t(2));
        QCOMPARE(gw.Register(1005), uint16_t(2));
        const QList<TExchange> writes = Writes(from);
        QCOMPARE(writes.size(), 3);
        QCOMPARE(writes[0].Request, WithCrc(Hex("01 06 03 EE 00 02")));
        QCOMPARE(writes[1].Request, WithCrc(Hex("01 06 03 ED 00 02")));
        QCOMPARE(writes[2].Request, WithCrc(Hex("01 06 04 1E 00 19")));
        // One write per tick of the 60 ms write interval. The span is at least one interval
        // however late the ticks come; the gaps themselves shrink when a late tick is caught up.
        const QList<TSent> sent = SentWrites(fromSent);
        // One write per 60 ms tick. The span from first to last must be at least 58 ms (60 ms less
        // 2 ms of slack); single gaps are not checked.
        QCOMPARE(sent.size(), 3);
        for (const TSent& w : sent)
            QCOMPARE(w.TimerInterval, 60);
        QVERIFY2(sent[2].AtMs - sent[0].AtMs >= 60 - 2, qPrintable(QString::number(sent[2].AtMs - sent[0].AtMs)));

        // What the gateway reports arrives with the next block at 1000.
        QCOMPARE(gw.WriteRegister(1003, 5), uint8_t(0));
        // The write to 1003 above changes the gateway behind the dialog; the address combo shows 5
        // once the window reads the block again.
        QTRY_COMPARE_WITH_TIMEOUT(d->Frm_RS232->ComboBox_Addr->currentText(), QStringLiteral("5"), 15000);
        // RS485 parity index 2 from the first save reads EVEN.
        QCOMPARE(d->Frm_RS485->Cb_Parity->currentText(), QStringLiteral("EVEN"));
        // The refused edit kept its mark through those blocks and goes with the next save.
        QCOMPARE(d->Frm_RS232->Cb_Parity->currentText(), QStringLiteral("ODD"));
        // Saving again sends the kept ODD edit, and register 1008 becomes 1.
        QTest::mouseClick(d->iBtn_Save, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(gw.Register(1008), uint16_t(1), 15000);

        // Restore Defaults marks the controls whose value differs from the factory's.
        QTRY_COMPARE_WITH_TIMEOUT(d->Frm_RS232->Cb_Parity->currentText(), QStringLiteral("ODD"), 15000);
        // Only the controls whose value differs from the factory's are marked, e.g. the RS232
        // delay set to 25; the RS485 baud rate stays unmarked.
        QTest::mouseClick(d->iBtn_RestoreDef, Qt::LeftButton);
        QStringList marked;
        for (TFrame_PortServiceRegs* f : {d->Frm_RS485, d->Frm_RS232})
            for (QWidget* c : {static_cast<QWidget*>(f->ComboBox_BaudRate), static_cast<QWidget*>(f->ComboBox_Addr),
                     static_cast<QWidget*>(f->Cb_Parity), static_cast<QWidget*>(f->Cb_Stopbits),
                     static_cast<QWidget*>(f->SpEdit_Delay)})
                if (ChangedMark(c))
                    marked << f->objectName() + QLatin1Char('.') + c->objectName();
        QCOMPARE(marked,
            QStringList({QStringLiteral("Frm_RS485.Cb_Parity"), QStringLiteral("Frm_RS485.Cb_Stopbits"),
                QStringLiteral("Frm_RS232.ComboBox_Addr"), QStringLiteral("Frm_RS232.Cb_Parity"),
                QStringLiteral("Frm_RS232.SpEdit_Delay")}));
        QTest::mouseClick(d->iBtn_Cancel, Qt::LeftButton);

        // Opening a connection empties the dialog until the first settings block.
        Child<QAction>(FForm, "Disconnect1")->trigger();
        // Reconnecting clears the dialog: no baud rate selected (index -1) and a delay of 0 until
        // the block is read.
        Child<QAction>(FForm, "Connect1")->trigger();
        QCOMPARE(d->Frm_RS485->ComboBox_BaudRate->currentIndex(), -1);
        QCOMPARE(d->Frm_RS232->SpEdit_Delay->value(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(d->Frm_RS485->ComboBox_BaudRate->currentText(), QStringLiteral("9.6 kBd"), 15000);

        // With the port closed the dialog does not open.
        d->hide();
        // The dialog is hidden first, so the check below shows that neither menu item reopened it.
        Child<QAction>(FForm, "Disconnect1")->trigger();
        FDialogs->Asked.clear();
        Child<QAction>(FForm, "Portsetti1")->trigger();
        Child<QAction>(FForm, "Expertsettings1")->trigger();
        // Both menu items refuse with the same message while the port is closed.
        QCOMPARE(FDialogs->Asked,
            QStringList({QStringLiteral("info: Communication port is inactive."),
                QStringLiteral("info: Communication port is inactive.")}));
        QVERIFY(!d->isVisible());
    }

    void backupRoundTrip()
    {
        QTemporaryDir dir;
        OpenDemo();
        WaitForAllChannels();
        TGatewayModel& gw = FSim->Model();
        // Gateway channels are numbered 1 to 40, while boxes are indexed 0 to 39, so box i is
        // channel i+1.
        std::array<TRomWords, 40> original;
        for (int n = 1; n <= 40; ++n)
            original[size_t(n - 1)] = gw.ChannelRom(n);

        // The name is given without an extension; the export writes gw.bin.
        FDialogs->FileNames = {dir.filePath(QStringLiteral("gw"))};
        Child<QAction>(FForm, "Export1")->trigger();
        const QString path = dir.filePath(QStringLiteral("gw.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        // 902 bytes are a 22-byte header plus 40 records of 22 bytes each: 22 + 40 × 22 = 902.
        QCOMPARE(bytes.size(), 902);
        QCOMPARE(bytes.mid(10, 6), Hex("52 B2 03 31 F8 F3"));
        for (int i = 0; i < 40; ++i)
            QCOMPARE(bytes.mid(22 + 22 * i, 22), ToBytes(FForm->Boxes().at(i)->Record()));
        // Channel 1's ROM code in the file is the gateway's, word 0 little-endian at offset 2.
        QCOMPARE(uint8_t(bytes[22 + 3]), uint8_t(original[0][0] >> 8));

        // The gateway changes: channels deleted, others assigned.
        gw.FreeChannel(1);
        // Channels 1 and 21 are freed and 12 and 33 get new ROM codes, so the import must undo
        // each of these changes.
        gw.FreeChannel(21);
        gw.AssignChannel(12, {0x2801, 0x0203, 0x0405, 0x0607});
        gw.AssignChannel(33, {0x2811, 0x1213, 0x1415, 0x1617});

        const int from = FExchanges.size();
        const int fromSent = FSent.size();
        FDialogs->FileNames = {path};
        // The true answers the overwrite confirmation.
        FDialogs->Answers = {true};
        Child<QAction>(FForm, "Import1")->trigger();
        QCOMPARE(FDialogs->Asked.mid(FDialogs->Asked.size() - 2),
            QStringList({QStringLiteral("confirm: The gateway configuration will be overwritten by the file gw.bin?"),
                QStringLiteral("info: Channels has been overwritten.")}));
        // Every channel's ROM is back to its state before the gateway was changed.
        for (int n = 1; n <= 40; ++n)
            QVERIFY2(gw.ChannelRom(n) == original[size_t(n - 1)], qPrintable(QString::number(n)));

        // Channel 21: the delete word to 1020, then four registers from 200, an interval apart;
        // the main window disabled and the progress dialog up meanwhile.
        const QList<TExchange> writes = Writes(from);
        // Two writes per channel for all 40 channels, the freeing word then the ROM block; channel
        // 21's pair starts at index 20 × 2 = 40. 0x03FC is 1020; the 0x10 write starts at 0x00C8,
        // which is 200, with 4 registers and 8 bytes.
        QCOMPARE(writes.size(), 80);
        QCOMPARE(writes[40].Request, WithCrc(Hex("01 06 03 FC 0F 14")));
        QCOMPARE(writes[41].Request.left(7), Hex("01 10 00 C8 00 04 08"));
        // Timed where the master sent them: the import waits one poll interval between steps.
        const QList<TSent> sent = SentWrites(fromSent);
        QCOMPARE(sent.size(), 80);
        QCOMPARE(sent[40].Bytes, writes[40].Request);
        // Each step waits one poll interval, so the gaps must be at least 40 − 2 = 38 ms.
        QVERIFY2(
            sent[41].AtMs - sent[40].AtMs >= PollMs - 2, qPrintable(QString::number(sent[41].AtMs - sent[40].AtMs)));
        QVERIFY(sent[42].AtMs - sent[41].AtMs >= PollMs - 2);
        // The main window stayed disabled and the progress dialog visible through every write.
        for (const TExchange& w : writes) {
            QVERIFY(!w.MainEnabled);
            QVERIFY(w.ProgressShown);
        }
        // The gauge moves 0..40 as the channels go (the simulator sees a ROM write after
        // the step that reports it).
        QCOMPARE(writes.first().Gauge, 0);
        // The gauge starts at 0, ends at 40 and never moves back.
        QCOMPARE(writes.last().Gauge, 40);
        for (int i = 1; i < writes.size(); ++i)
            QVERIFY(writes[i].Gauge >= writes[i - 1].Gauge);
        const TForm_ProgressDialog* progress = FForm->findChild<TForm_ProgressDialog*>();
        QCOMPARE(progress->windowTitle(), QStringLiteral("LINKORA Tool - Import from file"));
        QCOMPARE(progress->Gauge1->maximum(), 40);
        QCOMPARE(progress->Gauge1->value(), 40);
        // The last label names channel 39, the 0-based index of the last channel.
        QCOMPARE(progress->Label_Progress->text(), QStringLiteral("Writing channels from file gw.bin... (Channel 39)"));
        // After the import the progress dialog is hidden and the main window is enabled again.
        QVERIFY(!progress->isVisible());
        QVERIFY(FForm->isEnabled());

        // Read back, then polling resumes with block 0.
        QTRY_VERIFY_WITH_TIMEOUT(FExchanges.size() > from + 80 + 6, 15000);
        // Searches back for the last 0x10 write; the reads after it show what the window did next.
        int lastWrite = FExchanges.size() - 1;
        while (lastWrite > from && FExchanges[lastWrite].Request[1] != 0x10)
            --lastWrite;
        QList<int> reads;
        for (int i = lastWrite + 1; i < FExchanges.size(); ++i)
            if (FExchanges[i].Request[1] == 0x03)
                reads << Word(FExchanges[i].Request, 2);
        // Start registers 0, 100, 200 and 300 are the read-back; the second 0 is polling starting
        // over with block 0.
        QCOMPARE(reads.mid(0, 5), QList<int>({0, 100, 200, 300, 0}));

        // A gateway that refuses one channel: the message names it.
        gw.FreeChannel(8);
        // Gateway channel 8 is freed and then refuses a ROM write; the message calls it channel 7,
        // the box's 0-based number.
        gw.SetRomWriteRefused(8, true);
        FDialogs->FileNames = {path};
        FDialogs->Answers = {true};
        Child<QAction>(FForm, "Import1")->trigger();
        QCOMPARE(FDialogs->Asked.last(),
            QStringLiteral("error: The gateway did not take the file's ROM code in channel 7."));
    }

    void offlineOpenShowsTheFileAndSavesItBack()
    {
        QTemporaryDir dir;
        OpenDemo();
        WaitForAllChannels();
        FDialogs->FileNames = {dir.filePath(QStringLiteral("a.bin"))};
        Child<QAction>(FForm, "Export1")->trigger();
        Child<QAction>(FForm, "Disconnect1")->trigger();
        QVERIFY(!FForm->ComPort()->Active());

        // A box cleared meanwhile shows the file's channel again, with an empty error text.
        TFrame_SensorBox* ch0 = FForm->Boxes().at(0);
        // The box is cleared, so only the offline import can fill it again.
        const QString rom = ch0->Label_ROMCode->text();
        QVERIFY(!rom.isEmpty());
        ch0->ResetBox();
        FDialogs->FileNames = {dir.filePath(QStringLiteral("a.bin"))};
        Child<QAction>(FForm, "Import1")->trigger();
        // Offline the file is shown without asking for confirmation, and the error text stays
        // empty.
        QCOMPARE(ch0->Label_ROMCode->text(), rom);
        QCOMPARE(ch0->Label_Error->text(), QString());
        QVERIFY(!FDialogs->Asked.join(QLatin1Char('\n')).contains(QStringLiteral("confirm:")));

        FDialogs->FileNames = {dir.filePath(QStringLiteral("b.bin"))};
        Child<QAction>(FForm, "Export1")->trigger();
        QFile b(dir.filePath(QStringLiteral("b.bin")));
        QVERIFY(b.open(QIODevice::ReadOnly));
        const QByteArray bytes = b.readAll();
        QCOMPARE(bytes.size(), 902);
        // In a file saved offline, byte 20 of every record is 254.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(uint8_t(bytes[22 + 22 * i + 20]), uint8_t(254));

        // A file that is not a backup is refused and nothing is shown.
        QFile bad(dir.filePath(QStringLiteral("bad.bin")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // One byte short of 902, so the file is refused as not a backup.
        bad.write(bytes.left(901));
        bad.close();
        FDialogs->Asked.clear();
        FDialogs->FileNames = {dir.filePath(QStringLiteral("bad.bin"))};
        Child<QAction>(FForm, "Import1")->trigger();
        QCOMPARE(
            FDialogs->Asked, QStringList({QStringLiteral("open: Open"), QStringLiteral("error: Error reading file.")}));
    }

    void aboutFromBothMenuItemsIsTheSameDialog()
    {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QList<QDialog*> shown;
        // The zero-delay timer runs inside the modal dialog's event loop, records the active modal
        // widget and accepts it so that trigger() returns. A null entry means no modal dialog was
        // open.
        for (QAction* item : {Child<QAction>(&form, "About1"), Child<QAction>(&form, "About2")}) {
            QTimer::singleShot(0, &form, [&shown] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                shown << dialog;
                if (dialog)
                    dialog->accept();
            });
            item->trigger();
        }
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[0]);
        // The same pointer from both items means one dialog object is reused.
        QCOMPARE(shown[0], shown[1]);
        QCOMPARE(shown[0]->windowTitle(), QStringLiteral("About LINKORA Tool"));
    }

    void saveRightAfterStartWritesZeroRecords()
    {
        QTemporaryDir dir;
        // A window that was never connected or shown.
        TMainForm form;
        FDialogs->FileNames = {dir.filePath(QStringLiteral("z.bin"))};
        Child<QAction>(&form, "Export1")->trigger();
        QFile z(dir.filePath(QStringLiteral("z.bin")));
        QVERIFY(z.open(QIODevice::ReadOnly));
        const QByteArray bytes = z.readAll();
        QCOMPARE(bytes.size(), 902);
        // Export still writes a 22-byte header, and all 880 record bytes are zero.
        QCOMPARE(bytes.mid(22), QByteArray(880, '\0'));
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2ESettingsBackup)
#include "tst_e2e_settings_backup.moc"
