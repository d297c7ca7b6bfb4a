// Every file the program writes or reads for the user, through the one save and read
// helper: a save that cannot be written keeps the old file byte for byte and says so once,
// a FIFO, a device or a folder is never replaced nor opened, nothing blocks, and a file
// larger than its kind can be is refused without being read.

#include "gateway/BackupFile.h"
#include "gateway/DescriptionsFile.h"
#include "FileFaults.h"
#include "firmware/FirmwareImage.h"
#include "monitor/MonitorFiles.h"
#include "TestSupport.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

namespace {
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

TBackupRecords SomeRecords()
{
    TBackupRecords records {};
    for (int i = 0; i < ChannelCount; ++i) {
        records[size_t(i)].Number = uint8_t(i + 1);
        records[size_t(i)].ROMCode = {uint16_t(0x2800 + i), 1, 2, uint16_t(i)};
    }
    return records;
}

TDynamicBackupArray FortyRows()
{
    TDynamicBackupArray rows;
    for (int n = 0; n < 40; ++n)
        rows.push_back(BackupRow(n, QStringLiteral("0000000000000000"), QStringLiteral("room %1").arg(n)));
    return rows;
}

// What a save told the user: the texts of its exceptions and of its error boxes.
struct TSaveOutcome
{
    QStringList Errors;
};

// Runs one of the program's savers onto path and collects every error it reported.
TSaveOutcome RunSaver(const QString& saver, const QString& path)
{
    TSaveOutcome outcome;
    TRecordingDialogs dialogs;
    try {
        if (saver == QLatin1String("backup"))
            WriteBackupFile(path, SomeRecords());
        else if (saver == QLatin1String("descriptions"))
            WriteDescriptionsFile(path, FortyRows(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        else if (saver == QLatin1String("traffic text"))
            SaveFileContents(path, QByteArray(5000, 't'));
        else if (saver == QLatin1String("trend picture"))
            SaveFileContents(path, [](QIODevice& d) { return d.write(QByteArray(3000, 'p')) == 3000; });
        else
            outcome.Errors << QStringLiteral("unknown saver ") + saver;
    } catch (const std::exception& e) {
        outcome.Errors << QString::fromLocal8Bit(e.what());
    }
    for (const QString& asked : dialogs.Asked)
        outcome.Errors << asked;
    return outcome;
}

void AddSavers()
{
    QTest::addColumn<QString>("saver");
    for (const char* saver : {"backup", "descriptions", "traffic text", "trend picture"})
        QTest::newRow(saver) << QString::fromLatin1(saver);
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

    // A fresh entry of the given kind in the temporary folder.
    QString Make(const QString& kind, const QString& name)
    {
        const QString path = FDir.filePath(name);
        if (kind == QLatin1String("fifo"))
            return MakeFifo(path) ? path : QString();
        if (kind == QLatin1String("folder"))
            return QDir().mkdir(path) ? path : QString();
        if (kind == QLatin1String("regular"))
            return WriteAll(path, "x") ? path : QString();
        return path;
    }

private slots:
    // Only a missing or a regular file may be written; the check only looks (stat), so a
    // device node of the system serves as an example without being opened.
    void kindsAndSaveRefusal_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("mayWrite");
        QTest::newRow("missing") << "missing" << int(TFileKind::Missing) << true;
        QTest::newRow("regular") << "regular" << int(TFileKind::Regular) << true;
        QTest::newRow("folder") << "folder" << int(TFileKind::Folder) << false;
        QTest::newRow("FIFO") << "fifo" << int(TFileKind::Fifo) << false;
        QTest::newRow("device /dev/null") << "device" << int(TFileKind::Device) << false;
    }
    void kindsAndSaveRefusal()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QFETCH(bool, mayWrite);
        static int n = 0;
        const QString path = kind == QLatin1String("device") ? QStringLiteral("/dev/null")
                                                             : Make(kind, QStringLiteral("kind%1").arg(++n));
        QVERIFY(!path.isEmpty());
        if (kind == QLatin1String("device") && FileKindOf(path) != TFileKind::Device)
            QSKIP("/dev/null is not a character device here");
        QCOMPARE(int(FileKindOf(path)), expected);
        const QString refusal = SaveRefusal(path);
        QCOMPARE(refusal.isEmpty(), mayWrite);
        if (!mayWrite) {
            QVERIFY2(refusal.contains(QDir::toNativeSeparators(path)), qPrintable(refusal));
            QVERIFY2(refusal.contains(FileKindText(FileKindOf(path))), qPrintable(refusal));
        }
        QVERIFY(!SaveRefusal(QString()).isEmpty());
    }

    // A disk that takes no more data (as a full one) while the new file is written: the
    // old file stays byte for byte, one error names it, and no temporary file is left.
    void failedSaveKeepsTheOldFile_data() { AddSavers(); }
    void failedSaveKeepsTheOldFile()
    {
        QFETCH(QString, saver);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.file"));
        const QByteArray old = BackupToBytes(SomeRecords()) + "the user's previous file";
        QVERIFY(WriteAll(path, old));
        TSaveOutcome outcome;
        {
            TFileSizeLimit full(64);
            QVERIFY(full.IsActive());
            outcome = RunSaver(saver, path);
        }
        QCOMPARE(FileBytes(path), old);
        QVERIFY2(outcome.Errors.size() == 1, qPrintable(outcome.Errors.join(QLatin1Char('\n'))));
        QVERIFY2(outcome.Errors.first().contains(path), qPrintable(outcome.Errors.first()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("old.file")});
        // The same save with room to write succeeds.
        QVERIFY(RunSaver(saver, path).Errors.isEmpty());
        QVERIFY(FileBytes(path) != old);
    }

    // A save onto a FIFO or a folder is refused with one error naming it; the FIFO stays
    // a FIFO (never replaced by a file) and nothing blocks on it.
    void saveOntoSomethingElseIsRefused_data()
    {
        QTest::addColumn<QString>("saver");
        QTest::addColumn<QString>("kind");
        for (const char* saver : {"backup", "descriptions", "traffic text", "trend picture"})
            for (const char* kind : {"fifo", "folder"})
                QTest::addRow("%s onto a %s", saver, kind) << QString::fromLatin1(saver) << QString::fromLatin1(kind);
    }
    void saveOntoSomethingElseIsRefused()
    {
        QFETCH(QString, saver);
        QFETCH(QString, kind);
        static int n = 0;
        const QString path = Make(kind, QStringLiteral("target%1").arg(++n));
        QVERIFY(!path.isEmpty());
        const TFileKind before = FileKindOf(path);
        TSaveOutcome outcome;
        QVERIFY(FinishesWithin(
            10000, [&] { outcome = RunSaver(saver, path); }, path));
        QCOMPARE(int(FileKindOf(path)), int(before));
        QVERIFY2(outcome.Errors.size() == 1, qPrintable(outcome.Errors.join(QLatin1Char('\n'))));
        QVERIFY2(outcome.Errors.first().contains(path), qPrintable(outcome.Errors.first()));
    }

    // Every reader of a user's file on a FIFO (no writer: an open would block for ever),
    // a device and a folder: refused at once, with the file's name.
    void readersRefuseWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("kind");
        for (const char* reader : {"backup", "backup bytes", "descriptions", "text lines", "firmware"})
            for (const char* kind : {"fifo", "device", "folder"})
                QTest::addRow("%s from a %s", reader, kind) << QString::fromLatin1(reader) << QString::fromLatin1(kind);
    }
    void readersRefuseWhatIsNotAFile()
    {
        QFETCH(QString, reader);
        QFETCH(QString, kind);
        static int n = 0;
        // Read-only use of a device the system always has; it is only ever looked at.
        const QString path = kind == QLatin1String("device") ? QStringLiteral("/dev/null")
                                                             : Make(kind, QStringLiteral("source%1").arg(++n));
        QVERIFY(!path.isEmpty());
        if (kind == QLatin1String("device") && FileKindOf(path) != TFileKind::Device)
            QSKIP("/dev/null is not a character device here");
        QStringList errors;
        bool accepted = false;
        TFirmwareImage image;
        QVERIFY(FinishesWithin(
            10000,
            [&] {
                TRecordingDialogs dialogs;
                try {
                    if (reader == QLatin1String("backup")) {
                        TBackupRecords records;
                        accepted = ReadBackupFile(path, records);
                    } else if (reader == QLatin1String("backup bytes")) {
                        ReadWholeFile(path);
                        accepted = true;
                    } else if (reader == QLatin1String("descriptions")) {
                        accepted = ReadDescriptionsFile(path).Valid;
                    } else if (reader == QLatin1String("text lines")) {
                        ReadTextFileLines(path);
                        accepted = true;
                    } else {
                        dialogs.FileNames.push_back(path);
                        OpenFirmwareFile(image);
                        accepted = image.Length() > 0;
                    }
                } catch (const std::exception& e) {
                    errors << QString::fromLocal8Bit(e.what());
                }
                for (const QString& asked : dialogs.Asked)
                    if (!asked.startsWith(QLatin1String("open:")))
                        errors << asked;
            },
            path));
        QVERIFY(!accepted);
        QVERIFY2(errors.size() == 1, qPrintable(errors.join(QLatin1Char('\n'))));
        QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));
        QCOMPARE(image.Length(), 0);
    }

    // A descriptions file is about 2 KB: up to 1 MiB is read, anything larger is not one
    // and is refused from its size, without being read.
    void descriptionsSizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1 MiB") << 1024 * 1024 << true;
        QTest::newRow("1 MiB and a byte") << 1024 * 1024 + 1 << false;
        QTest::newRow("2 MiB") << 2 * 1024 * 1024 << false;
    }
    void descriptionsSizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, valid);
        QByteArray bytes = "LINKORA Tool V1.09.3\r\nGateway channel configuration\r\n3\t28FF0A1B2C3D4E5F\tBoiler\r\n";
        bytes += QByteArray(size - bytes.size() - 2, 'x') + "\r\n";
        QCOMPARE(bytes.size(), size);
        const QString path = Path("sized.txt");
        QVERIFY(WriteAll(path, bytes));
        const TDescriptionRows rows = ReadDescriptionsFile(path);
        QCOMPARE(rows.Valid, valid);
        if (valid)
            QCOMPARE(rows.Line1[3].Description, QStringLiteral("Boiler"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ReadTextFileLines(path, size - 1));
    }

    // The backup read from disk: 40 records and up to 21 bytes after them; a larger file
    // is not a backup, and no lower read limit may cut it down to one.
    void backupFromDisk_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("valid");
        QTest::newRow("902 bytes") << 0 << true;
        QTest::newRow("923 bytes") << 21 << true;
        QTest::newRow("924 bytes") << 22 << false;
        QTest::newRow("945 bytes") << 43 << false;
        QTest::newRow("2 MiB") << 2 * 1024 * 1024 << false;
    }
    void backupFromDisk()
    {
        QFETCH(int, extra);
        QFETCH(bool, valid);
        const QByteArray bytes = BackupToBytes(SomeRecords()) + QByteArray(extra, '\x01');
        const QString path = Path("disk.bin");
        QVERIFY(WriteAll(path, bytes));
        TBackupRecords records {};
        QCOMPARE(ReadBackupFile(path, records), valid);
        if (valid)
            QVERIFY(records == SomeRecords());
        // A read limit below the file's size refuses the file instead of handing on its start.
        if (extra > 0) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, ReadWholeFile(path, BackupFileBytes + extra - 1));
        }
        QCOMPARE(ReadWholeFile(path, bytes.size()), bytes);
    }

    // A file that ends before its announced size, without a read error, is refused, not cut short.
    void shortReadIsRefused()
    {
        TShortDevice device(400, 1000);
        const TFileRead read = ReadDeviceBytes(device, QStringLiteral("/x/fw.bin"), device.size(), 65536);
        QCOMPARE(int(read.Status), int(TFileRead::Short));
        QVERIFY(read.Bytes.isEmpty());
        QVERIFY2(read.Message.contains(QLatin1String("/x/fw.bin")), qPrintable(read.Message));
        QVERIFY2(read.Message.contains(QLatin1String("400 of its 1000")), qPrintable(read.Message));
    }

    void readMessagesNameTheFileAndTheCause_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing") << "none.bin" << int(TFileRead::Missing) << "No such file or directory";
        QTest::newRow("below a file") << "plain/x.bin" << int(TFileRead::Missing) << "Not a directory";
        QTest::newRow("link loop") << "loop.bin" << int(TFileRead::OpenFailed) << "symbolic links";
        QTest::newRow("empty name") << "" << int(TFileRead::NoName) << "No file name";
    }
    void readMessagesNameTheFileAndTheCause()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QString, cause);
        QVERIFY(WriteAll(Path("plain"), "x"));
        QFile::remove(Path("loop.bin"));
        QVERIFY(QFile::link(Path("loop.bin"), Path("loop.bin")));
        const QString path = name.isEmpty() ? QString() : FDir.filePath(name);
        const TFileRead read = ReadUserFile(path, 100);
        QCOMPARE(int(read.Status), status);
        QVERIFY2(read.Message.contains(QLatin1Char('"') + path + QLatin1Char('"')), qPrintable(read.Message));
        QVERIFY2(read.Message.contains(cause), qPrintable(read.Message));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
