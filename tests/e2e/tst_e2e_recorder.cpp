// The recorder against the gateway simulator over a pseudo-terminal: a log started
// from the menu with a period of 1 s holds the header and one line per period with
// the simulator's temperatures in their channels' columns, under both separators.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"
#include "SettingsSandbox.h"
#include "ProgramWindow.h"
#include "SimProcess.h"
#include "TestSupport.h"
#include "ui/widgets/Startup.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QTimer>

namespace {
// Three devices in channels 0, 3 and 25, which the test expects in log columns 1, 4 and 26. No
// line has a fault.
const char Scenario[] = R"({
  "seed": 3, "firmwareVersion": 109, "hardwareVersion": 5,
  "lines": [
    { "devices": [ { "rom": "28FF0A1B2C3D0001", "channel": 0, "temperature": 21.5 },
                   { "rom": "1900000C4F7E0002", "channel": 3, "temperature": 19.0, "humidity": 55.0 } ] },
    { "devices": [ { "rom": "28FF0A1B2C3D0003", "channel": 25, "temperature": -12.5 } ] }
  ]
})";

// The fields of one line, quotes removed.
QStringList Fields(const QString& line, QChar sep)
{
    // Starts with one empty field, so an empty line gives one field and each unquoted separator
    // adds one.
    QStringList fields {QString()};
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a quoted field stands for one quote character: with ';', the
            // text "x""y";z gives x"y and z.
            if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                fields.last() += c;
                ++i;
            } else {
                // A single quote only toggles quoting and is not kept, so a separator inside
                // quotes stays part of the field: "a;b";c gives a;b and c.
                quoted = !quoted;
            }
        } else if (c == sep && !quoted) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}
} // namespace

class TestE2ERecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    std::unique_ptr<TSimProcess> FSim;
    std::unique_ptr<TRecordingDialogs> FDialogs;

    QString StartSimulator()
    {
        FSim = std::make_unique<TSimProcess>();
        const QString scenario = FSim->WriteFile(QStringLiteral("scenario.json"), Scenario);
        if (scenario.isEmpty()
            || !FSim->Start({QStringLiteral("--pty"), QStringLiteral("--link"), FSim->FilePath(QStringLiteral("gw")),
                QStringLiteral("--scenario"), scenario, QStringLiteral("--no-drift")}))
            return {};
        return FSim->Path;
    }

