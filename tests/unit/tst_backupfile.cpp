// The backup file: what is written byte by byte, which files are accepted, and the
// file-name dialogs as the two backup commands use them.

#include "gateway/BackupFile.h"
#include "platform/FileChoice.h"
#include "FileFaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A file as a test writes it by hand: header with the three words, then 40 records whose
// number is i + 1 and ROM word 0 is 0x2800 + i.
QByteArray HandMadeFile(int extraBytes = 0)
{
    // The reader checks only bytes 10 to 15 of the 22-byte header, which hold the three words; the
    // other header bytes stay zero here.
    QByteArray bytes(22, '\0');
    bytes[10] = char(0x52);
    bytes[11] = char(0xB2);
    bytes[12] = char(0x03);
    bytes[13] = char(0x31);
    bytes[14] = char(0xF8);
    bytes[15] = char(0xF3);
    for (int i = 0; i < 40; ++i) {
        QByteArray r(22, '\0');
        // The record layout, as the writer test shows, is the number in bytes 0–1, four ROM-code
        // words in 2–9, five value words in 10–19 and the error code in 20–21, each word
        // little-endian. So r[2] = i and r[3] = 0x28 make ROM word 0 equal 0x2800 + i, and record
        // 39 gets 0x2827.
        r[0] = char(i + 1);
        r[2] = char(i); // ROM word 0, low byte
        r[3] = char(0x28); // family code
        // The error code is i % 3, so record 4 holds 1, which the reader test checks.
        r[20] = char(i % 3);
        bytes += r;
    }
    // The extra bytes, all 0x5A, are appended after the 40 records to test how the reader treats
    // trailing data.
    bytes += QByteArray(extraBytes, char(0x5A));
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // The result is true only when the file opens and every byte is written; a short write counts
    // as a failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

class TestBackupFile : public QObject
{
    Q_OBJECT
private slots:
    void writtenFileHasHeaderAndRecordsInOrder()
    {
        TBackupRecords records {};
        records[20].Number = 21;
        records[20].ROMCode = {0x28FF, 0x0A1B, 0x2C3D, 0x0003};
        records[20].Values = {0x0150, 2, 3, 4, 5};
        records[20].ErrorCode = 254;
        const QByteArray bytes = BackupToBytes(records);
        // 902 bytes is the 22-byte header plus 40 records of 22 bytes each.
        QCOMPARE(bytes.size(), 902);
        QCOMPARE(bytes.mid(10, 6), Hex("52 B2 03 31 F8 F3"));
        // Record 21 starts at 22 + 20 * 22 = 462.
        QCOMPARE(bytes.mid(462, 22), Hex("15 00 FF 28 1B 0A 3D 2C 03 00 50 01 02 00 03 00 04 00 05 00 FE 00"));
        // Right after start-up the boxes hold zero records: 40 records of zeros.
        const QByteArray empty = BackupToBytes(TBackupRecords {});
        // Zero-initialised records serialise to all-zero bytes after the header: 40 × 22 = 880.
        QCOMPARE(empty.mid(22), QByteArray(880, '\0'));
    }

    void readerAcceptsOnlyWholeFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // A file is accepted from 902 bytes up to 923, so 21 trailing bytes are ignored. A 22nd
        // trailing byte completes another whole 22-byte block, and that file is refused, as is any
        // file shorter than 902 bytes.
        QTest::newRow("902 bytes") << HandMadeFile() << true;
        QTest::newRow("901 bytes") << HandMadeFile().left(901) << false;
        QTest::newRow("923 bytes: 21 extra ignored") << HandMadeFile(21) << true;
        QTest::newRow("924 bytes: a 42nd record") << HandMadeFile(22) << false;
        QTest::newRow("1 extra byte") << HandMadeFile(1) << true;
        QTest::newRow("header only") << HandMadeFile().left(22) << false;
        QTest::newRow("shorter than a record") << HandMadeFile().left(12) << false;
        QTest::newRow("empty") << QByteArray() << false;
        for (int word = 0; word < 3; ++word) {
            QByteArray changed = HandMadeFile();
            // This flips the lowest bit of the first byte of header word 0, 1 or 2; a single
            // changed bit in any word must refuse the file.
            changed[10 + 2 * word] = char(changed[10 + 2 * word] ^ 0x01);
            QTest::newRow(qPrintable(QStringLiteral("header word %1 changed").arg(word))) << changed << false;
        }
        QByteArray ignored = HandMadeFile();
        // Bytes 0–9 and 16–21 are overwritten and the checked bytes 10–15 are left alone, so the
        // file must still be accepted.
        for (int i = 0; i < 10; ++i)
            ignored[i] = char(0xA0 + i);
        for (int i = 16; i < 22; ++i)
            ignored[i] = char(0xC0 + i);
        QTest::newRow("meaningless header bytes set") << ignored << true;
    }

    void readerAcceptsOnlyWholeFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        TBackupRecords records {};
        // A refused file must leave the caller's records as they were, so record 5 keeps 99 and
        // does not take the file's 6.
        records[5].Number = 99; // must survive a refused file
        QCOMPARE(BackupFromBytes(bytes, records), valid);
        if (valid) {
            QCOMPARE(int(records[0].Number), 1);
            QCOMPARE(int(records[39].Number), 40);
            // 0x2827 is 0x2800 + 39, the value HandMadeFile puts in the last record.
            QCOMPARE(records[39].ROMCode[0], uint16_t(0x2827));
            QCOMPARE(int(records[4].ErrorCode), 1);
        } else {
            QCOMPARE(int(records[5].Number), 99);
        }
    }

    void roundTripThroughTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gw.bin"));
        TBackupRecords records {};
        for (int i = 0; i < 40; ++i) {
            records[size_t(i)].Number = uint8_t(i + 1);
            records[size_t(i)].ROMCode = {uint16_t(0x2800 + i), 1, 2, uint16_t(i)};
        }
        // The records are written through WriteBackupFile and read back as raw bytes, and the
        // comparison covers every field of all 40 records.
        WriteBackupFile(path, records);
        TBackupRecords back {};
        QVERIFY(BackupFromBytes(ReadWholeFile(path), back));
        QVERIFY(back == records);
    }

    void failedSaveKeepsThePreviousFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.bin"));
        QVERIFY(WriteFile(path, HandMadeFile()));
        // The disk takes no more than 64 bytes, for root too: the new file cannot be completed.
        {
            // IsActive is checked first, so the test cannot pass vacuously when the limit could
            // not be set. The write must throw, and the old file must then read back byte for
            // byte, so the target cannot be truncated before the new contents are complete.
            TFileSizeLimit full(64);
            QVERIFY(full.IsActive());
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, WriteBackupFile(path, TBackupRecords {}));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), HandMadeFile());
    }

    void missingFileThrowsWithItsName()
    {
        try {
            ReadWholeFile(QStringLiteral("/nonexistent/folder/x.bin"));
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            // The exception's message must contain the full path that could not be read.
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("/nonexistent/folder/x.bin")));
        }
    }

    void saveDialogAsksAgainAfterRefusals()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("old.bin"));
        QVERIFY(WriteFile(existing, "x"));
        TRecordingDialogs dialogs;
        // The dialog answers in turn with a name containing '?', which the check refuses, then an
        // existing file whose rewrite question gets the one answer false, then a new name. The
        // "bin" extension is added to names without one: "new" becomes new.bin, and the refusal
        // message shows bad?name.bin.
        dialogs.FileNames = {dir.filePath(QStringLiteral("bad?name")), existing, dir.filePath(QStringLiteral("new"))};
        dialogs.Answers = {false};
        QCOMPARE(ChooseSaveFileName(QString::fromLatin1(BackupFilter), QStringLiteral("bin")),
            dir.filePath(QStringLiteral("new.bin")));
        // Index 1 is the refusal and index 3 the rewrite question, between openings of the save
        // dialog; five entries means no further question was asked for the new name.
        QCOMPARE(dialogs.Asked.size(), 5);
        QCOMPARE(dialogs.Asked[0], QStringLiteral("save: Save As"));
        QVERIFY(dialogs.Asked[1].startsWith(QStringLiteral("info: The file name %1.bin contains invalid characters.")
                                                .arg(dir.filePath(QStringLiteral("bad?name")))));
        QCOMPARE(
            dialogs.Asked[3], QStringLiteral("warning: %1 already exists. Do you want to rewrite it?").arg(existing));

        // Yes to the rewrite question takes the name; a cancelled dialog gives nothing.
        dialogs.Asked.clear();
        dialogs.FileNames = {existing};
        dialogs.Answers = {true};
        QCOMPARE(ChooseSaveFileName(QString::fromLatin1(BackupFilter), QStringLiteral("bin")), existing);
        // With no names left, the recorded dialog returns none, as a cancel would, and the result
        // is an empty string.
        QCOMPARE(ChooseSaveFileName(QString::fromLatin1(BackupFilter), QStringLiteral("bin")), QString());
    }

    void openDialogAsksAgainForAMissingFile()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("gw.bin"));
        QVERIFY(WriteFile(existing, HandMadeFile()));
        TRecordingDialogs dialogs;
        // A missing file gives an information message and the dialog opens again. The second name
        // "gw" gets ".bin" added and then matches the existing file.
        dialogs.FileNames = {dir.filePath(QStringLiteral("missing.bin")), dir.filePath(QStringLiteral("gw"))};
        QCOMPARE(ChooseOpenFileName(QString::fromLatin1(BackupFilter), QStringLiteral("bin")), existing);
        QCOMPARE(dialogs.Asked,
            QStringList({QStringLiteral("open: Open"),
                QStringLiteral("info: The file %1 does not exist.").arg(dir.filePath(QStringLiteral("missing.bin"))),
                QStringLiteral("open: Open")}));
    }
};

QTEST_GUILESS_MAIN(TestBackupFile)
#include "tst_backupfile.moc"
