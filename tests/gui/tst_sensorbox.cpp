/*
 * Checks the sensor box, a widget showing one channel's record: its ROM code, five value labels,
 * error text and colour, and hover hints. Each test builds a box for a given number and feeds it
 * TChannelRecord values made by Record through UpdateFromRecord, then reads labels, hints, colour
 * and stored record back. Helpers gather the five value texts or hints, and TLabelPaints counts
 * label paints to prove a repeated record is not repainted. init sets an English (US) default
 * locale so decimals use a point; cleanup restores the locale captured when the test object was
 * built.
 */
#include "ChannelRecords.h"
#include "TestSupport.h"
#include "gateway/SensorDecode.h"
#include "platform/HintText.h"
#include "ui/widgets/FrameSensorBox.h"

#include <QToolButton>
#include <QtTest>

using TValues = std::array<uint16_t, 5>;

namespace {
// Hints are stored as a "hint" property in "tooltip|status text" form; the box puts the part
// before the bar into the tooltip and the rest into the status tip.
QString Hint(const QWidget* w)
{
    return w->property("hint").toString();
}

// The five value label texts, in order, for comparing with a whole expected list.
QStringList ValueTexts(const TFrame_SensorBox& box)
{
    return {box.Label_Value1->text(), box.Label_Value2->text(), box.Label_Value3->text(), box.Label_Value4->text(),
        box.Label_Value5->text()};
}

// The five value label hints, in the same order as ValueTexts.
QStringList ValueHints(const TFrame_SensorBox& box)
{
    return {Hint(box.Label_Value1), Hint(box.Label_Value2), Hint(box.Label_Value3), Hint(box.Label_Value4),
        Hint(box.Label_Value5)};
}

// ROM words of a device whose family byte 0x28 shows as DS18B20; the ROM text is the four words in
// hex, "2811223344556677".
const TRomWords Ds18b20 {0x2811, 0x2233, 0x4455, 0x6677};

// Counts the paint events of a box's labels. A repaint of the box itself reaches them too.
class TLabelPaints : public QObject
{
public:
    // Filters every label the box has at this moment; the channel label serves as the marker that
    // Settle repaints.
    explicit TLabelPaints(const TFrame_SensorBox& box)
    {
        for (QLabel* label : box.findChildren<QLabel*>())
            label->installEventFilter(this);
        FMarker = box.Label_Channel;
    }
    // Marker paints are only counted; every other painted label is recorded by object name so a
    // test can tell which labels were redrawn. Returning false lets each paint go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == FMarker)
                ++MarkerPaints;
            else
                Painted << watched->objectName();
        }
        return false;
    }
    // Repaints the channel label, which nothing else touches; once it has been painted,
    // every repaint asked for before it has been done too.
    bool Settle()
    {
        // Repaints queued earlier are done by the time the marker's paint arrives. Waits up to 5
        // s; false means the marker was never painted.
        const int before = MarkerPaints;
        FMarker->update();
        return QTest::qWaitFor([&] { return MarkerPaints > before; }, 5000);
    }

    QStringList Painted;
    int MarkerPaints = 0;

private:
    QWidget* FMarker = nullptr;
};
} // namespace

class TestSensorBox : public QObject
{
    Q_OBJECT
private slots:
    // A fixed locale makes value texts such as "-12.5" independent of the machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // FSavedLocale is default-constructed with the test object, so it holds the default locale
    // from before any test changed it.
    void cleanup() { QLocale::setDefault(FSavedLocale); }