private slots:
    // FDir holds each row's log file for the length of the run.
    void initTestCase() { QVERIFY(FDir.isValid()); }

    void init()
    {
        QSettings store = ProgramSettings();
        store.clear();
        // A period of 1 s, written before the window opens so that the window reads it; the test
        // later expects a timer interval of 1000 ms.
        store.setValue(QStringLiteral("Recorder/Period"), 1);
        // sync flushes the value to the store before the window reads it.
        store.sync();
        FDialogs = std::make_unique<TRecordingDialogs>();
    }

    void cleanup()
    {
        FSim.reset();
        FDialogs.reset();
        // Restores the C locale so that a German default does not leak into the next row or test.
        QLocale::setDefault(QLocale::c());
    }

    // Two rows: en_US uses a decimal point with "," as separator, de_DE a decimal comma with ";",
    // so a value's comma never splits a field.
    void oneLinePerPeriodWithTheSimulatorsTemperatures_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("decimal");
        QTest::newRow("decimal point") << QLocale(QLocale::English, QLocale::UnitedStates) << ","
                                       << ".";
        QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany) << ";"
                                       << ",";
    }
    void oneLinePerPeriodWithTheSimulatorsTemperatures()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, sep);
        QFETCH(QString, decimal);
        // Set before the window is created, so the window formats values and picks the separator
        // with it.
        QLocale::setDefault(locale);
        const QString pty = StartSimulator();
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));
        const auto form = OpenWindowOnPort(pty, 100);
        QVERIFY(form);
        Child<QAction>(form, "Connect1")->trigger();
        QVERIFY(Child<TFrame_Komunikace>(form, "Frame_Komunikace1")->IsConnected());
        QTRY_COMPARE_WITH_TIMEOUT(
            form->Boxes().at(25)->Label_ROMCode->text(), QStringLiteral("28FF0A1B2C3D0003"), 15000);

        // One file per data row, e.g. "log-decimal point.csv", so the rows do not overwrite each
        // other.
        const QString path = FDir.filePath(QStringLiteral("log-%1.csv").arg(QTest::currentDataTag()));
        // The queued name answers the save dialog, which is recorded once as "save: Save As".
        FDialogs->FileNames = {path};
        QVERIFY(Child<QAction>(form, "Startlogging1")->isEnabled());
        Child<QAction>(form, "Startlogging1")->trigger();
        QCOMPARE(Child<QTimer>(form, "Timer_recorder")->interval(), 1000);
        // The counter starts at 0 right after starting; the test waits until 3 records are
        // counted.
        QCOMPARE(Child<QLabel>(form, "StatusBarPanel1")->text(), QStringLiteral("Logging... (0)"));
        QTRY_COMPARE_WITH_TIMEOUT(
            Child<QLabel>(form, "StatusBarPanel1")->text(), QStringLiteral("Logging... (3)"), 30000);
        Child<QAction>(form, "StopLogging1")->trigger();
        QCOMPARE(FDialogs->Asked, QStringList {QStringLiteral("save: Save As")});

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        // The last CRLF is dropped before splitting so that no empty trailing line is counted: 7
        // header lines, then 4 records.
        const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 7 + 4);
        const QChar s = sep.at(0);
        // Every line has 41 fields: the first column, then one per channel 0 to 39.
        for (const QString& line : lines)
            QCOMPARE(Fields(line, s).size(), 41);
        QCOMPARE(Fields(lines[0], s).mid(0, 2), QStringList({"Application:", "LINKORA Tool V1.09.3"}));
        // Field n+1 belongs to channel n, so field 26 is Ch25.
        QCOMPARE(Fields(lines[3], s).at(26), QStringLiteral("Ch25"));
        const QStringList roms = Fields(lines[4], s);
        // The ROM line puts each device under its channel: 0 goes to field 1, 3 to field 4, 25 to
        // field 26.
        QCOMPARE(roms.at(1), QStringLiteral("28FF0A1B2C3D0001"));
        QCOMPARE(roms.at(4), QStringLiteral("1900000C4F7E0002"));
        QCOMPARE(roms.at(26), QStringLiteral("28FF0A1B2C3D0003"));
        // Field 40, channel 39, carries the unit header value1 [°C].
        QCOMPARE(Fields(lines[6], s).at(40), QStringLiteral("value1 [\u00B0C]"));

        QDateTime previous;
        for (int i = 7; i < lines.size(); ++i) {
            const QStringList fields = Fields(lines[i], s);
            // Timestamps use d.M.yyyy H:mm:ss and must not go backwards from one record to the
            // next.
            const QDateTime when = QDateTime::fromString(fields[0], QStringLiteral("d.M.yyyy H:mm:ss"));
            QVERIFY2(when.isValid(), qPrintable(fields[0]));
            QVERIFY(!previous.isValid() || when >= previous);
            previous = when;
            // Forty channel fields, empty except the three assigned channels; e.g. with the
            // decimal comma, channel 0 reads "21,5 °C".
            QStringList expected(40, QString());
            expected[0] = QStringLiteral("21") + decimal + QStringLiteral("5 \u00B0C");
            expected[3] = QStringLiteral("19") + decimal + QStringLiteral("0 \u00B0C");
            expected[25] = QStringLiteral("-12") + decimal + QStringLiteral("5 \u00B0C");
            QCOMPARE(fields.mid(1), expected);
        }
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestE2ERecorder)
#include "tst_e2e_recorder.moc"
