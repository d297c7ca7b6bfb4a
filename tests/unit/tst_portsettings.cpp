// The gateway's port settings as registers: rows to values and back, the factory image,
// the write list a save builds, and the answer to a refused batch.

#include "gateway/PortSettings.h"
#include "ScriptedSlave.h"
#include "TestSupport.h"

#include <QtTest>

// Registered so TPortSetting can serve as a QTest data column.
Q_DECLARE_METATYPE(TPortSetting)

namespace {
// Lists each write as (value, address) in list order, so a comparison checks the order too. An
// empty list gives an empty string.
QString Pairs(const QVector<TRegWrite>& writes)
{
    QStringList out;
    for (const TRegWrite& w : writes)
        out << QStringLiteral("(%1, %2)").arg(w.Value).arg(w.Address);
    return out.join(QLatin1Char(' '));
}

// A value-initialised TPortEdits, which BuildSettingsWriteList reads as nothing marked.
TPortEdits Unmarked()
{
    return {};
}
} // namespace

class TestPortSettings : public QObject
{
    Q_OBJECT
private slots:
    void registersOfEachPort_data()
    {
        QTest::addColumn<TPortSetting>("setting");
        QTest::addColumn<int>("com0");
        QTest::addColumn<int>("com1");
        // The ports interleave. Address and baud rate sit at 1001–1002 for COM 0 and 1003–1004 for
        // COM 1. Stop bits and parity sit at 1005–1006 and 1007–1008. Delay sits at 1053 and 1054.
        QTest::newRow("address") << TPortSetting::Address << 1001 << 1003;
        QTest::newRow("baud rate") << TPortSetting::BaudRate << 1002 << 1004;
        QTest::newRow("stop bits") << TPortSetting::StopBits << 1005 << 1007;
        QTest::newRow("parity") << TPortSetting::Parity << 1006 << 1008;
        QTest::newRow("delay") << TPortSetting::Delay << 1053 << 1054;
    }

    void registersOfEachPort()
    {
        QFETCH(TPortSetting, setting);
        QFETCH(int, com0);
        QFETCH(int, com1);
        QCOMPARE(int(PortSettingRegister(setting, 0)), com0);
        QCOMPARE(int(PortSettingRegister(setting, 1)), com1);
        // A port beyond 1 has no register and gives 0.
        QCOMPARE(int(PortSettingRegister(setting, 2)), 0);
    }

    void rowsAndRegisterValues_data()
    {
        QTest::addColumn<TPortSetting>("setting");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("value");
        // Rows map to values per setting. Address and stop bits are row + 1 (246 → 247), parity
        // and delay are unchanged, and baud rate goes by a table (row 0 → 12, 5 → 96, 15 → 2304).
        QTest::newRow("address row 0") << TPortSetting::Address << 0 << 1;
        QTest::newRow("address row 246") << TPortSetting::Address << 246 << 247;
        QTest::newRow("9.6 kBd") << TPortSetting::BaudRate << 5 << 96;
        QTest::newRow("1.2 kBd") << TPortSetting::BaudRate << 0 << 12;
        QTest::newRow("230.4 kBd") << TPortSetting::BaudRate << 15 << 2304;
        QTest::newRow("stop bits one") << TPortSetting::StopBits << 0 << 1;
        QTest::newRow("stop bits two") << TPortSetting::StopBits << 1 << 2;
        QTest::newRow("parity even") << TPortSetting::Parity << 2 << 2;
        QTest::newRow("delay 25") << TPortSetting::Delay << 25 << 25;
    }

    void rowsAndRegisterValues()
    {
        QFETCH(TPortSetting, setting);
        QFETCH(int, row);
        QFETCH(int, value);
        QCOMPARE(int(PortSettingValue(setting, row)), value);
        // Each row must round-trip through its value.
        QCOMPARE(int(PortSettingRow(setting, uint16_t(value))), row);
    }

    void valuesWithoutARow_data()
    {
        QTest::addColumn<TPortSetting>("setting");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("row");
        // 65535 marks a value for which PortSettingRow finds no row.
        QTest::newRow("address 0") << TPortSetting::Address << 0 << 65535;
        QTest::newRow("stop bits 0") << TPortSetting::StopBits << 0 << 65535;
        // Stop bits 3 and parity 3 still give a row by the same arithmetic as valid values: 3 − 1
        // = 2 for stop bits, 3 unchanged for parity.
        QTest::newRow("stop bits 3") << TPortSetting::StopBits << 3 << 2;
        QTest::newRow("parity 3") << TPortSetting::Parity << 3 << 3;
        QTest::newRow("baud code 100") << TPortSetting::BaudRate << 100 << 65535;
    }

    void valuesWithoutARow()
    {
        QFETCH(TPortSetting, setting);
        QFETCH(int, value);
        QFETCH(int, row);
        QCOMPARE(int(PortSettingRow(setting, uint16_t(value))), row);
    }