    void createdEmpty()
    {
        // Box number 40 is shown as channel 39: the channel is the number minus one.
        TFrame_SensorBox box(40, nullptr);
        QCOMPARE(box.size(), QSize(254, 63));
        QCOMPARE(box.Label_Channel->text(), QStringLiteral("Ch39"));
        QCOMPARE(box.ChannelNumber(), 39);
        QCOMPARE(box.Number(), 40);
        QCOMPARE(box.Label_ROMCode->text(), QString());
        QCOMPARE(box.Label_Error->text(), QString());
        // Before any record the labels are empty, the colour is white and the ROM text is sixteen
        // zeros.
        QCOMPARE(ValueTexts(box), QStringList(5, QString()));
        QCOMPARE(Hint(box.Label_ROMCode), QStringLiteral("Edit channel|It allows to modify the ROM code."));
        QCOMPARE(box.Label_ROMCode->toolTip(), QStringLiteral("Edit channel"));
        QCOMPARE(box.Label_ROMCode->statusTip(), QStringLiteral("It allows to modify the ROM code."));
        QCOMPARE(Hint(box.SpeedButton_Edit),
            QStringLiteral("Save new|Save the new device, which was found using the command 0x05FF. (Send "
                           "command 0x0927)"));
        QCOMPARE(Hint(box.SpeedButton_Delete), QStringLiteral("Delete|Delete the position. (Send command 0x0F27)"));
        QCOMPARE(Hint(box.SpeedButton_DescrSwitch), QStringLiteral("Switch to description"));
        QCOMPARE(box.Colour(), QColor(255, 255, 255));
        QCOMPARE(box.ROMCodeText(), QStringLiteral("0000000000000000"));
        QVERIFY(!box.ShowDescription());
    }

    void countingConstructorNumbersInOrder()
    {
        // The constructor without a number takes the next value of a shared counter; a box given a
        // number explicitly leaves the counter alone.
        const int before = TFrame_SensorBox::BoxCounter();
        TFrame_SensorBox first;
        TFrame_SensorBox second;
        QCOMPARE(first.Number(), before + 1);
        QCOMPARE(second.Number(), before + 2);
        QCOMPARE(TFrame_SensorBox::BoxCounter(), before + 2);
        TFrame_SensorBox explicitOne(7, nullptr);
        QCOMPARE(TFrame_SensorBox::BoxCounter(), before + 2);
    }

