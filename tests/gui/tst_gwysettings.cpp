// The port settings panel and the gateway settings dialog on real widgets: what a
// settings block shows and leaves alone, the changed marks, the button states, and the
// writes a save hands to the polling master.

#include "ui/widgets/DlgGWYSettings.h"
#include "ui/widgets/FramePortServiceRegs.h"
#include "ScriptedSlave.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// A settings block with the given registers set, the rest 0.
struct TBlock
{
    // Index 0 stands for register 1000, so Set(1055, 1) writes Words[55]; reg must lie at or above
    // 1000 within the block.
    TRegisterBlock Words = {};
    TBlock& Set(uint16_t reg, uint16_t value)
    {
        Words[reg - 1000] = value;
        return *this;
    }
};

// restoreDefaultsMarksOnlyWhatDiffers treats this block as the defaults: shown again, nothing is
// marked or sent, and register 1008, left at 0 here, is restored to 0.
TBlock Defaults()
{
    TBlock b;
    b.Set(1001, 1).Set(1002, 96).Set(1003, 1).Set(1004, 96).Set(1005, 1).Set(1007, 1).Set(1055, 1);
    return b;
}

// The (value, register) pairs of the function 06 frames sent.
QString WritePairs(const QList<QByteArray>& frames)
{
    // Keeps only 8-byte frames with function 06 and reads both fields big-endian, the register
    // from bytes 2-3 and the value from bytes 4-5; bytes 03 EE 00 02 there give "(2, 1006)". The
    // uint8_t casts keep a byte such as 0xEE from carrying a sign into the shift and the OR.
    QStringList out;
    for (const QByteArray& f : frames)
        if (f.size() == 8 && f[1] == 0x06)
            out << QStringLiteral("(%1, %2)")
                       .arg((uint8_t(f[4]) << 8) | uint8_t(f[5]))
                       .arg((uint8_t(f[2]) << 8) | uint8_t(f[3]));
    return out.join(QLatin1Char(' '));
}

// Key presses, unlike setCurrentIndex, make the box emit activated as a user's choice would; row
// must lie within the list, or the loops never end.
void Pick(QComboBox* box, int row)
{
    // As the keyboard does it: the box is focused and moved row by row.
    box->setFocus();
    while (box->currentIndex() < row)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > row)
        QTest::keyClick(box, Qt::Key_Up);
}

struct TDialogRig
{
    // Each rig's master gets a distinct name, GS1, GS2 and so on, from the shared counter; the
    // dialog is bound to the communicator before the master opens and the dialog shows.
    TDialogRig()
        : Master(QStringLiteral("GS%1").arg(++Serial))
    {
        Dialog.BindCommunicator(&Master.Kom);
        Master.Open();
        Dialog.show();
    }
    // Ticks until the queued batch is written.
    void WriteBatch()
    {
        // At most 20 ticks, ending early once no write is queued; the frames are then read from
        // Master.Sent.
        for (int i = 0; i < 20 && Master.Kom.QueuedWrites() > 0; ++i)
            Master.Tick();
    }
    static inline int Serial = 0;
    // Declared before Dialog, so the master is built first and outlives the dialog, which holds a
    // pointer to its Kom.
    TMasterRig Master;
    TdlgGWYSettings Dialog;
};
} // namespace

class TestGWYSettings : public QObject
{
    Q_OBJECT
private slots:
    void panelListsPerPort()
    {
        TFrame_PortServiceRegs frame;
        frame.FillLists(0);
        // Channel 0 offers addresses 1 to 247, 16 baud rates and 3 parities; channel 2 gets a
        // single address entry.
        QCOMPARE(frame.ComboBox_Addr->count(), 247);
        QCOMPARE(frame.ComboBox_Addr->itemText(0), QStringLiteral("1"));
        QCOMPARE(frame.ComboBox_BaudRate->count(), 16);
        QCOMPARE(frame.Cb_Parity->count(), 3);
        QCOMPARE(frame.Cb_Stopbits->itemText(1), QStringLiteral("Two"));
        QCOMPARE(frame.ComboBox_Addr->maxVisibleItems(), 16);
        frame.FillLists(2);
        QCOMPARE(frame.ComboBox_Addr->count(), 1);
    }

