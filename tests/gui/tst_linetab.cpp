/*
 * Qt Test cases for TFrame_LineTab, a 512 x 662 frame that holds twenty TFrame_SensorBox channel
 * boxes below a caption and an Add New button. Each test builds a tab for a given line number, or
 * with the counting default constructor, and drives it through line states, resets, record
 * updates, descriptions and add-new mode. It then checks the caption, the colours, the box
 * numbering and what the tab copies out into backup rows, log records and box lists.
 * TFrame_LineTab::LineCounter and TFrame_SensorBox::BoxCounter are static and shared across the
 * process. The counting test therefore reads them before it constructs anything.
 */
#include "ui/widgets/FrameLineTab.h"
#include "TestSupport.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {
// Only the channel number, the four ROM words and the error code vary between records. The first
// value is always 250 and the other four are 0, so comparisons of whole records stay
// deterministic.
TChannelRecord Record(uint8_t number, TRomWords rom, uint8_t error)
{
    TChannelRecord r;
    r.Number = number;
    r.ROMCode = rom;
    r.Values = {250, 0, 0, 0, 0};
    r.ErrorCode = error;
    return r;
}

// HotLight is the frame colour expected while a line shows its name or an OK state, and DarkRed is
// the colour for a line fault. Both are compared with TFrame_LineTab::Colour(), never with a box's
// colour.
const QColor HotLight(0, 102, 204);
const QColor DarkRed(210, 0, 0);
} // namespace

class TestLineTab : public QObject
{
    Q_OBJECT
private slots:
    void createdEmptyWithLineName()
    {
        TFrame_LineTab line1(1, nullptr);
        TFrame_LineTab line2(2, nullptr);
        QCOMPARE(line1.size(), QSize(512, 662));
        QCOMPARE(line1.Label_Caption->text(), QStringLiteral("LINE 1"));
        QCOMPARE(line2.Label_Caption->text(), QStringLiteral("LINE 2"));
        QCOMPARE(line2.Colour(), HotLight);
        QCOMPARE(line1.Label_Caption->pos(), QPoint(8, 8));
        QCOMPARE(line1.Label_Caption->font().pixelSize(), 15);
        QVERIFY(line1.Label_Caption->font().bold());
        QCOMPARE(line1.SpeedButton_AddNew->geometry(), QRect(436, 6, 71, 19));
        QCOMPARE(line1.SpeedButton_AddNew->text(), QStringLiteral("Add New"));
        QCOMPARE(line1.SpeedButton_AddNew->property("hint").toString(),
            QStringLiteral("Add a new device|Opens a window that allows you to find and assign devices."));

        // For index i, box number 21 + i has the label "Ch" followed by 20 + i, one below its
        // number. So box 0 shows "Ch20" while its number is 21.
        QCOMPARE(line2.Boxes().size(), size_t(20));
        for (int i = 0; i < 20; ++i) {
            const TFrame_SensorBox* box = line2.Box(i);
            QCOMPARE(box->objectName(), QStringLiteral("Frame_SensorBox%1").arg(i + 1));
            QCOMPARE(box->Number(), 21 + i);
            QCOMPARE(box->Label_Channel->text(), QStringLiteral("Ch%1").arg(20 + i));
            // Boxes 0 to 9 form a left column at x 2 and boxes 10 to 19 a right column at x 256,
            // with rows 63 px apart from y 30. For example, i = 13 lies at (256, 30 + 63 * 3) =
            // (256, 219).
            QCOMPARE(box->pos(), QPoint(i < 10 ? 2 : 256, 30 + 63 * (i % 10)));
            QCOMPARE(box->Colour(), QColor(255, 255, 255));
            QCOMPARE(box->Label_ROMCode->text(), QString());
        }
        QCOMPARE(line1.findChild<TFrame_SensorBox*>(QStringLiteral("Frame_SensorBox20"))->Number(), 20);
    }

    void countingConstructorTakesTheNextNumbers()
    {
        // The counters are read first so that the checks depend only on offsets. The first tab
        // takes the next twenty box numbers and the second the twenty after them, so
        // second.Box(19) is boxes + 40.
        const int lines = TFrame_LineTab::LineCounter();
        const int boxes = TFrame_SensorBox::BoxCounter();
        TFrame_LineTab first;
        TFrame_LineTab second;
        QCOMPARE(int(first.LineNumber()), lines + 1);
        QCOMPARE(int(second.LineNumber()), lines + 2);
        QCOMPARE(first.Box(0)->Number(), boxes + 1);
        QCOMPARE(second.Box(19)->Number(), boxes + 40);
        QCOMPARE(TFrame_LineTab::LineCounter(), lines + 2);
    }

