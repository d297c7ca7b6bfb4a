// The link settings in the per-user store: what ReadCommSettings makes of the stored
// text, what WriteCommSettings leaves there, and the communication panel's selections
// they stand for.

#include "comm/CommSelections.h"
#include "platform/Settings.h"
#include "FileFaults.h"
#include "platform/SafeFile.h"
#include "gateway/GatewayMap.h"
#include "SettingsSandbox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Every test reads and writes this one file. Its path is derived from XDG_CONFIG_HOME, which main
// points at a temporary folder.
QString StorePath()
{
    return ProgramSettingsFile(qEnvironmentVariable("XDG_CONFIG_HOME"));
}

// Creates the store's folder first and truncates any earlier content. A failed open records a test
// failure but returns only from this helper.
void StoreText(const QByteArray& text)
{
    QDir().mkpath(QFileInfo(StorePath()).path());
    QFile file(StorePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// One line per read: the values in the stored order, "-" for one not read.
QString Summary(const TCommSettings& s)
{
    // Each optional prints as its number, or as "-" when it was not read.
    const auto n = [](const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    // Prints the seven fields in stored order, separated by blanks; the USB flag prints as 0 or 1.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(n(s.ComNum), s.ComName ? *s.ComName : QStringLiteral("-"), n(s.BR_Index), n(s.SlaveAddr_Index),
            n(s.Parity_Index), n(s.Stopbit_Index),
            s.USB_Checked ? QString::number(*s.USB_Checked) : QStringLiteral("-"));
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and data row. It removes a leftover store file, or the empty
    // folder left at the same path by the folder case, so each row starts without a store.
    void init()
    {
        QFile::remove(StorePath());
        QDir().rmdir(StorePath());
    }

    void read_data()
    {
        // Each row pairs raw store text with the summary ReadCommSettings must give. An empty text
        // means no file is written at all.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("no store") << QByteArray() << "- - - - - - -";
        // Keys of other groups are ignored; only the CommSetting group is read.
        QTest::newRow("another group only") << QByteArray("[Recorder]\nInterval=5\n") << "- - - - - - -";
        QTest::newRow("everything") << QByteArray("[CommSetting]\nComNum=3\nComName=COM3\nBR_Index=7\n"
                                                  "SlaveAddr_Index=9\nParity_Index=2\nStopbit_Index=1\nUSB_Checked=1\n")
                                    << "3 COM3 7 9 2 1 1";
        QTest::newRow("no name, from a build that knew numbers only") << QByteArray(
            "[CommSetting]\nComNum=4\nBR_Index=5\nSlaveAddr_Index=0\nParity_Index=0\n"
            "Stopbit_Index=0\nUSB_Checked=0\n") << "4 - 5 0 0 0 0";
        // Reading follows the stored order and stops at the first absent key. SlaveAddr_Index is
        // missing here, so Parity_Index and Stopbit_Index come out "-" although they are present.
        QTest::newRow("missing value ends the reading")
            << QByteArray("[CommSetting]\nComNum=0\nComName=ttyUSB0\nBR_Index=7\nParity_Index=2\nStopbit_Index=1\n")
            << "0 ttyUSB0 7 - - - -";
        // A value that is not a number stops the reading at that key: BR_Index and everything
        // after it read as "-", while ComNum and ComName keep their values.
        QTest::newRow("text where a number belongs")
            << QByteArray("[CommSetting]\nComNum=0\nComName=ttyUSB0\nBR_Index=seven\nSlaveAddr_Index=1\n")
            << "0 ttyUSB0 - - - - -";
        // Without ComNum nothing is read, not even the keys that follow it.
        QTest::newRow("no ComNum reads nothing")
            << QByteArray("[CommSetting]\nComName=ttyUSB0\nBR_Index=7\n") << "- - - - - - -";
        // A hand-edited file: a no-break space pasted around a number is still the number.
        QTest::newRow("padded numbers") << QByteArray("[CommSetting]\nComNum=\"\xc2\xa0"
                                                      "0\"\nComName=ttyS1\n"
                                                      "BR_Index=\"11\xc2\xa0\"\nSlaveAddr_Index=\"\xe2\x80\x83"
                                                      "3\"\n"
                                                      "Parity_Index= 1 \nStopbit_Index=0\nUSB_Checked=0\n")
                                        << "0 ttyS1 11 3 1 0 0";
        // No range check happens at this stage, so -1 is kept for every position.
        // CommSettingsInLists applies the list limits later.
        QTest::newRow("negative positions are read as they are") << QByteArray(
            "[CommSetting]\nComNum=0\nComName=ttyS1\nBR_Index=-1\nSlaveAddr_Index=-1\n"
            "Parity_Index=-1\nStopbit_Index=-1\nUSB_Checked=0\n") << "0 ttyS1 -1 -1 -1 -1 0";
    }
    void read()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, read);
        // For an empty row nothing is written, and init has already removed the store.
        if (!stored.isEmpty())
            StoreText(stored);
        QCOMPARE(Summary(ReadCommSettings()), read);
    }

    // A stored position the list does not have: the list shows its default, never
    // nothing; the positions before it keep what was stored.
    void positionsOutsideTheListsTakeTheDefaults_data()
    {
        // key selects which of the four position keys gets the bad value. expected is the position
        // the list must show.
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        const char* keys[] = {"BR_Index", "SlaveAddr_Index", "Parity_Index", "Stopbit_Index"};
        const int defaults[]
            = {DefaultBaudPosition, DefaultAddressPosition, DefaultParityPosition, DefaultStopBitsPosition};
        // A stored position from 0 to length - 1 is kept. For example, BR_Index=16 or 999 gives
        // DefaultBaudPosition, while BR_Index=15 stays 15.
        const int lengths[] = {16, 247, 3, 2};
        for (int k = 0; k < 4; ++k) {
            // There are five bad values per key: too large, negative, text, empty, and exactly the
            // length, one past the last valid position.
            for (const QByteArray& bad : {QByteArray("999"), QByteArray("-5"), QByteArray("text"), QByteArray(""),
                     QByteArray::number(lengths[k])}) {
                // Row tags read like "BR_Index=999"; the empty value gives "BR_Index=".
                QTest::addRow("%s=%s", keys[k], bad.constData()) << k << bad << defaults[k];
            }
            // The last valid position, length - 1, must come through unchanged.
            QTest::addRow("%s last", keys[k]) << k << QByteArray::number(lengths[k] - 1) << lengths[k] - 1;
        }
    }

    void positionsOutsideTheListsTakeTheDefaults()
    {
        QFETCH(int, key);
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        const char* names[] = {"BR_Index", "SlaveAddr_Index", "Parity_Index", "Stopbit_Index"};
        // The other keys hold in-range positions 7, 9, 2 and 1, each below its length of 16, 247,
        // 3 or 2.
        const int stored[] = {7, 9, 2, 1};
        {
            // Through QSettings, whose cache of the file would not notice a rewrite of the same size.
            QSettings store(StorePath(), QSettings::IniFormat);
            store.beginGroup(QStringLiteral("CommSetting"));
            store.setValue(QStringLiteral("ComNum"), QStringLiteral("0"));
            store.setValue(QStringLiteral("ComName"), QStringLiteral("ttyS1"));
            for (int k = 0; k < 4; ++k)
                store.setValue(QLatin1String(names[k]),
                    QString::fromLatin1(k == key ? value : QByteArray::number(stored[k])));
            store.setValue(QStringLiteral("USB_Checked"), QStringLiteral("0"));
            store.endGroup();
            // Leaving the block destroys the QSettings object after sync, so the file is complete
            // before ReadCommSettings opens it.
            store.sync();
        }
        // CommSettingsInLists replaces out-of-range positions, and a value may also be absent
        // because the reading stopped.
        const TCommSettings s = CommSettingsInLists(ReadCommSettings());
        const std::optional<int> read[] = {s.BR_Index, s.SlaveAddr_Index, s.Parity_Index, s.Stopbit_Index};
        const int defaults[]
            = {DefaultBaudPosition, DefaultAddressPosition, DefaultParityPosition, DefaultStopBitsPosition};
        // A value not read leaves the list at its default as well.
        QCOMPARE(read[key].value_or(defaults[key]), expected);
        // Only keys before the bad one are checked, since the reading may stop at the bad key and
        // leave later ones unread.
        for (int k = 0; k < key; ++k)
            QCOMPARE(read[k], std::optional<int>(stored[k]));
    }

    void writeStoresEveryValuePresent()
    {
        TCommSettings s;
        s.ComNum = 0;
        s.ComName = QStringLiteral("/dev/pts/7");
        s.BR_Index = 13;
        s.SlaveAddr_Index = 246;
        s.Parity_Index = -1;
        s.Stopbit_Index = 1;
        s.USB_Checked = true;
        WriteCommSettings(s);

        QSettings stored(StorePath(), QSettings::IniFormat);
        stored.beginGroup(QStringLiteral("CommSetting"));
        // There is exactly one key per field. Numbers are stored as text, true as "1", and a
        // parity of -1 as it is.
        QCOMPARE(stored.childKeys().size(), 7);
        QCOMPARE(stored.value(QStringLiteral("ComNum")).toString(), QStringLiteral("0"));
        QCOMPARE(stored.value(QStringLiteral("ComName")).toString(), QStringLiteral("/dev/pts/7"));
        QCOMPARE(stored.value(QStringLiteral("BR_Index")).toString(), QStringLiteral("13"));
        QCOMPARE(stored.value(QStringLiteral("SlaveAddr_Index")).toString(), QStringLiteral("246"));
        QCOMPARE(stored.value(QStringLiteral("Parity_Index")).toString(), QStringLiteral("-1"));
        QCOMPARE(stored.value(QStringLiteral("Stopbit_Index")).toString(), QStringLiteral("1"));
        QCOMPARE(stored.value(QStringLiteral("USB_Checked")).toString(), QStringLiteral("1"));
        stored.endGroup();
        // Reading the written store gives back every value unchanged.
        QCOMPARE(Summary(ReadCommSettings()), QStringLiteral("0 /dev/pts/7 13 246 -1 1 1"));
    }

    // A settings file that is a FIFO (reading it would wait for ever) or a folder: the
    // program starts on its defaults, saves nothing, and never replaces it by a file.
    void storeThatIsNotAFileIsLeftAlone_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }
    void storeThatIsNotAFileIsLeftAlone()
    {
        QFETCH(bool, fifo);
        // The store's parent folder must exist before the FIFO or folder can be made at the store
        // path.
        QVERIFY(QDir().mkpath(QFileInfo(StorePath()).path()));
        QVERIFY(fifo ? MakeFifo(StorePath()) : QDir().mkdir(StorePath()));
        // The entry's kind is recorded before the write so it can be compared afterwards.
        const TFileKind kind = FileKindOf(StorePath());
        QString read;
        QString refusal;
        // Reading, writing and fetching the refusal run inside FinishesWithin, so a read that
        // blocks on the FIFO fails the test instead of hanging it.
        QVERIFY(FinishesWithin(
            10000,
            [&] {
                read = Summary(ReadCommSettings());
                TCommSettings s;
                s.ComNum = 3;
                WriteCommSettings(s);
                refusal = TRegistryKey::StoreRefusal();
            },
            StorePath()));
        // Nothing at all is read from either kind of entry.
        QCOMPARE(read, QStringLiteral("- - - - - - -"));
        // The write must leave the same kind of entry at the path, not a regular file in its
        // place.
        QCOMPARE(int(FileKindOf(StorePath())), int(kind));
        // The refusal message must name the store's path, and QVERIFY2 prints the message on
        // failure.
        QVERIFY2(refusal.contains(StorePath()), qPrintable(refusal));
        // Removes the FIFO or folder here too; only one of the two calls applies to each row.
        QFile::remove(StorePath());
        QDir().rmdir(StorePath());
    }

    // Values left out are left alone in the store.
    void writeLeavesAbsentValuesAlone()
    {
        StoreText("[CommSetting]\nComNum=0\nComName=ttyS1\nBR_Index=2\nSlaveAddr_Index=4\n");
        TCommSettings s;
        s.BR_Index = 9;
        // Only BR_Index is set. The other fields stay empty, and their stored keys keep ComNum 0,
        // ComName ttyS1 and SlaveAddr_Index 4.
        WriteCommSettings(s);
        // The last three fields were never stored and so still read as "-".
        QCOMPARE(Summary(ReadCommSettings()), QStringLiteral("0 ttyS1 9 4 - - -"));
    }

    // The port the panel is set to: the stored name, else the name a stored number gives,
    // and nothing at all without a stored number.
    void panelSelections_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("port"); // "-" for no port set
        QTest::addColumn<QString>("positions");
        // A stored name is used as it is, whatever ComNum holds.
        QTest::newRow("name") << QByteArray("[CommSetting]\nComNum=3\nComName=ttyUSB1\nBR_Index=7\n") << "ttyUSB1"
                              << "7 - - - -";
        // Without a name, ComNum 4 gives "COM4".
        QTest::newRow("number only") << QByteArray("[CommSetting]\nComNum=4\nBR_Index=5\nSlaveAddr_Index=0\n"
                                                   "Parity_Index=2\nStopbit_Index=1\nUSB_Checked=1\n")
                                     << "COM4"
                                     << "5 0 2 1 1";
        // An empty name counts as no name, so ComNum 2 gives "COM2".
        QTest::newRow("empty name, number") << QByteArray("[CommSetting]\nComNum=2\nComName=\n") << "COM2"
                                            << "- - - - -";
        // ComNum 0 with an empty name gives a port set to the empty string. This differs from no
        // store at all, where no port is set and the row expects "-".
        QTest::newRow("no number, no name") << QByteArray("[CommSetting]\nComNum=0\nComName=\nBR_Index=3\n") << ""
                                            << "3 - - - -";
        QTest::newRow("nothing stored") << QByteArray() << "-"
                                        << "- - - - -";
    }
    void panelSelections()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, port);
        QFETCH(QString, positions);
        if (!stored.isEmpty())
            StoreText(stored);
        const TCommSelections s = SelectionsFromSettings(ReadCommSettings());
        QCOMPARE(s.PortName ? *s.PortName : QStringLiteral("-"), port);
        // A generic lambda so it serves both the int positions and the bool USB flag; the flag
        // prints as 0 or 1.
        const auto n = [](const auto& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(n(s.BaudPosition), n(s.AddrPosition), n(s.ParityPosition), n(s.StopbitPosition), n(s.Usb)),
            positions);
    }

    void panelSelectionsAreStoredAndReadBack()
    {
        TCommSelections s;
        s.PortName = QStringLiteral("/dev/pts/3");
        s.ComNumber = 0;
        s.BaudPosition = 13;
        s.AddrPosition = 246;
        s.ParityPosition = 2;
        s.StopbitPosition = 1;
        s.Usb = true;
        // SettingsFromSelections maps the port name, number, four positions and USB flag onto the
        // seven stored fields checked by Summary.
        WriteCommSettings(SettingsFromSelections(s));
        QCOMPARE(Summary(ReadCommSettings()), QStringLiteral("0 /dev/pts/3 13 246 2 1 1"));
        const TCommSelections back = SelectionsFromSettings(ReadCommSettings());
        // The port, baud, stop bits and USB selections must survive the round trip through the
        // store.
        QCOMPARE(back.PortName, s.PortName);
        QCOMPARE(back.BaudPosition, s.BaudPosition);
        QCOMPARE(back.StopbitPosition, s.StopbitPosition);
        QCOMPARE(back.Usb, s.Usb);
    }
};

int main(int argc, char** argv)
{
    // The store is pointed at a temporary folder before anything can read the real one.
    QTemporaryDir sandbox;
    // The environment is set before QCoreApplication is constructed. The folder lives until main
    // returns after qExec, and is then removed.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path()));
    QCoreApplication app(argc, argv);
    // Runs the test object directly rather than through a test macro, so the sandbox exists before
    // it starts.
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