    void shownValuesDoNotMark()
    {
        TFrame_PortServiceRegs frame;
        frame.FillLists(0);
        int changes = 0;
        frame.OnValueChange = [&changes](QWidget*) { ++changes; };
        // ShowRegister takes raw register values: 192 shows "19.2 kBd" and address 7 selects row
        // 6, with no OnValueChange call and no mark.
        frame.ShowRegister(TPortSetting::BaudRate, 192);
        frame.ShowRegister(TPortSetting::Address, 7);
        frame.ShowRegister(TPortSetting::Delay, 30);
        QCOMPARE(frame.ComboBox_BaudRate->currentText(), QStringLiteral("19.2 kBd"));
        QCOMPARE(frame.ComboBox_Addr->currentText(), QStringLiteral("7"));
        QCOMPARE(frame.SpEdit_Delay->text(), QStringLiteral("30 ms"));
        QCOMPARE(changes, 0);
        QCOMPARE(ChangedMark(frame.ComboBox_Addr), 0);

        // A value that maps to no row empties the text and keeps the selected row.
        frame.ShowRegister(TPortSetting::Address, 0);
        QCOMPARE(frame.ComboBox_Addr->currentText(), QString());
        QCOMPARE(SelectedRow(frame.ComboBox_Addr), 6);
        // Parity rows run 0 to 2, so 3 is off the list too and shows blank.
        frame.ShowRegister(TPortSetting::Parity, 3);
        QCOMPARE(frame.Cb_Parity->currentText(), QString());
        // A valid value again shows its row.
        frame.ShowRegister(TPortSetting::Address, 7);
        QCOMPARE(frame.ComboBox_Addr->currentText(), QStringLiteral("7"));
        // Above the spin range: what the gateway holds, not 200.
        frame.ShowRegister(TPortSetting::Delay, 250);
        QCOMPARE(frame.SpEdit_Delay->value(), 250.0);
        QCOMPARE(changes, 0);
    }

    void markedOrOpenControlsKeepTheUsersValue()
    {
        TFrame_PortServiceRegs frame;
        frame.FillLists(0);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QWidget* changed = nullptr;
        frame.OnValueChange = [&changed](QWidget* w) { changed = w; };
        Pick(frame.Cb_Parity, 2);
        QCOMPARE(changed, frame.Cb_Parity);
        QCOMPARE(ChangedMark(frame.Cb_Parity), 1);
        // The user's EVEN, row 2, is marked, so the shown 0 does not replace it however often it
        // comes; only ClearChangedMarks at the end lets the block value through.
        for (int i = 0; i < 3; ++i)
            frame.ShowRegister(TPortSetting::Parity, 0);
        QCOMPARE(frame.Cb_Parity->currentText(), QStringLiteral("EVEN"));

        // The spin buttons move in steps of 10 within 0..200 and mark the delay.
        frame.SpEdit_Delay->setFocus();
        QTest::keyClick(frame.SpEdit_Delay, Qt::Key_Up);
        QCOMPARE(frame.SpEdit_Delay->value(), 10.0);
        QCOMPARE(changed, frame.SpEdit_Delay);
        QCOMPARE(ChangedMark(frame.SpEdit_Delay), 1);
        // From 195 one step up stops at the 200 limit rather than 205, and a further step stays
        // there.
        frame.SpEdit_Delay->setValue(195);
        QTest::keyClick(frame.SpEdit_Delay, Qt::Key_Up);
        QCOMPARE(frame.SpEdit_Delay->value(), 200.0);
        QTest::keyClick(frame.SpEdit_Delay, Qt::Key_Up);
        QCOMPARE(frame.SpEdit_Delay->value(), 200.0);

        // An open list is left alone.
        frame.ShowRegister(TPortSetting::StopBits, 1);
        frame.Cb_Stopbits->showPopup();
        QTRY_VERIFY(ListOpen(frame.Cb_Stopbits));
        // Held back while the list is open, so the box keeps One; the same 2 shown after hidePopup
        // takes effect.
        frame.ShowRegister(TPortSetting::StopBits, 2);
        QCOMPARE(frame.Cb_Stopbits->currentText(), QStringLiteral("One"));
        frame.Cb_Stopbits->hidePopup();
        QTRY_VERIFY(!ListOpen(frame.Cb_Stopbits));
        frame.ShowRegister(TPortSetting::StopBits, 2);
        QCOMPARE(frame.Cb_Stopbits->currentText(), QStringLiteral("Two"));

        frame.ClearChangedMarks();
        frame.ShowRegister(TPortSetting::Parity, 0);
        QCOMPARE(frame.Cb_Parity->currentText(), QStringLiteral("NONE"));
    }