    void lineStates_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("colour");
        // Error code 1 gives "Line in high" and code 2 gives "Short circuit", both in DarkRed.
        // Codes 0 and 5 give "OK" in HotLight, so a code other than 1 and 2 is no fault here.
        QTest::newRow("0") << 0 << "LINE 2 - OK" << HotLight;
        QTest::newRow("1") << 1 << "LINE 2 - Line in high" << DarkRed;
        QTest::newRow("2") << 2 << "LINE 2 - Short circuit" << DarkRed;
        QTest::newRow("5") << 5 << "LINE 2 - OK" << HotLight;
    }
    void lineStates()
    {
        QFETCH(int, code);
        QFETCH(QString, caption);
        QFETCH(QColor, colour);
        TFrame_LineTab line(2, nullptr);
        // A fault is shown first so that each row proves the later call replaces both caption and
        // colour. Code 0, for instance, must turn DarkRed back to HotLight.
        line.ShowLineState(2);
        line.ShowLineState(code);
        QCOMPARE(line.Label_Caption->text(), caption);
        QCOMPARE(line.Colour(), colour);
        // The caption's text fits its label, whatever its length.
        QVERIFY(line.Label_Caption->width() >= line.Label_Caption->sizeHint().width());
        // The frame's colour does not leak into the boxes.
        QCOMPARE(line.Box(0)->Colour(), QColor(255, 255, 255));

        // ShowLineName drops the " - state" suffix and restores HotLight, whatever state was shown
        // before.
        line.ShowLineName();
        QCOMPARE(line.Label_Caption->text(), QStringLiteral("LINE 2"));
        QCOMPARE(line.Colour(), HotLight);
    }

    void resetLineEmptiesEverything()
    {
        TFrame_LineTab line(1, nullptr);
        // Box 4 is given a record with error code 2 and the line shows a short circuit, so
        // ResetLine must undo both the box contents and the line state.
        line.Box(4)->UpdateFromRecord(Record(5, {0x2800, 1, 2, 3}, 2));
        line.ShowLineState(2);
        line.ResetLine();
        QCOMPARE(line.Label_Caption->text(), QStringLiteral("LINE 1"));
        QCOMPARE(line.Colour(), HotLight);
        QCOMPARE(line.Box(4)->Label_ROMCode->text(), QString());
        QCOMPARE(line.Box(4)->Colour(), QColor(255, 255, 255));
        // After a reset the ROM code text is four zero words in hex, sixteen '0' characters, while
        // the ROM code label is empty.
        QCOMPARE(line.Box(4)->ROMCodeText(), QStringLiteral("0000000000000000"));
    }

    void backupRowsOfBothLines()
    {
        TFrame_LineTab line1(1, nullptr);
        TFrame_LineTab line2(2, nullptr);
        // The four ROM words are written as four uppercase 4-digit hex groups: 0x28FF, 0x0A1B,
        // 0x2C3D, 0x4E5F give "28FF0A1B2C3D4E5F".
        line1.Box(0)->UpdateFromRecord(Record(1, {0x28FF, 0x0A1B, 0x2C3D, 0x4E5F}, 0));
        line2.Box(19)->SetDescription(QStringLiteral("Boiler room"));
        TDynamicBackupArray rows;
        line1.AppendBackupRows(rows);
        line2.AppendBackupRows(rows);
        QCOMPARE(rows.size(), size_t(40));
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(int(rows[i].Number), i);
            QCOMPARE(rows[i].NumberText, QString::number(i));
        }
        QCOMPARE(rows[0].ROMCode, QStringLiteral("28FF0A1B2C3D4E5F"));
        QCOMPARE(rows[1].ROMCode, QStringLiteral("0000000000000000"));
        QCOMPARE(rows[39].Description, QStringLiteral("Boiler room"));
        QCOMPARE(rows[38].Description, QString());
    }

    void logRecordsAreCopies()
    {
        TFrame_LineTab line2(2, nullptr);
        const TChannelRecord r = Record(23, {0x1000, 0, 0, 1}, 4);
        line2.Box(2)->UpdateFromRecord(r);
        TDynamicLogArray records;
        line2.AppendLogRecords(records);
        QCOMPARE(records.size(), size_t(20));
        // The log entry compares equal to the whole record given to the box. The neighbour box was
        // never updated and reports Number 0.
        QVERIFY(records[2] == r);
        QCOMPARE(int(records[3].Number), 0);
    }

    void assignDescriptions()
    {
        TFrame_LineTab line2(2, nullptr);
        line2.Box(1)->SetDescription(QStringLiteral("kept"));
        TDynamicBackupArray rows;
        for (int i = 0; i < 20; ++i)
            rows.push_back(BackupRow(20 + i, QString(), QStringLiteral("row %1").arg(20 + i)));
        // A row whose number does not match its box leaves that box's earlier description in
        // place.
        rows[1].Number = 5; // belongs to another channel
        // The description is 40 characters long, and the box keeps only its first 30.
        rows[2].Description = QStringLiteral("0123456789012345678901234567890123456789");
        // With 19 as the second argument all twenty rows are applied, while 20 is already refused
        // below.
        line2.AssignDescriptions(rows, 19);
        QCOMPARE(line2.Box(0)->Description(), QStringLiteral("row 20"));
        QCOMPARE(line2.Box(1)->Description(), QStringLiteral("kept"));
        QCOMPARE(line2.Box(2)->Description(), QStringLiteral("012345678901234567890123456789"));
        QCOMPARE(line2.Box(19)->Description(), QStringLiteral("row 39"));

        // More rows claimed than there are boxes: nothing changes.
        rows[0].Description = QStringLiteral("changed");
        line2.AssignDescriptions(rows, 20);
        QCOMPARE(line2.Box(0)->Description(), QStringLiteral("row 20"));
        // Fewer rows than claimed: the rows there are serve, nothing is read past them.
        rows.resize(1);
        line2.AssignDescriptions(rows, 19);
        // Row 0 still carries number 20, so box 0 takes its new text. Box 19 keeps what the
        // earlier full call gave it.
        QCOMPARE(line2.Box(0)->Description(), QStringLiteral("changed"));
        QCOMPARE(line2.Box(19)->Description(), QStringLiteral("row 39"));

        // ClearDescriptions empties the description of every box in the line, not just the
        // assigned ones.
        line2.ClearDescriptions();
        QCOMPARE(line2.Box(19)->Description(), QString());
    }

    void showDescriptionsOnEveryBox()
    {
        TFrame_LineTab line1(1, nullptr);
        line1.Box(7)->SetDescription(QStringLiteral("Hall"));
        // The switch reaches every box. A box that has a description then shows it in its ROM code
        // label instead of the code.
        line1.SetShowDescriptions(true);
        QCOMPARE(line1.Box(7)->Label_ROMCode->text(), QStringLiteral("Hall"));
        QVERIFY(line1.Box(0)->ShowDescription());
        line1.SetShowDescriptions(false);
        QVERIFY(!line1.Box(19)->ShowDescription());
    }

    void addNewView()
    {
        TFrame_LineTab line1(1, nullptr);
        // isVisible is only true for shown widgets, so the frame is shown and exposed before the
        // button checks.
        line1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line1));
        for (const TFrame_SensorBox* box : line1.Boxes()) {
            QVERIFY(!box->SpeedButton_Edit->isVisible());
            QVERIFY(box->SpeedButton_DescrSwitch->isVisible());
            QVERIFY(box->SpeedButton_Delete->isVisible());
        }
        QVERIFY(line1.SpeedButton_AddNew->isEnabled());

        // Clicking Add New disables the button and puts each box in add-new view. The Edit button
        // appears, the description switch hides, and Delete stays.
        QTest::mouseClick(line1.SpeedButton_AddNew, Qt::LeftButton);
        QVERIFY(!line1.SpeedButton_AddNew->isEnabled());
        for (const TFrame_SensorBox* box : line1.Boxes()) {
            QVERIFY(box->SpeedButton_Edit->isVisible());
            QVERIFY(!box->SpeedButton_DescrSwitch->isVisible());
            QVERIFY(box->SpeedButton_Delete->isVisible());
        }
        // Disabled, a second click does nothing until the owner enables it again.
        QTest::mouseClick(line1.SpeedButton_AddNew, Qt::LeftButton);
        QVERIFY(!line1.SpeedButton_AddNew->isEnabled());

        // Leaving add-new mode is done in two steps by the owner. SetAddNewMode(false) restores
        // each box's buttons, and the Add New button is re-enabled separately.
        line1.SetAddNewMode(false);
        line1.SpeedButton_AddNew->setEnabled(true);
        QVERIFY(!line1.Box(3)->SpeedButton_Edit->isVisible());
        QVERIFY(line1.Box(3)->SpeedButton_DescrSwitch->isVisible());
    }

    void addBoxesToWithoutDuplicates()
    {
        TFrame_LineTab line1(1, nullptr);
        TFrame_LineTab line2(2, nullptr);
        QList<TFrame_SensorBox*> all;
        line1.AddBoxesTo(all);
        line2.AddBoxesTo(all);
        line1.AddBoxesTo(all);
        QCOMPARE(all.size(), 40);
        for (int n = 1; n <= 40; ++n)
            QCOMPARE(all[n - 1]->Number(), n);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test function, feeding
// it the rows of its matching _data slot.
QTEST_MAIN(TestLineTab)
#include "tst_linetab.moc"
