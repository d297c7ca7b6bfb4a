// Device management from the real main window: the search windows and their rows, the
// save flow of a found device, the channel boxes' save-new, delete and ROM code entry,
// the entry dialog's mask, and what goes on the wire for each, also when refused.

#include "Child.h"
#include "ScriptedSlave.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/VirtualLink.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/QtDialogs.h"
#include "sim/GatewaySimulator.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/FrameSensorNewBox.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/MaskInputBox.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {
// Line 1: one device in channel 0 and two new ones; line 2: one in channel 20 and one new.
const char* const ScenarioJson = R"({
  "seed": 7, "firmwareVersion": 109, "hardwareVersion": 100,
  "lines": [
    { "devices": [ { "rom": "28FF0A1B2C3D018C", "channel": 0, "temperature": 21.5 },
                   { "rom": "28FF0A1B2C3D026E", "temperature": 22.0 },
                   { "rom": "10000803A1B201DD", "temperature": 19.5 } ] },
    { "devices": [ { "rom": "2803119744AB20D0", "channel": 20, "temperature": -12.5 },
                   { "rom": "2803119744AB218E", "temperature": 18.2 } ] }
  ]
})";

int GRigNumber = 0;

// The real main window on an in-process simulated gateway. With manual ticks the poll
// timer is stopped and every tick is given by the test.
struct TRig
{
    // Each rig registers its virtual link under a new name, so the counter keeps names such as
    // "Device rig 1" and "Device rig 2" apart for every rig made in one run of the suite.
    explicit TRig(bool connect = true, bool manualTicks = true)
    {
        TSimScenario scenario;
        QString error;
        if (!ParseScenario(QByteArray(ScenarioJson), scenario, error))
            qFatal("scenario: %s", qPrintable(error));
        PortName = QStringLiteral("Device rig %1").arg(++GRigNumber);
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(PortName, link);
        // Owner is declared before Form, so members are destroyed in reverse order: the main
        // window goes first, while the simulator, a child of Owner, still exists.
        Sim = new TGatewaySimulator(scenario, &Owner);
        Sim->SetWireTime(false);
        Sim->SetDriftEnabled(false);
        Sim->AttachVirtualLink(link, PortName);
        Form = std::make_unique<TMainForm>();
        Form->SetSaveSettingsOnDestroy(false);
        Form->SetPollIntervalOverride(20);
        // The rig's name is not among the port box's usual entries, so it is added before it is
        // selected.
        Child<TFrame_Komunikace>(Form, "Frame_Komunikace1")->AfPortComboBox1->AddExtraPort(PortName);
        Child<TFrame_Komunikace>(Form, "Frame_Komunikace1")->AfPortComboBox1->SetPortName(PortName);
        // Every frame the communicator sends is copied as raw bytes into Sent. The lambda keeps
        // this, so a TRig must stay where it was built.
        Kom()->FOnSent
            = [this](const TFrameBuffer& f) { Sent << QByteArray(reinterpret_cast<const char*>(f.Data), f.Len); };
        Form->show();
        if (connect) {
            Child<TFrame_Komunikace>(Form, "Frame_Komunikace1")->CheckBox_Connect->setChecked(true);
            if (manualTicks)
                Kom()->SetTimerEnabled(false);
        }
    }

    TGWYKomunikator* Kom() const { return Form->Communicator(); }
    TFrame_SensorBox* Box(int n) const { return Form->Boxes().at(n - 1); }
    TFrame_SensorNewBox* Row(int r) const { return Form->FoundRows().at(r - 1); }
    TFrame_FindNewTab* Tab(int line) const
    {
        return line == 1 ? Child<TFrame_FindNewTab>(Form, "Frame_FindNewTab1")
                         : Child<TFrame_FindNewTab>(Form, "Frame_FindNewTab2");
    }
    TFrame_LineTab* Table(int line) const
    {
        return line == 1 ? Child<TFrame_LineTab>(Form, "Frame_LineTab1")
                         : Child<TFrame_LineTab>(Form, "Frame_LineTab2");
    }

    // One poll tick, after whatever the gateway sent meanwhile has arrived, as it would
    // between two ticks; a read the tick sends is answered before it returns.
    void Tick()
    {
        // Events are pumped first, so frames that came in since the last tick are handled before
        // the new tick sends anything.
        PumpEvents();
        const int before = Sent.size();
        Kom()->TimerTick();
        // A frame of 8 bytes with function 0x03 is a read request, and only then is a reply
        // awaited. A QVERIFY failing inside this helper returns from Tick alone, so the calling
        // test goes on after the failure is recorded.
        if (Sent.size() > before && Sent.last().size() == 8 && Sent.last()[1] == 0x03)
            QVERIFY(QTest::qWaitFor([this] { return !Kom()->AwaitingReply(); }, 5000));
        PumpEvents();
    }
    QStringList SentHex() const
    {
        QStringList out;
        for (const QByteArray& f : Sent)
            out << ToHex(f);
        return out;
    }
    // Only function 0x06 and 0x10 frames are kept. The size check keeps a frame of one byte from
    // being indexed past its end.
    QStringList Writes() const
    {
        QStringList out;
        for (const QByteArray& f : Sent)
            if (f.size() > 1 && (f[1] == 0x06 || f[1] == 0x10))
                out << ToHex(f);
        return out;
    }