    void createdDialog()
    {
        TdlgGWYSettings dialog;
        // A new dialog has nothing to save or cancel; the USB panel and the power line box start
        // hidden, the box holding 6 entries with none selected.
        QVERIFY(!dialog.iBtn_Save->isEnabled());
        QVERIFY(!dialog.iBtn_Cancel->isEnabled());
        QVERIFY(dialog.iBtn_RestoreDef->isEnabled());
        QVERIFY(dialog.Frm_USB->isHidden());
        QVERIFY(!dialog.Frm_USB->ComboBox_BaudRate->isEnabled());
        QVERIFY(!dialog.Frm_USB->ComboBox_Addr->isEnabled());
        QVERIFY(!dialog.ExpertVisible());
        QVERIFY(dialog.ComboBox_PowerLine->isHidden());
        QCOMPARE(dialog.Frm_RS485->Label_Caption->text(), QStringLiteral("COM 0 (RS485)"));
        QCOMPARE(dialog.Frm_RS232->Label_Caption->text(), QStringLiteral("COM 1 (RS232)"));
        QCOMPARE(dialog.iBtn_Save->toolTip(), QStringLiteral("Send new values"));
        QCOMPARE(dialog.iBtn_Cancel->toolTip(), QStringLiteral("Discard changes"));
        QCOMPARE(dialog.ComboBox_PowerLine->toolTip(),
            QStringLiteral("1-Wire lines power control (see the description of Modbus registers, address 1055). "));
        QCOMPARE(dialog.ComboBox_PowerLine->count(), 6);
        QCOMPARE(dialog.ComboBox_PowerLine->currentIndex(), -1);
    }

    void saveWritesTheMarkedControlsInOrder()
    {
        // Alive for the whole test, so it records the busy message that the second save raises.
        TRecordingDialogs dialogs;
        TDialogRig rig;
        TdlgGWYSettings& d = rig.Dialog;
        d.ShowSettingsBlock(Defaults().Words);
        Pick(d.Frm_RS485->Cb_Parity, 2);
        Pick(d.Frm_RS485->Cb_Stopbits, 1);
        d.Frm_RS232->SpEdit_Delay->setValue(25);
        QVERIFY(d.iBtn_Save->isEnabled());
        QVERIFY(d.iBtn_Cancel->isEnabled());

        // Save queues the marked writes, clears those marks and turns Save and Cancel off again.
        QTest::mouseClick(d.iBtn_Save, Qt::LeftButton);
        QVERIFY(!d.iBtn_Save->isEnabled());
        QVERIFY(!d.iBtn_Cancel->isEnabled());
        QVERIFY(d.iBtn_RestoreDef->isEnabled());
        QCOMPARE(ChangedMark(d.Frm_RS485->Cb_Parity), 0);

        // A second save while the batch is still being written is refused; the marks stay.
        Pick(d.Frm_RS232->Cb_Parity, 1);
        QTest::mouseClick(d.iBtn_Save, Qt::LeftButton);
        QCOMPARE(dialogs.Asked, QStringList({QStringLiteral("error: Busy, try again.")}));
        QCOMPARE(ChangedMark(d.Frm_RS232->Cb_Parity), 1);
        QVERIFY(d.iBtn_Save->isEnabled());

        rig.WriteBatch();
        // The writes follow the order of the edits: RS485 parity row 2 as 2 to 1006, RS485 stop
        // bits row 1 as 2 to 1005, then the RS232 delay 25 to 1054.
        QCOMPARE(WritePairs(rig.Master.Sent), QStringLiteral("(2, 1006) (2, 1005) (25, 1054)"));
        // Once the first batch is written the same save goes through.
        rig.Master.Sent.clear();
        QTest::mouseClick(d.iBtn_Save, Qt::LeftButton);
        rig.WriteBatch();
        // Only the RS232 parity mark was left, row 1 going out as 1 to register 1008, and no
        // further message appears.
        QCOMPARE(WritePairs(rig.Master.Sent), QStringLiteral("(1, 1008)"));
        QCOMPARE(dialogs.Asked.size(), 1);
    }

    void saveWithoutChangesSendsNothing()
    {
        TRecordingDialogs dialogs;
        TDialogRig rig;
        rig.Dialog.iBtn_SaveClick();
        QCOMPARE(rig.Master.Kom.QueuedWrites(), 0);
        QVERIFY(!rig.Dialog.iBtn_Save->isEnabled());
        QVERIFY(dialogs.Asked.isEmpty());
    }

    void typedFractionWritesTheWholePart()
    {
        TRecordingDialogs dialogs;
        TDialogRig rig;
        QDoubleSpinBox* delay = rig.Dialog.Frm_RS485->SpEdit_Delay;
        delay->setFocus();
        QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(delay, QStringLiteral("12.7"));
        // The box keeps 12.7, but the write carries the whole part 12, not a rounded 13, to
        // register 1053.
        QCOMPARE(delay->value(), 12.7);
        rig.Dialog.iBtn_SaveClick();
        rig.WriteBatch();
        QCOMPARE(WritePairs(rig.Master.Sent), QStringLiteral("(12, 1053)"));
        // The RS232 box takes whole numbers only.
        QCOMPARE(rig.Dialog.Frm_RS232->SpEdit_Delay->decimals(), 0);
    }