    void factoryImage()
    {
        const auto& image = DefaultSettingsImage();
        QCOMPARE(int(image.size()), 100);
        int nonZero = 0;
        for (uint16_t v : image)
            nonZero += v != 0;
        // The seven nonzero words are 1001 to 1005, 1007 and 1055. The parity words at 1006 and
        // 1008 stay 0.
        QCOMPARE(nonZero, 7);
        QCOMPARE(int(DefaultSettingValue(1001)), 1);
        QCOMPARE(int(DefaultSettingValue(1002)), 96);
        QCOMPARE(int(DefaultSettingValue(1003)), 1);
        QCOMPARE(int(DefaultSettingValue(1004)), 96);
        QCOMPARE(int(DefaultSettingValue(1005)), 1);
        QCOMPARE(int(DefaultSettingValue(1007)), 1);
        QCOMPARE(int(DefaultSettingValue(1055)), 1);
        QCOMPARE(int(DefaultSettingValue(1006)), 0);
        QCOMPARE(PowerLineTexts().size(), 6);
        QCOMPARE(PowerLineTexts().at(3), QStringLiteral("3 - Try power OFF every 5 minutes while error occurs"));
    }

    void writeListOrder()
    {
        // Nothing marked: nothing to write.
        QCOMPARE(Pairs(BuildSettingsWriteList(Unmarked(), Unmarked(), {})), QString());

        // COM 0 parity and stop bits: parity first although its register is higher.
        TPortEdits com0 = Unmarked();
        // Index 2 of the edits is parity and index 3 is stop bits. Each entry is a marked flag and
        // a row.
        com0[2] = {true, 2}; // parity EVEN
        com0[3] = {true, 1}; // two stop bits
        // Parity row 2 writes 2, and stop-bit row 1 writes 2.
        QCOMPARE(Pairs(BuildSettingsWriteList(com0, Unmarked(), {})), QStringLiteral("(2, 1006) (2, 1005)"));

        // COM 1 delay only.
        TPortEdits com1 = Unmarked();
        com1[4] = {true, 25};
        QCOMPARE(Pairs(BuildSettingsWriteList(Unmarked(), com1, {})), QStringLiteral("(25, 1054)"));

        // Everything: COM 0, COM 1, power; a marked box without a row writes its first row.
        TPortEdits all0;
        TPortEdits all1;
        for (auto* edits : {&all0, &all1})
            *edits = {TSettingEdit {true, 4}, TSettingEdit {true, 5}, TSettingEdit {true, 1}, TSettingEdit {true, -1},
                TSettingEdit {true, 120}};
        QCOMPARE(Pairs(BuildSettingsWriteList(all0, all1, {true, 3})),
            QStringLiteral("(5, 1001) (96, 1002) (1, 1006) (1, 1005) (120, 1053) "
                           "(5, 1003) (96, 1004) (1, 1008) (1, 1007) (120, 1054) (3, 1055)"));
    }

    void refusedBatchSaysBusy()
    {
        TRecordingDialogs dialogs;
        TMasterRig rig(QStringLiteral("PS1"));
        // Closed port: the master says the port is inactive, the save then says busy.
        QVERIFY(!OfferWrites(rig.Kom, {{1, 1006}}));
        QCOMPARE(dialogs.Asked,
            QStringList(
                {QStringLiteral("info: Communication port is inactive."), QStringLiteral("error: Busy, try again.")}));

        dialogs.Asked.clear();
        rig.Open();
        QVERIFY(OfferWrites(rig.Kom, {{1, 1006}, {2, 1005}}));
        // A batch is refused while the first one still waits, and nothing of it is queued, so the
        // count stays at the first batch's two writes.
        QVERIFY(!OfferWrites(rig.Kom, {{25, 1054}}));
        QCOMPARE(dialogs.Asked, QStringList({QStringLiteral("error: Busy, try again.")}));
        QCOMPARE(rig.Kom.QueuedWrites(), 2);
        // An empty list is accepted and queues nothing.
        rig.Tick();
        rig.Tick();
        QVERIFY(OfferWrites(rig.Kom, {}));
        QCOMPARE(rig.Kom.QueuedWrites(), 0);

        // A silent gateway: the writes would be dropped, so they are refused with the
        // timeout state's text and nothing is queued.
        for (int i = 0; i < 10 && !rig.Kom.Counters().IsTimeout(); ++i)
            rig.Tick();
        QVERIFY(rig.Kom.Counters().IsTimeout());
        dialogs.Asked.clear();
        QVERIFY(!OfferWrites(rig.Kom, {{1, 1006}}));
        QCOMPARE(dialogs.Asked,
            QStringList({QStringLiteral("error: The gateway does not answer. Nothing was sent; try again when the "
                                        "connection works.")}));
        // The refused write leaves the queue empty.
        QCOMPARE(rig.Kom.QueuedWrites(), 0);
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