    // A found-device block as the main window would read it: entry k carries the ROM
    // code 2800 000k 0000 00AA and the given index.
    void ShowFoundBlock(int line, int index)
    {
        // The block holds 20 entries of 5 words. For index 3, entry 0 shows ROM 2800 0000 0000
        // 00AA with index 3, and entry 2 shows 2800 0002 0000 00AA with index 5.
        TRegisterBlock words = {};
        for (int k = 0; k < 20; ++k) {
            words[5 * k] = 0x2800;
            words[5 * k + 1] = static_cast<uint16_t>(k);
            words[5 * k + 3] = 0x00AA;
            words[5 * k + 4] = static_cast<uint16_t>(index + k);
        }
        Form->ShowRegisterBlock(line == 1 ? 1100 : 1200, words);
    }

    QObject Owner;
    QString PortName;
    TGatewaySimulator* Sim = nullptr;
    std::unique_ptr<TMainForm> Form;
    QList<QByteArray> Sent;
};

void ClickLabel(QLabel* label)
{
    // The click lands 5 pixels in from the left edge at half height, a point inside the label.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, label->height() / 2));
}

// Types a whole code into the entry field over what it shows.
void TypeCode(TForm_MaskInputBox& d, const QString& code)
{
    // The whole field is selected first, so the typed code replaces the shown code instead of
    // being inserted into it.
    d.MaskEdit1->selectAll();
    QTest::keyClicks(d.MaskEdit1, code);
}
} // namespace

class TestDeviceManagement : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;