    void restoreDefaultsMarksOnlyWhatDiffers()
    {
        TRecordingDialogs dialogs;
        TDialogRig rig;
        TdlgGWYSettings& d = rig.Dialog;
        // 1008 at 2 and 1055 at 4 differ from the defaults, so restoring marks only those two
        // boxes and turns Restore Defaults off, while an unchanged box such as the RS485 baud rate
        // stays unmarked.
        d.ShowSettingsBlock(Defaults().Set(1008, 2).Set(1055, 4).Words);
        QTest::mouseClick(d.iBtn_RestoreDef, Qt::LeftButton);
        QVERIFY(!d.iBtn_RestoreDef->isEnabled());
        QVERIFY(d.iBtn_Save->isEnabled());
        QCOMPARE(d.Frm_RS232->Cb_Parity->currentText(), QStringLiteral("NONE"));
        QCOMPARE(d.ComboBox_PowerLine->currentText(), QStringLiteral("1 - Power ON"));
        QCOMPARE(ChangedMark(d.Frm_RS232->Cb_Parity), 1);
        QCOMPARE(ChangedMark(d.Frm_RS485->ComboBox_BaudRate), 0);
        d.iBtn_SaveClick();
        rig.WriteBatch();
        QCOMPARE(WritePairs(rig.Master.Sent), QStringLiteral("(0, 1008) (1, 1055)"));

        // Everything at its default already: nothing marked, nothing sent.
        rig.Master.Sent.clear();
        d.ShowSettingsBlock(Defaults().Words);
        d.iBtn_RestoreDefClick();
        d.iBtn_SaveClick();
        rig.WriteBatch();
        QCOMPARE(WritePairs(rig.Master.Sent), QString());
    }

    void cancelKeepsEditsOnViewUntilTheNextBlock()
    {
        TDialogRig rig;
        TdlgGWYSettings& d = rig.Dialog;
        d.ShowSettingsBlock(Defaults().Words);
        // Row 9 shows "10"; being marked, it is not overwritten by the block shown next.
        Pick(d.Frm_RS485->ComboBox_Addr, 9);
        d.ShowSettingsBlock(Defaults().Words);
        QCOMPARE(d.Frm_RS485->ComboBox_Addr->currentText(), QStringLiteral("10"));
        // Cancel clears the marks and turns Save off but leaves the edited text; only the
        // following block, no longer held back by a mark, puts the block's "1" back.
        QTest::mouseClick(d.iBtn_Cancel, Qt::LeftButton);
        QVERIFY(!d.iBtn_Save->isEnabled());
        QCOMPARE(d.Frm_RS485->ComboBox_Addr->currentText(), QStringLiteral("10"));
        d.ShowSettingsBlock(Defaults().Words);
        QCOMPARE(d.Frm_RS485->ComboBox_Addr->currentText(), QStringLiteral("1"));
    }

    void closingKeepsEditsAndHidesTheExpertSection()
    {
        TDialogRig rig;
        TdlgGWYSettings& d = rig.Dialog;
        // Closing hides the expert section together with the power line box, while the power line
        // edit and its mark survive the close and reopen, so Save stays enabled.
        d.ShowExpert();
        QVERIFY(d.ExpertVisible());
        QVERIFY(d.ComboBox_PowerLine->isVisible());
        Pick(d.ComboBox_PowerLine, 3);
        QCOMPARE(ChangedMark(d.ComboBox_PowerLine), 1);
        // Opening through "Port settings" while it is open leaves the expert section.
        d.ShowNonModal();
        QVERIFY(d.ExpertVisible());
        d.close();
        QVERIFY(!d.ExpertVisible());
        d.ShowNonModal();
        QVERIFY(d.iBtn_Save->isEnabled());
        QCOMPARE(ChangedMark(d.ComboBox_PowerLine), 1);
        QVERIFY(d.ComboBox_PowerLine->isHidden());

        // Reset: empty boxes, no marks, Save and Cancel off.
        d.ShowSettingsBlock(Defaults().Words);
        // Right after a shown block, ResetView still empties the boxes, clears the marks and turns
        // Save off.
        d.ResetView();
        QCOMPARE(d.Frm_RS485->ComboBox_BaudRate->currentText(), QString());
        QCOMPARE(d.Frm_RS232->SpEdit_Delay->value(), 0.0);
        QCOMPARE(d.ComboBox_PowerLine->currentIndex(), -1);
        QCOMPARE(ChangedMark(d.ComboBox_PowerLine), 0);
        QVERIFY(!d.iBtn_Save->isEnabled());
    }
};

QTEST_MAIN(TestGWYSettings)
#include "tst_gwysettings.moc"