    // Each row gives ROM words and five raw values, with the expected ROM text, channel hint and
    // the value texts and hints. Temperatures are signed tenths of a degree: 0xFF83 is -125, shown
    // "-12.5 °C", and 250 is "25.0 °C". On the humidity sensor 655 becomes "65.5 %". Other values
    // show as plain unsigned numbers, such as 65535.
    void showsRecord_data()
    {
        QTest::addColumn<TRomWords>("rom");
        QTest::addColumn<TValues>("values");
        QTest::addColumn<QString>("romText");
        QTest::addColumn<QString>("familyHint");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("hints");
        const QString deg = QStringLiteral(" \u00B0C");
        QTest::newRow("DS18B20 negative") << Ds18b20 << TValues {0xFF83, 1, 2, 3, 65535} << "2811223344556677"
                                          << "DS18B20|Digital thermometer. (Family code: 0x28)"
                                          << QStringList {QStringLiteral("-12.5") + deg, "1", "2", "3", "65535"}
                                          << QStringList {"Temperature", "Value2 - Reserved", "Value3 - Reserved",
                                                 "Value4 - Reserved", "Value5 - Reserved"};
        QTest::newRow("DS28E17 humidity")
            << TRomWords {0x1900, 0, 0, 1} << TValues {215, 655, 0, 0, 0} << "1900000000000001"
            << "DS28E17|Temperature and humidity sensor. (Family code: 0x19)"
            << QStringList {QStringLiteral("21.5") + deg, "65.5 %", "0", "0", "0"}
            << QStringList {"Temperature", "Humidity", "Value3 - Reserved", "Value4 - Reserved", "Value5 - Reserved"};
        QTest::newRow("DS2438 raw values")
            << TRomWords {0x26AB, 0xCDEF, 0x0123, 0x4567} << TValues {250, 1, 2, 3, 0xFFFF} << "26ABCDEF01234567"
            << "DS2438|Smart battery monitor. (Family code: 0x26)"
            << QStringList {QStringLiteral("25.0") + deg, "1", "2", "3", "65535"}
            << QStringList {"Temperature", "Value2", "Value3", "Value4", "Value5"};
        // For the iButton the first value picks the hint: 1 is "Chip is connected", 0 is "not
        // connected".
        QTest::newRow("iButton connected")
            << TRomWords {0x0100, 0, 0, 0x0042} << TValues {1, 12, 0, 0, 1} << "0100000000000042"
            << "iButton|Serial number iButton. (Family code: 0x01)" << QStringList {"1", "12", "0", "0", "1"}
            << QStringList {"Chip is connected|Chip detected on the probe.", "Connections counter", "Value3 - Reserved",
                   "Value4 - Reserved",
                   "Connection indicator|Indicates connection approximately 20 seconds after the chip is "
                   "removed."};
        QTest::newRow("iButton removed")
            << TRomWords {0x0100, 0, 0, 0x0042} << TValues {0, 12, 0, 0, 1} << "0100000000000042"
            << "iButton|Serial number iButton. (Family code: 0x01)" << QStringList {"0", "12", "0", "0", "1"}
            << QStringList {"Chip is not connected|No chip detected on the probe.", "Connections counter",
                   "Value3 - Reserved", "Value4 - Reserved",
                   "Connection indicator|Indicates connection approximately 20 seconds after the chip is "
                   "removed."};
        // All-ones ROM words give no known family, so hints fall back to "Value1" to "Value5".
        QTest::newRow("all ones unknown")
            << TRomWords {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF} << TValues {1, 2, 3, 4, 5} << "FFFFFFFFFFFFFFFF"
            << "Unknown family code" << QStringList {"1", "2", "3", "4", "5"}
            << QStringList {"Value1", "Value2", "Value3", "Value4", "Value5"};
    }
    void showsRecord()
    {
        QFETCH(TRomWords, rom);
        QFETCH(TValues, values);
        QFETCH(QString, romText);
        QFETCH(QString, familyHint);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, hints);
        TFrame_SensorBox box(3, nullptr);
        // The record carries the box's own number 3 and error code 0, so it is shown in full and
        // the box turns green.
        box.UpdateFromRecord(Record(3, rom, values, 0));
        QCOMPARE(box.Label_ROMCode->text(), romText);
        QCOMPARE(box.ROMCodeText(), romText);
        QCOMPARE(Hint(box.Label_Channel), familyHint);
        QCOMPARE(box.Label_Channel->toolTip(), HintTooltip(familyHint));
        QCOMPARE(box.Label_Channel->statusTip(), HintStatusText(familyHint));
        QCOMPARE(box.Label_Channel->cursor().shape(), Qt::WhatsThisCursor);
        QCOMPARE(ValueTexts(box), texts);
        QCOMPARE(ValueHints(box), hints);
        QCOMPARE(box.Label_Value5->cursor().shape(), Qt::WhatsThisCursor);
        QCOMPARE(box.Label_Error->text(), QStringLiteral("OK"));
        QCOMPARE(box.Label_Error->toolTip(), QStringLiteral("Error code"));
        QCOMPARE(box.Label_Error->statusTip(), QStringLiteral("Error code: OK"));
        QCOMPARE(box.Colour(), QColor(215, 255, 215));
    }

    // Codes 0 to 5 have fixed texts, with 0 green and 1 to 5 red; 17 falls back to "Undefined
    // error code" and 254 to empty text, both grey.
    void errorTextsAndColours_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("0") << 0 << "OK" << QColor(215, 255, 215);
        QTest::newRow("1") << 1 << "Line in high" << QColor(255, 215, 215);
        QTest::newRow("2") << 2 << "Short circuit" << QColor(255, 215, 215);
        QTest::newRow("3") << 3 << "Not supp. family" << QColor(255, 215, 215);
        QTest::newRow("4") << 4 << "CRC error" << QColor(255, 215, 215);
        QTest::newRow("5") << 5 << "Timeout" << QColor(255, 215, 215);
        QTest::newRow("17") << 17 << "Undefined error code" << QColor(240, 240, 240);
        QTest::newRow("254 with device") << 254 << "" << QColor(240, 240, 240);
    }
    void errorTextsAndColours()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        TFrame_SensorBox box(12, nullptr);
        box.UpdateFromRecord(Record(12, Ds18b20, {250, 0, 0, 0, 0}, static_cast<uint8_t>(code)));
        QCOMPARE(box.Label_Error->text(), text);
        QCOMPARE(Hint(box.Label_Error), QStringLiteral("Error code|Error code: ") + text);
        QCOMPARE(box.Colour(), colour);
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("2811223344556677"));
        // The value labels stay white whatever the box colour.
        QCOMPARE(box.Label_Value1->palette().color(QPalette::Window), QColor(255, 255, 255));
    }

    void freePositionClearsTheBox()
    {
        TFrame_SensorBox box(1, nullptr);
        box.UpdateFromRecord(Record(1, Ds18b20, {250, 1, 2, 3, 4}, 5));
        // Error code 255 marks a free position: whatever was shown before is cleared, hints and
        // cursors included.
        const TChannelRecord free = Record(1, {0x1000, 1, 2, 3}, {9, 9, 9, 9, 9}, 255);
        box.UpdateFromRecord(free);
        QCOMPARE(box.Label_ROMCode->text(), QString());
        QCOMPARE(box.Label_Error->text(), QString());
        QCOMPARE(ValueTexts(box), QStringList(5, QString()));
        QCOMPARE(box.Colour(), QColor(255, 255, 255));
        for (const QWidget* w : std::initializer_list<const QWidget*> {
                 box.Label_Channel, box.Label_Value1, box.Label_Value5, box.Label_Error}) {
            QCOMPARE(w->toolTip(), QString());
            QCOMPARE(w->statusTip(), QString());
            QVERIFY(!w->testAttribute(Qt::WA_SetCursor));
        }
        QCOMPARE(box.Label_Channel->text(), QStringLiteral("Ch0"));
        // The free record is still stored, and its ROM words give "1000000100020003" as the ROM
        // text even though the label is empty.
        QVERIFY(box.Record() == free);
        QCOMPARE(box.ROMCodeText(), QStringLiteral("1000000100020003"));
    }

    // The boxes are updated on every poll of their block; what has not changed must not
    // be painted again.
    void unchangedRecordRepaintsNothing_data()
    {
        QTest::addColumn<TChannelRecord>("record");
        QTest::newRow("device") << Record(6, Ds18b20, {250, 1, 2, 3, 4}, 0);
        QTest::newRow("device with error") << Record(6, Ds18b20, {250, 1, 2, 3, 4}, 5);
        QTest::newRow("free position") << Record(6, {0, 0, 0, 0}, {0, 0, 0, 0, 0}, 255);
    }
    // The record is shown once before painting is counted; Settle and clear drop the paints of
    // that first show.
    void unchangedRecordRepaintsNothing()
    {
        QFETCH(TChannelRecord, record);
        TFrame_SensorBox box(6, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.UpdateFromRecord(record);
        TLabelPaints paints(box);
        QVERIFY(paints.Settle());
        paints.Painted.clear();

        // The identical record again must not paint any value, ROM or error label.
        box.UpdateFromRecord(record);
        QVERIFY(paints.Settle());
        QCOMPARE(paints.Painted, QStringList());

        // Changing the first value to 251 with a valid device must repaint at least Label_Value1.
        TChannelRecord changed = record;
        changed.ROMCode = Ds18b20;
        changed.Values[0] = 251;
        changed.ErrorCode = 0;
        box.UpdateFromRecord(changed);
        QVERIFY(paints.Settle());
        QVERIFY(paints.Painted.contains(QStringLiteral("Label_Value1")));
    }

    // A record the box already shows leaves every widget of the box alone; marks set on
    // them by hand show whether the update touched them.
    void shownRecordLeavesTheWidgetsAlone_data() { unchangedRecordRepaintsNothing_data(); }
    // Marks written by hand survive a repeated record, proving no widget of the box was set again.
    void shownRecordLeavesTheWidgetsAlone()
    {
        QFETCH(TChannelRecord, record);
        TFrame_SensorBox box(6, nullptr);
        box.UpdateFromRecord(record);
        box.Label_Value1->setText(QStringLiteral("mark"));
        box.Label_Error->setToolTip(QStringLiteral("mark"));
        box.Label_ROMCode->setText(QStringLiteral("mark"));
        box.UpdateFromRecord(record);
        QCOMPARE(box.Label_Value1->text(), QStringLiteral("mark"));
        QCOMPARE(box.Label_Error->toolTip(), QStringLiteral("mark"));
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("mark"));
        QVERIFY(box.Record() == record);

        // A changed record is shown whole.
        TChannelRecord changed = record;
        changed.ROMCode = Ds18b20;
        changed.Values[0] = 251;
        changed.ErrorCode = 0;
        // 251 tenths shows as "25.1 °C", and the marks are overwritten because the record differs.
        box.UpdateFromRecord(changed);
        QCOMPARE(box.Label_Value1->text(), QStringLiteral("25.1 \u00B0C"));
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("2811223344556677"));
        QCOMPARE(box.Label_Error->text(), QStringLiteral("OK"));

        // After a clear from outside the same record is shown again.
        box.ClearBox();
        QCOMPARE(box.Label_Value1->text(), QString());
        box.UpdateFromRecord(changed);
        QCOMPARE(box.Label_Value1->text(), QStringLiteral("25.1 \u00B0C"));
    }

    // Error codes 1, 2 and 254 combined with ROM words of all zeros or all ones, two rows per
    // code.
    void frozenWithoutDevice_data()
    {
        QTest::addColumn<TRomWords>("rom");
        QTest::addColumn<int>("code");
        for (const int code : {1, 2, 254}) {
            QTest::addRow("zeros %d", code) << TRomWords {0, 0, 0, 0} << code;
            QTest::addRow("ones %d", code) << TRomWords {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF} << code;
        }
    }
    void frozenWithoutDevice()
    {
        QFETCH(TRomWords, rom);
        QFETCH(int, code);
        TFrame_SensorBox box(21, nullptr);
        // A DS18B20 at -12.5 °C is shown first, as the display these records must not change.
        box.UpdateFromRecord(Record(21, Ds18b20, {0xFF83, 0, 0, 0, 0}, 0));
        const QStringList texts = ValueTexts(box);
        const TChannelRecord next = Record(21, rom, {1, 2, 3, 4, 5}, static_cast<uint8_t>(code));
        // The following record leaves the labels, "OK" and green as they were, yet is stored, and
        // ROMCodeText follows its ROM words.
        box.UpdateFromRecord(next);
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("2811223344556677"));
        QCOMPARE(ValueTexts(box), texts);
        QCOMPARE(box.Label_Error->text(), QStringLiteral("OK"));
        QCOMPARE(box.Colour(), QColor(215, 255, 215));
        QVERIFY(box.Record() == next);
        QCOMPARE(box.ROMCodeText(), RomCodeText(rom));
    }

    void recordForAnotherBoxIsKeptButNotShown()
    {
        TFrame_SensorBox box(2, nullptr);
        // A record numbered 3 given to box 2 is stored but nothing is shown; the box stays white.
        const TChannelRecord other = Record(3, Ds18b20, {250, 0, 0, 0, 0}, 0);
        box.UpdateFromRecord(other);
        QCOMPARE(box.Label_ROMCode->text(), QString());
        QCOMPARE(box.Colour(), QColor(255, 255, 255));
        QVERIFY(box.Record() == other);
    }

    void commaDecimalSeparator()
    {
        // With a German locale the decimal separator is a comma: -125 tenths is "-12,5 °C" and 456
        // is "45,6 %".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TFrame_SensorBox box(5, nullptr);
        box.UpdateFromRecord(Record(5, {0x1900, 0, 0, 0}, {0xFF83, 456, 0, 0, 0}, 0));
        QCOMPARE(box.Label_Value1->text(), QStringLiteral("-12,5 \u00B0C"));
        QCOMPARE(box.Label_Value2->text(), QStringLiteral("45,6 %"));
    }

    void resetKeepsValuesButForgetsTheDevice()
    {
        TFrame_SensorBox box(4, nullptr);
        box.SetDescription(QStringLiteral("Boiler room"));
        box.UpdateFromRecord(Record(4, Ds18b20, {250, 1, 2, 3, 4}, 0));
        // ResetBox clears the ROM code and colour but keeps the record's values and the
        // description.
        box.ResetBox();
        QCOMPARE(box.Label_ROMCode->text(), QString());
        QCOMPARE(box.Colour(), QColor(255, 255, 255));
        QCOMPARE(box.ROMCodeText(), QStringLiteral("0000000000000000"));
        QCOMPARE(box.Record().Values, (TValues {250, 1, 2, 3, 4}));
        QCOMPARE(box.Description(), QStringLiteral("Boiler room"));
    }

    void descriptionMode()
    {
        TFrame_SensorBox box(6, nullptr);
        box.UpdateFromRecord(Record(6, Ds18b20, {250, 0, 0, 0, 0}, 0));
        const QString long45 = QStringLiteral("Boiler room, north wall, left of the window!");
        // The text is 44 characters; with an X appended the stored description is cut to its first
        // 30.
        QCOMPARE(long45.size(), 44);
        box.SetDescription(long45 + QLatin1Char('X'));
        QCOMPARE(box.Description(), long45.left(30));
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("2811223344556677"));
        QVERIFY(!box.Label_ROMCode->autoFillBackground());

        // Switching to description mode shows the description in the ROM label, on a grey filled
        // background, with its own hint.
        QTest::mouseClick(box.SpeedButton_DescrSwitch, Qt::LeftButton);
        QVERIFY(box.ShowDescription());
        QCOMPARE(box.Label_ROMCode->text(), long45.left(30));
        QCOMPARE(
            Hint(box.Label_ROMCode), QStringLiteral("Edit description|Write a short description. (max 30 characters)"));
        QCOMPARE(Hint(box.SpeedButton_DescrSwitch), QStringLiteral("Switch to ROM code"));
        QVERIFY(box.Label_ROMCode->autoFillBackground());
        QCOMPARE(box.Label_ROMCode->palette().color(QPalette::Window), QColor(240, 240, 240));

        // A new record refreshes the ROM code behind the description without showing it.
        box.UpdateFromRecord(Record(6, {0x2800, 0, 0, 9}, {250, 0, 0, 0, 0}, 0));
        QCOMPARE(box.Label_ROMCode->text(), long45.left(30));
        box.SetDescription(QStringLiteral("Hall"));
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("Hall"));

        // Switching back shows the ROM code of the latest record, "2800000000000009".
        box.SpeedButton_DescrSwitchClick();
        QCOMPARE(box.Label_ROMCode->text(), QStringLiteral("2800000000000009"));
        QCOMPARE(Hint(box.SpeedButton_DescrSwitch), QStringLiteral("Switch to description"));
    }

    void clickingTheLabel()
    {
        TRecordingDialogs dialogs;
        TFrame_SensorBox box(13, nullptr);
        box.resize(254, 63);
        int romClicks = 0;
        TFrame_SensorBox* sender = nullptr;
        // In ROM code mode a click on the ROM label calls this callback with the box and opens no
        // dialog.
        box.SetROMCodeClick([&](TFrame_SensorBox* b) {
            ++romClicks;
            sender = b;
        });
        QTest::mouseClick(box.Label_ROMCode, Qt::LeftButton);
        QCOMPARE(romClicks, 1);
        QCOMPARE(sender, &box);
        QVERIFY(dialogs.Asked.isEmpty());

        box.SetShowDescription(true);
        box.SetDescription(QStringLiteral("old"));
        // In description mode the click asks for text instead; the prompt names channel 12 for box
        // 13, and the answer is cut to 30 characters.
        dialogs.Inputs.push_back(QStringLiteral("A description that is far too long to fit"));
        QTest::mouseClick(box.Label_ROMCode, Qt::LeftButton);
        QCOMPARE(romClicks, 1);
        QCOMPARE(dialogs.Asked,
            QStringList {QStringLiteral("input: Edit description - Channel 12 / Write a short description "
                                        "(max 30 characters):")});
        QCOMPARE(box.Description(), QStringLiteral("A description that is far too "));
        QCOMPARE(box.Label_ROMCode->text(), box.Description());

        // Cancel keeps the description.
        QTest::mouseClick(box.Label_ROMCode, Qt::LeftButton);
        QCOMPARE(dialogs.Asked.size(), 2);
        QCOMPARE(box.Description(), QStringLiteral("A description that is far too "));
    }

    void buttonsReachTheOwner()
    {
        TFrame_SensorBox box(21, nullptr);
        box.show();
        // The save button is shown explicitly so the click reaches it.
        box.SpeedButton_Edit->show();
        QList<int> saved;
        QList<int> deleted;
        // Each callback receives the clicked box; its number identifies which box sent it.
        box.SetSaveNewClick([&](TFrame_SensorBox* b) { saved << b->Number(); });
        box.SetDeleteClick([&](TFrame_SensorBox* b) { deleted << b->Number(); });
        QTest::mouseClick(box.SpeedButton_Edit, Qt::LeftButton);
        QTest::mouseClick(box.SpeedButton_Delete, Qt::LeftButton);
        QCOMPARE(saved, QList<int> {21});
        QCOMPARE(deleted, QList<int> {21});
        QCOMPARE(box.SpeedButton_Edit->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(box.SpeedButton_Delete->size(), QSize(17, 17));
        QCOMPARE(box.SpeedButton_DescrSwitch->size(), QSize(14, 17));
    }

private:
    QLocale FSavedLocale;
};

// Without an explicit number in these constructors, BoxCounter increases for each
// default-constructed box across the whole test run.
QTEST_MAIN(TestSensorBox)
#include "tst_sensorbox.moc"