private slots:
    void init()
    {
        // A fresh recorder is made for every test, so Asked, Inputs and Answers never carry over
        // from one test to the next.
        FDialogs = std::make_unique<TRecordingDialogs>();
        // A ROM entry nobody scripted fails the test at once instead of waiting modally.
        SetMissingMaskInputScriptHandler([](const QString& caption) {
            // The failure is reported against this file at the point of the handler.
            QTest::qFail(qPrintable(QStringLiteral("no script queued for the ROM entry \"%1\"").arg(caption)), __FILE__,
                __LINE__);
        });
    }
    void cleanup()
    {
        // The handler is removed before the check, and any entry script that was queued but not
        // used fails the test.
        SetMissingMaskInputScriptHandler({});
        QCOMPARE(PendingMaskInputScripts(), 0);
        ClearMaskInputScripts();
        FDialogs.reset();
    }

    // With the queue empty the entry is refused at once and the handler is told which one.
    void romEntryWithoutScriptIsRefusedAtOnce()
    {
        QStringList missing;
        // This handler replaces the one set in init, so the refusal is recorded instead of failing
        // the test.
        SetMissingMaskInputScriptHandler([&missing](const QString& caption) { missing << caption; });
        QString text = QStringLiteral("0000000000000000");
        QVERIFY(!InputROMCode(QStringLiteral("ROM Code - Channel 3"), QStringLiteral("p"), text));
        // A refused entry leaves the caller's text as it was.
        QCOMPARE(text, QStringLiteral("0000000000000000"));
        QCOMPARE(missing, QStringList {QStringLiteral("ROM Code - Channel 3")});
    }

    void searchWindowLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // in the search window
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Panel1") << "Panel1" << QRect(2, 2, 508, 28) << QString() << QString();
        QTest::newRow("Close") << "Button_Close" << QRect(440, 6, 67, 19) << "Close"
                               << "Close the window";
        QTest::newRow("Find New") << "Button_FindNew" << QRect(8, 40, 75, 25) << "Find New"
                                  << "Command 0x05FF|It works only if one device is connected to the line. (Send "
                                     "command 0x05FF)";
        QTest::newRow("Panel_FindNew") << "Panel_FindNew" << QRect(88, 42, 215, 21) << QString() << QString();
        QTest::newRow("Find New All") << "Button_FindNewAll" << QRect(8, 84, 75, 25) << "Find New All"
                                      << "Command 0x06FF|Find all newly connected devices. (Send command 0x06FF)";
        QTest::newRow("Find All") << "Button_FindAll" << QRect(86, 84, 75, 25) << "Find All"
                                  << "Command 0x07FF|Find all connected devices. (Send command 0x07FF)";
        QTest::newRow("Panel2") << "Panel2" << QRect(2, 636, 508, 25) << QString() << QString();
        QTest::newRow("row 1") << "Frame_SensorNewBox1" << QRect(2, 136, 254, 36) << QString() << QString();
        QTest::newRow("row 10") << "Frame_SensorNewBox10" << QRect(2, 478, 254, 36) << QString() << QString();
        QTest::newRow("row 11") << "Frame_SensorNewBox11" << QRect(256, 136, 254, 36) << QString() << QString();
        QTest::newRow("row 20") << "Frame_SensorNewBox20" << QRect(256, 478, 254, 36) << QString() << QString();
    }
    // Both search windows must match each row. The position is mapped into the window's own
    // coordinates, because the widget may sit inside nested panels.
    void searchWindowLayout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        TMainForm form;
        for (TFrame_FindNewTab* tab : {Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1"),
                 Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2")}) {
            QCOMPARE(tab->size(), QSize(512, 662));
            auto* w = tab->findChild<QWidget*>(name);
            QVERIFY2(w, qPrintable(name));
            QCOMPARE(QRect(w->mapTo(tab, QPoint(0, 0)), w->size()), geometry);
            // Text is compared only for push buttons, and the hint only where the row gives one.
            if (auto* b = qobject_cast<QPushButton*>(w))
                QCOMPARE(b->text(), text);
            if (!hint.isEmpty())
                QCOMPARE(w->property("hint").toString(), hint);
        }
    }

    void searchWindowTextsAndRows()
    {
        TMainForm form;
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1")->Label_Caption->text(),
            QStringLiteral("Service registers - LINE 1"));
        QCOMPARE(Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2")->Label_Caption->text(),
            QStringLiteral("Service registers - LINE 2"));
        for (TFrame_FindNewTab* tab : {Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1"),
                 Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2")}) {
            QVERIFY(tab->isHidden());
            QCOMPARE(tab->Label_NewROMCode->property("hint").toString(),
                QStringLiteral("New ROM code|It displays the new ROM code found using the command 0x05FF."));
            QCOMPARE(tab->Label_Command->property("hint").toString(), QStringLiteral("Last sent command"));
            QCOMPARE(tab->Label_Status->property("hint").toString(),
                QStringLiteral("Response|Response to the sent command"));
            QCOMPARE(tab->Panel1->palette().color(QPalette::Window), QColor(0, 102, 204));
            QCOMPARE(tab->palette().color(QPalette::Window), QColor(240, 240, 240));
            QCOMPARE(tab->Label_NewROMCode->text(), QString());
            // The longest texts fit their labels whole.
            const auto fits = [](const QLabel* label, const QString& text) {
                // Text fits when its width in the label's own font is no more than the label's
                // width.
                return label->fontMetrics().horizontalAdvance(text) <= label->width();
            };
            QVERIFY(
                fits(tab->Label_Status, QStringLiteral("Operation status: CRC error when reading ROM code (0xEEE4)")));
            QVERIFY(fits(tab->Label_Command, QStringLiteral("Command: 0xFFFF")));
            QVERIFY(fits(tab->Label_NewROMCode, QStringLiteral("New: DDDDDDDDDDDDDDDD")));
            QVERIFY(fits(tab->Row(0)->Label_ROMCode, QStringLiteral("DDDDDDDDDDDDDDDD")));
            QVERIFY(fits(tab->Row(0)->Label_Index, QStringLiteral("Index: 65535")));
        }
        // There are 40 rows, 20 for each line. Row r shows channel r - 1 in bold: row 1 shows 0
        // and row 21 shows 20. Each row is a direct child of its line's window.
        QCOMPARE(form.FoundRows().size(), 40);
        for (int r = 1; r <= 40; ++r) {
            const TFrame_SensorNewBox* row = form.FoundRows().at(r - 1);
            QCOMPARE(row->parentWidget(),
                r <= 20 ? Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab1")
                        : Child<TFrame_FindNewTab>(&form, "Frame_FindNewTab2"));
            QCOMPARE(row->Label_Channel->text(), QString::number(r - 1));
            QVERIFY(row->Label_Channel->font().bold());
            QCOMPARE(row->Label_ROMCode->text(), QString());
            QCOMPARE(row->Label_Index->text(), QString());
            QVERIFY(!row->SpeedButton_Save->isEnabled());
            QCOMPARE(row->SpeedButton_Save->text(), QStringLiteral("Save"));
            QCOMPARE(row->SpeedButton_Save->property("hint").toString(),
                QStringLiteral("Save|Save to the desired channel."));
        }
    }

    // "Add New" opens the line's search window over the other line's table; "Close" undoes it.
    void addNewAndClose_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("line 1") << 1;
        QTest::newRow("line 2") << 2;
    }
    void addNewAndClose()
    {
        QFETCH(int, line);
        // The rig is not connected, so no frame can go out. The last check below depends on this.
        TRig rig(false);
        TFrame_LineTab* table = rig.Table(line);
        TFrame_LineTab* other = rig.Table(3 - line);
        TFrame_FindNewTab* tab = rig.Tab(line);
        QTest::mouseClick(table->SpeedButton_AddNew, Qt::LeftButton);
        QVERIFY(tab->isVisible());
        QVERIFY(rig.Tab(3 - line)->isHidden());
        // The search window takes the place of the other line's table.
        QCOMPARE(tab->geometry(), other->geometry());
        QVERIFY(!table->SpeedButton_AddNew->isEnabled());
        QVERIFY(other->SpeedButton_AddNew->isEnabled());
        QVERIFY(table->isVisible());
        // While the window is open, every box on this line shows Edit and Delete and hides the
        // description switch. Close reverses the Edit and switch visibility.
        for (int i = 0; i < 20; ++i) {
            QVERIFY(table->Box(i)->SpeedButton_Edit->isVisible());
            QVERIFY(!table->Box(i)->SpeedButton_DescrSwitch->isVisible());
            QVERIFY(table->Box(i)->SpeedButton_Delete->isVisible());
        }
        QTest::mouseClick(tab->Button_Close, Qt::LeftButton);
        QVERIFY(tab->isHidden());
        QVERIFY(table->SpeedButton_AddNew->isEnabled());
        QVERIFY(other->isVisible());
        for (int i = 0; i < 20; ++i) {
            QVERIFY(!table->Box(i)->SpeedButton_Edit->isVisible());
            QVERIFY(table->Box(i)->SpeedButton_DescrSwitch->isVisible());
        }
        QVERIFY(rig.Sent.isEmpty());
    }

    // The save flow of a found device from the row's "Save" button to the frame on the wire.
    void saveFoundDeviceOnTheWire_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("frame"); // empty: refused
        QTest::addColumn<QString>("error");
        const QString e1 = "error: Incorrect input. Enter a channel number 0 to 19.";
        const QString e2 = "error: Incorrect input. Enter a channel number 20 to 39.";
        QTest::newRow("index 3 into 5") << 1 << "5"
                                        << "01 06 03 F2 83 05 89 4E" << QString();
        QTest::newRow("index 3 into 25") << 2 << "25"
                                         << "01 06 03 FC 83 19 E9 44" << QString();
        QTest::newRow("' 7 '") << 1 << " 7 "
                               << "01 06 03 F2 83 07 08 8F" << QString();
        QTest::newRow("19") << 1 << "19"
                            << "01 06 03 F2 83 13 08 80" << QString();
        QTest::newRow("20 on line 1") << 1 << "20" << QString() << e1;
        QTest::newRow("-1") << 1 << "-1" << QString() << e1;
        QTest::newRow("7a") << 1 << "7a" << QString() << e1;
        QTest::newRow("5 on line 2") << 2 << "5" << QString() << e2;
    }
    void saveFoundDeviceOnTheWire()
    {
        QFETCH(int, line);
        QFETCH(QString, entry);
        QFETCH(QString, frame);
        QFETCH(QString, error);
        TRig rig;
        // Index 3 puts entry 0, with index 3, into the line's first row, row 1 or row 21.
        rig.ShowFoundBlock(line, 3);
        TFrame_SensorNewBox* row = rig.Row(line == 1 ? 1 : 21);
        QCOMPARE(row->Label_Index->text(), QStringLiteral("Index: 3"));
        // The queued answer is what the recorder returns to the save question.
        FDialogs->Inputs.push_back(entry);
        QTest::mouseClick(row->SpeedButton_Save, Qt::LeftButton);
        const QString question = line == 1
            ? QStringLiteral("input: Save device with index: 3 / Enter target position (channel number 0-19): ")
            : QStringLiteral("input: Save device with index: 3 / Enter target position (channel number 20-39): ");
        QCOMPARE(FDialogs->Asked.value(0), question);
        // One tick lets a write that was accepted reach the wire.
        rig.Tick();
        if (frame.isEmpty()) {
            // A refused entry adds the error after the question, and no write is sent.
            QCOMPARE(FDialogs->Asked, (QStringList {question, error}));
            QCOMPARE(rig.Writes(), QStringList());
        } else {
            QCOMPARE(FDialogs->Asked, QStringList {question});
            QCOMPARE(rig.Writes(), QStringList {frame});
        }
    }

    // The channel box's own commands, clicked as the user does, and the block read after them.
    void boxCommandsOnTheWire_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("nextRead"); // the read request after the pause
        QTest::newRow("delete sequence 21") << "delete" << 21 << "01 06 03 FC 0F 14 4C 41"
                                            << "01 03 00 C8 00 64";
        QTest::newRow("save-new sequence 1") << "save-new" << 1 << "01 06 03 F2 09 00 2E 2D"
                                             << "01 03 00 00 00 64";
    }
    void boxCommandsOnTheWire()
    {
        QFETCH(QString, button);
        QFETCH(int, n);
        QFETCH(QString, frame);
        QFETCH(QString, nextRead);
        TRig rig;
        // The first tick reads block 1000 before any box command is given.
        rig.Tick(); // block 1000
        TFrame_SensorBox* box = rig.Box(n);
        if (button == QLatin1String("save-new")) {
            // Edit is visible only while the line's search window is open, as addNewAndClose
            // shows, so Add New is clicked first.
            QTest::mouseClick(rig.Table(n <= 20 ? 1 : 2)->SpeedButton_AddNew, Qt::LeftButton);
            QTest::mouseClick(box->SpeedButton_Edit, Qt::LeftButton);
        } else {
            QTest::mouseClick(box->SpeedButton_Delete, Qt::LeftButton);
        }
        // Neither command asks anything before it is queued.
        QVERIFY(FDialogs->Asked.isEmpty());
        for (int i = 0; i < 3; ++i)
            rig.Tick(); // the write, the pause, the next read
        QCOMPARE(rig.Writes(), QStringList {frame});
        // Only function, register and count are listed in nextRead; WithCrc adds the checksum
        // before the compare.
        QCOMPARE(rig.SentHex().last(), ToHex(WithCrc(Hex(qPrintable(nextRead)))));
    }

    // A click on the ROM code of the box shown as Ch12 opens the entry with its caption
    // and current code; the typed code goes out with function 16 from register 120.
    void editChannelOnTheWire()
    {
        TRig rig;
        QString caption;
        QString started;
        // The script runs while the entry is open. It records the caption and the starting code,
        // then types a code in lower case.
        QueueMaskInputScript([&](TForm_MaskInputBox& d) {
            caption = d.windowTitle();
            started = d.Entry();
            TypeCode(d, QStringLiteral("021cb801000000a2"));
            QTest::mouseClick(d.Button_OK, Qt::LeftButton);
        });
        ClickLabel(rig.Box(13)->Label_ROMCode);
        QCOMPARE(caption, QStringLiteral("ROM Code - Channel 12"));
        QCOMPARE(started, QStringLiteral("0000000000000000"));
        QVERIFY(FDialogs->Asked.isEmpty());
        // The channel's block is the first read after the write, and the box shows the new code.
        const QString rom = QStringLiteral("01 10 00 78 00 04 08 02 1C B8 01 00 00 00 A2 ED C3");
        const auto readFollows = [&] {
            const int at = rig.SentHex().indexOf(rom);
            return at >= 0 && at + 1 < rig.SentHex().size();
        };
        // At most 4 ticks are given, stopping once some frame follows the write.
        for (int i = 0; i < 4 && !readFollows(); ++i)
            rig.Tick();
        QCOMPARE(rig.Writes(), QStringList {rom});
        QCOMPARE(rig.SentHex().value(rig.SentHex().indexOf(rom) + 1), ToHex(WithCrc(Hex("01 03 00 64 00 64"))));
        // The code typed in lower case is shown in upper case.
        QCOMPARE(rig.Box(13)->ROMCodeText(), QStringLiteral("021CB801000000A2"));
        // The model is indexed by the same sequence number as Box.
        QCOMPARE(rig.Sim->Model().ChannelRom(13), (TRomWords {0x021C, 0xB801, 0x0000, 0x00A2}));
    }

    void maskEditKeyFilter()
    {
        TForm_MaskInputBox d;
        d.SetEntry(QStringLiteral("0000000000000000"));
        d.show();
        // A dash is shown after every two digits.
        QCOMPARE(d.MaskEdit1->displayText(), QStringLiteral("00-00-00-00-00-00-00-00"));
        d.MaskEdit1->setCursorPosition(0);
        // The letter g, the dash and the space are all refused, which is 3 keys, and the code
        // stays unchanged.
        QTest::keyClicks(d.MaskEdit1, QStringLiteral("g- "));
        QCOMPARE(d.RefusedKeys(), 3);
        QCOMPARE(d.MaskEdit1->displayText(), QStringLiteral("00-00-00-00-00-00-00-00"));
        d.MaskEdit1->clear();
        // An empty position is shown as an underscore.
        QCOMPARE(d.MaskEdit1->displayText(), QStringLiteral("__-__-__-__-__-__-__-__"));
        QTest::keyClicks(d.MaskEdit1, QStringLiteral("a"));
        QCOMPARE(d.MaskEdit1->displayText(), QStringLiteral("A_-__-__-__-__-__-__-__"));
        // Backspace removes the digit without adding to the refused count.
        QTest::keyClick(d.MaskEdit1, Qt::Key_Backspace);
        QCOMPARE(d.MaskEdit1->displayText(), QStringLiteral("__-__-__-__-__-__-__-__"));
        QCOMPARE(d.RefusedKeys(), 3);
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    void missingCharacterKeepsTheDialogOpen()
    {
        TForm_MaskInputBox d;
        d.SetEntry(QString());
        d.show();
        d.MaskEdit1->setCursorPosition(0);
        // 13 digits fill "28-FF-0A-1B-2C-3D-0", which is 12 digits plus 6 dashes plus 1 digit, 19
        // characters. The cursor then stands at the 14th digit.
        QTest::keyClicks(d.MaskEdit1, QStringLiteral("28FF0A1B2C3D0")); // 13 of 16
        QTest::mouseClick(d.Button_OK, Qt::LeftButton);
        // The error is shown while the dialog stays open with no result set, so the user can
        // finish the code.
        QCOMPARE(FDialogs->Asked, QStringList {"error:    Missing character.   "});
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // The first empty position, after "28-FF-0A-1B-2C-3D-0", is selected.
        QCOMPARE(d.MaskEdit1->selectionStart(), 19);
        QCOMPARE(d.MaskEdit1->selectedText().size(), 1);
    }

    // Enter is OK and Escape Cancel, from inside the field.
    void enterAndEscape_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    void enterAndEscape()
    {
        QFETCH(int, key);
        QFETCH(bool, accepted);
        // The script types a full code and presses the key; the dialog must have closed after it.
        QueueMaskInputScript([&](TForm_MaskInputBox& d) {
            TypeCode(d, QStringLiteral("28FF0A1B2C3D018C"));
            QTest::keyClick(d.MaskEdit1, Qt::Key(key));
            QCOMPARE(d.isVisible(), false);
        });
        QString text = QStringLiteral("0000000000000000");
        QCOMPARE(InputROMCode(QStringLiteral("c"), QStringLiteral("p"), text), accepted);
        // The caller's text changes only on an accept.
        QCOMPARE(text, accepted ? QStringLiteral("28FF0A1B2C3D018C") : QStringLiteral("0000000000000000"));
        QVERIFY(FDialogs->Asked.isEmpty());
    }

    // The program's own one-line input dialog (the save flow's question) answers to Enter
    // and Escape typed into its field.
    void inputDialogTakesEnterAndEscape_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    void inputDialogTakesEnterAndEscape()
    {
        QFETCH(int, key);
        QFETCH(bool, accepted);
        bool typed = false;
        // A timer of zero runs once the modal loop of InputQuery has started. If that window has
        // no line edit, it is closed so the test cannot hang, and typed stays false.
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* field = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
            if (!field) {
                if (dialog)
                    dialog->close();
                return;
            }
            QTest::keyClicks(field, QStringLiteral("7"));
            QTest::keyClick(field, Qt::Key(key));
            typed = true;
        });
        TQtDialogs qt;
        QString value;
        QCOMPARE(qt.InputQuery(QStringLiteral("Save device with index: 1"), QStringLiteral("Enter:"), value), accepted);
        QVERIFY(typed);
        // Escape leaves the value empty.
        QCOMPARE(value, accepted ? QStringLiteral("7") : QString());
    }

    // A pasted letter beyond F passes the mask but not the conversion: the error, then the
    // entry again with the pasted text, and nothing written.
    void pastedLetterIsInvalidInput()
    {
        TRig rig;
        // The letter G is outside hexadecimal.
        QGuiApplication::clipboard()->setText(QStringLiteral("28FF0A1B2C3D01G0"));
        QString reopened;
        // The first entry pastes the text and presses OK. After the error, the second entry
        // records what it reopened with and cancels.
        QueueMaskInputScript([](TForm_MaskInputBox& d) {
            d.MaskEdit1->selectAll();
            QTest::keyClick(d.MaskEdit1, Qt::Key_V, Qt::ControlModifier);
            QTest::mouseClick(d.Button_OK, Qt::LeftButton);
        });
        QueueMaskInputScript([&](TForm_MaskInputBox& d) {
            reopened = d.Entry();
            QTest::mouseClick(d.Button_Cancel, Qt::LeftButton);
        });
        ClickLabel(rig.Box(1)->Label_ROMCode);
        QCOMPARE(FDialogs->Asked, QStringList {"error:    Invalid input data.   "});
        QCOMPARE(reopened, QStringLiteral("28FF0A1B2C3D01G0"));
        // A tick shows that nothing was queued.
        rig.Tick();
        QCOMPARE(rig.Writes(), QStringList());
    }

    // A code whose check byte is wrong is written only on Yes; No brings the entry back with it.
    void checkSumWarning()
    {
        TRig rig;
        QString reopened;
        QueueMaskInputScript([](TForm_MaskInputBox& d) {
            // The last byte is 9C, which differs from the 8C of the same code in the scenario.
            TypeCode(d, QStringLiteral("28FF0A1B2C3D019C"));
            QTest::mouseClick(d.Button_OK, Qt::LeftButton);
        });
        QueueMaskInputScript([&](TForm_MaskInputBox& d) {
            reopened = d.Entry();
            QTest::mouseClick(d.Button_OK, Qt::LeftButton);
        });
        // The first warning is answered No, which brings the entry back. OK there gives the same
        // warning, and the answer Yes lets the write go out.
        FDialogs->Answers = {false, true};
        ClickLabel(rig.Box(21)->Label_ROMCode);
        QCOMPARE(reopened, QStringLiteral("28FF0A1B2C3D019C"));
        QCOMPARE(FDialogs->Asked.size(), 2);
        QVERIFY(FDialogs->Asked[0].startsWith(QStringLiteral("warning: The ROM code 28FF0A1B2C3D019C fails")));
        QCOMPARE(FDialogs->Asked[1], FDialogs->Asked[0]);
        rig.Tick();
        // Box 21's write starts at register 0x00C8, carrying the typed code.
        QCOMPARE(rig.Writes(), QStringList {ToHex(WithCrc(Hex("01 10 00 C8 00 04 08 28 FF 0A 1B 2C 3D 01 9C")))});
    }

    // A second command while the first still waits is refused with "Busy, try again.";
    // in the timeout state every command is refused with its own text; neither sends anything.
    void refusedCommandsTellTheUser()
    {
        TRig rig;
        // The first block read is done, so the first delete is the only thing waiting.
        rig.Tick();
        QTest::mouseClick(rig.Box(3)->SpeedButton_Delete, Qt::LeftButton);
        // The second delete comes while box 3's write still waits, so it is refused and only box
        // 3's write (0x02 for channel 2) is sent.
        QTest::mouseClick(rig.Box(4)->SpeedButton_Delete, Qt::LeftButton);
        QCOMPARE(FDialogs->Asked, QStringList {"error: Busy, try again."});
        for (int i = 0; i < 3; ++i)
            rig.Tick();
        QCOMPARE(rig.Writes(), QStringList {"01 06 03 F2 0F 02 AC 4C"});
        QCOMPARE(rig.SentHex().last(), ToHex(WithCrc(Hex("01 03 00 00 00 64"))));

        FDialogs->Asked.clear();
        rig.Sent.clear();
        // The timeout state is set on the counters directly, without any real loss of answers.
        rig.Kom()->Counters().FTimeout = true;
        QTest::mouseClick(rig.Table(1)->SpeedButton_AddNew, Qt::LeftButton);
        // Found rows are filled so that a refused search can be seen to leave them alone.
        rig.ShowFoundBlock(1, 0);
        QTest::mouseClick(rig.Tab(1)->Button_FindNewAll, Qt::LeftButton);
        // Nothing was sent, so the rows of the last search stay.
        QVERIFY(rig.Row(1)->ShowsDevice());
        QTest::mouseClick(rig.Box(3)->SpeedButton_Delete, Qt::LeftButton);
        QTest::mouseClick(rig.Box(3)->SpeedButton_Edit, Qt::LeftButton);
        ClickLabel(rig.Box(3)->Label_ROMCode); // refused before the entry opens
        // The save flow asks its question before it checks the gateway, so the question and its
        // input come before that action's timeout text.
        FDialogs->Inputs.push_back(QStringLiteral("5"));
        QTest::mouseClick(rig.Row(1)->SpeedButton_Save, Qt::LeftButton);
        const QString timeout = QStringLiteral(
            "error: The gateway does not answer. Nothing was sent; try again when the connection works.");
        // The four timeouts come from Find New All, Delete, Edit and the label click, in that
        // order; then the save question, then the save's timeout.
        QCOMPARE(FDialogs->Asked,
            (QStringList {timeout, timeout, timeout, timeout,
                "input: Save device with index: 0 / Enter target position (channel number 0-19): ", timeout}));
        QCOMPARE(rig.Kom()->QueuedWrites(), 0);
        QVERIFY(rig.Sent.isEmpty());
    }

    // With the port closed every action says so and nothing reaches the wire.
    void closedPortRefusesEveryAction()
    {
        // The port is never opened.
        TRig rig(false);
        // Add New gives no message. Each search and each box action gives one: three searches plus
        // save, edit, delete and the label click make 7.
        QTest::mouseClick(rig.Table(2)->SpeedButton_AddNew, Qt::LeftButton);
        // A filled block goes in before each search, so each refused search can be seen to clear
        // the window.
        rig.ShowFoundBlock(2, 0);
        QTest::mouseClick(rig.Tab(2)->Button_FindNew, Qt::LeftButton);
        rig.ShowFoundBlock(2, 0);
        QTest::mouseClick(rig.Tab(2)->Button_FindNewAll, Qt::LeftButton);
        rig.ShowFoundBlock(2, 0);
        QTest::mouseClick(rig.Tab(2)->Button_FindAll, Qt::LeftButton);
        // The window is cleared all the same.
        QVERIFY(!rig.Row(21)->ShowsDevice());
        rig.ShowFoundBlock(2, 0);
        FDialogs->Inputs.push_back(QStringLiteral("25"));
        QTest::mouseClick(rig.Row(21)->SpeedButton_Save, Qt::LeftButton);
        QTest::mouseClick(rig.Box(30)->SpeedButton_Edit, Qt::LeftButton);
        QTest::mouseClick(rig.Box(30)->SpeedButton_Delete, Qt::LeftButton);
        ClickLabel(rig.Box(30)->Label_ROMCode);
        QCOMPARE(FDialogs->Asked, QStringList(7, QStringLiteral("info: Communication port is inactive.")));
        // The save is refused before its question, so the queued input stays.
        QCOMPARE(FDialogs->Inputs.size(), size_t(1)); // never asked
        QVERIFY(rig.Sent.isEmpty());
        // The simulator saw no request either.
        QCOMPARE(rig.Sim->RequestsReceived(), 0);
    }

    // The whole search-and-assign flow on a running link against the simulated gateway.
    void searchAndAssignEndToEnd_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("line 1") << 1;
        QTest::newRow("line 2") << 2;
    }
    void searchAndAssignEndToEnd()
    {
        QFETCH(int, line);
        // The poll timer runs here, so every wait is a retry with a timeout instead of a manual
        // tick.
        TRig rig(true, false);
        TGatewayModel& model = rig.Sim->Model();
        const int base = line == 1 ? 0 : 20; // first channel number shown on the line
        const int firstRow = base + 1; // the line's first row and box sequence number
        // These codes are the scenario's devices that have no channel.
        const QStringList fresh
            = line == 1 ? QStringList {"28FF0A1B2C3D026E", "10000803A1B201DD"} : QStringList {"2803119744AB218E"};
        const int wait = 20000;
        // The first box leaves the all-zero code once the line's block has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.Box(firstRow)->ROMCodeText() != QStringLiteral("0000000000000000"), wait);

        QTest::mouseClick(rig.Table(line)->SpeedButton_AddNew, Qt::LeftButton);
        QTest::mouseClick(rig.Tab(line)->Button_FindNewAll, Qt::LeftButton);
        // Cleared at once; filled when the found-device block has been read after the command.
        for (int r = firstRow; r < firstRow + 20; ++r)
            QVERIFY(!rig.Row(r)->ShowsDevice());
        QTRY_COMPARE_WITH_TIMEOUT(rig.Tab(line)->Label_Command->text(), QStringLiteral("Command: 0x06FF"), wait);
        QTRY_VERIFY_WITH_TIMEOUT(rig.Row(firstRow + fresh.size() - 1)->ShowsDevice(), wait);
        QStringList shown;
        for (int r = firstRow; r < firstRow + 20; ++r)
            if (rig.Row(r)->ShowsDevice())
                shown << rig.Row(r)->Label_ROMCode->text();
        // Sets are compared because the order of the found rows is not fixed.
        QCOMPARE(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(fresh.begin(), fresh.end()));

        // "Save" on the first row, into channel base + 7.
        TFrame_SensorNewBox* row = rig.Row(firstRow);
        const QString saved = row->Label_ROMCode->text();
        // The row is saved into the typed channel, base + 7.
        FDialogs->Inputs.push_back(QString::number(base + 7));
        QTest::mouseClick(row->SpeedButton_Save, Qt::LeftButton);
        TFrame_SensorBox* box7 = rig.Box(firstRow + 7);
        QTRY_COMPARE_WITH_TIMEOUT(box7->ROMCodeText(), saved, wait);
        // The model holds the same code as the box.
        QCOMPARE(RomCodeText(model.ChannelRom(firstRow + 7)), saved);
        QCOMPARE(box7->Label_ROMCode->text(), saved);

        // "Find New" with exactly one new device left on line 1 (on line 2, none is left:
        // save the found one first by deleting the saved channel again).
        if (line == 2) {
            QTest::mouseClick(box7->SpeedButton_Delete, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(box7->Label_ROMCode->text().isEmpty(), wait);
            QVERIFY(!model.ChannelAssigned(firstRow + 7));
            QCOMPARE(box7->Colour(), QColor(Qt::white));
        }
        const QString single = line == 1 ? (fresh[0] == saved ? fresh[1] : fresh[0]) : saved;
        QTest::mouseClick(rig.Tab(line)->Button_FindNew, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Tab(line)->Label_NewROMCode->text(), QStringLiteral("New: ") + single, wait);
        QTRY_COMPARE_WITH_TIMEOUT(
            rig.Tab(line)->Label_Status->text(), QStringLiteral("Operation status: OK (0xFFFF)"), wait);

        // Save-new on the box shown as base + 9.
        TFrame_SensorBox* box9 = rig.Box(firstRow + 9);
        // Save-new on this box stores the code that Find New just found.
        QTest::mouseClick(box9->SpeedButton_Edit, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(box9->ROMCodeText(), single, wait);
        QCOMPARE(RomCodeText(model.ChannelRom(firstRow + 9)), single);

        // Delete frees the channel; the box clears on the free position.
        QTest::mouseClick(box9->SpeedButton_Delete, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(box9->Label_ROMCode->text().isEmpty(), wait);
        QVERIFY(!model.ChannelAssigned(firstRow + 9));

        // A code typed into the box shown as base + 12 is written and shown.
        QueueMaskInputScript([](TForm_MaskInputBox& d) {
            TypeCode(d, QStringLiteral("021CB801000000A2"));
            QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
        });
        // The search window is closed before the label click, and the script confirms with Return
        // instead of OK.
        QTest::mouseClick(rig.Tab(line)->Button_Close, Qt::LeftButton);
        ClickLabel(rig.Box(firstRow + 12)->Label_ROMCode);
        QTRY_COMPARE_WITH_TIMEOUT(rig.Box(firstRow + 12)->ROMCodeText(), QStringLiteral("021CB801000000A2"), wait);
        QCOMPARE(model.ChannelRom(firstRow + 12), (TRomWords {0x021C, 0xB801, 0x0000, 0x00A2}));
        // The save question is the only dialog the whole flow should show; the join lists any
        // others if this fails.
        QVERIFY2(FDialogs->Asked.size() == 1, qPrintable(FDialogs->Asked.join(QLatin1Char('\n'))));
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestDeviceManagement)
#include "tst_devicemanagement.moc"
