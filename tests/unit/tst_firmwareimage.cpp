// The firmware image and the "Open File" checks: what is loaded, what is refused, and
// that a refused or failed load never leaves a mix of two files to be uploaded.

#include "firmware/FirmwareImage.h"
#include "FileFaults.h"
#include "TestSupport.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A device that delivers some bytes and then fails, as a disk or a network share may.
class TFailingDevice : public QIODevice
{
public:
    // Takes the bytes it will deliver and a size to report, which may be larger than the bytes. It
    // opens itself read-only, so it can be handed over ready to read.
    TFailingDevice(QByteArray bytes, qint64 announced)
        : FBytes(std::move(bytes))
        , FAnnounced(announced)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return FAnnounced; }
    // Reports random access, so a reader takes size() as the full length it should expect.
    bool isSequential() const override { return false; }

protected:
    // Copies up to max of the bytes still left. Once they are all delivered it returns -1, an
    // error, not 0 for end of data. With 400 bytes and 1000 announced, reads give 400 bytes and
    // then -1; with no bytes at all, the first read fails.
    qint64 readData(char* data, qint64 max) override
    {
        if (FPos >= FBytes.size())
            return -1;
        const qint64 n = qMin(max, FBytes.size() - FPos);
        memcpy(data, FBytes.constData() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    // Writes always fail; the device is only ever read here.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    qint64 FAnnounced;
    qint64 FPos = 0;
};

// True when every byte from `from` up to BufferSize reads 0xFF, the value of unused space. A
// `from` of BufferSize checks nothing and returns true.
bool AllFF(const TFirmwareImage& image, int from)
{
    for (int i = from; i < TFirmwareImage::BufferSize; ++i)
        if (image.At(i) != 0xFF)
            return false;
    return true;
}
} // namespace

class TestFirmwareImage : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // Writes bytes into the temporary folder and returns the path. If the file cannot be opened or
    // is written short, it returns an empty string, which callers check with QVERIFY where the
    // file must exist.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        // Truncate makes a rewrite cut off the old content. The "empty, the loaded file's name"
        // row relies on this to turn loaded.bin into 0 bytes.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Loads `path` through the "Open File" flow with the given answers to its questions.
    static bool Open(TFirmwareImage& image, TRecordingDialogs& dialogs, const QString& path,
        std::initializer_list<bool> answers = {})
    {
        // The path and the answers are queued before the flow runs, because OpenFirmwareFile takes
        // only the image. The path serves the file dialog and the answers serve the questions, in
        // order.
        dialogs.FileNames.push_back(path);
        for (bool a : answers)
            dialogs.Answers.push_back(a);
        return OpenFirmwareFile(image);
    }

private slots:
    void freshImage()
    {
        TFirmwareImage image;
        QCOMPARE(image.Length(), 0);
        QVERIFY(image.FileName().isEmpty());
        QVERIFY(AllFF(image, 0));
        // Indexes outside the buffer, at -1 or at BufferSize, read as 0xFF rather than failing.
        QCOMPARE(image.At(-1), uint8_t(0xFF));
        QCOMPARE(image.At(TFirmwareImage::BufferSize), uint8_t(0xFF));
    }

    void oneByte()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        const QString path = Write(QStringLiteral("one.bin"), QByteArray(1, '\x0F'));
        QVERIFY(Open(image, dialogs, path));
        QCOMPARE(image.Length(), 1);
        QCOMPARE(image.At(0), uint8_t(0x0F));
        QVERIFY(AllFF(image, 1));
        // DumpText writes each loaded byte as two upper-case hex digits and a blank, so n bytes
        // give 3n characters.
        QCOMPARE(image.DumpText(), QStringLiteral("0F "));
        QCOMPARE(image.FileName(), path);
        QCOMPARE(FirmwarePathText(image), QStringLiteral("Open file:\n") + path);
        // A plain successful open shows only the file dialog.
        QCOMPARE(dialogs.Asked, QStringList {QStringLiteral("open: Open File")});
    }

    void dumpText()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        QVERIFY(Open(image, dialogs, Write(QStringLiteral("two.bin"), QByteArray::fromHex("12AB"))));
        QCOMPARE(image.DumpText(), QStringLiteral("12 AB "));
    }

    void shorterAfterLonger()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        QVERIFY(Open(image, dialogs, Write(QStringLiteral("long.bin"), QByteArray(5000, '\x00'))));
        QVERIFY(Open(image, dialogs, Write(QStringLiteral("short.bin"), QByteArray(3, '\x11'))));
        QCOMPARE(image.Length(), 3);
        QCOMPARE(image.At(2), uint8_t(0x11));
        // The second load must refill bytes 3 to 4999 with 0xFF; zeros left over from the
        // 5000-byte file would fail this check.
        QVERIFY(AllFF(image, 3));
        QCOMPARE(image.DumpText(), QStringLiteral("11 11 11 "));
    }

    void reloadQuestion()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        const QString path = Write(QStringLiteral("fw.bin"), QByteArray::fromHex("0102"));
        QVERIFY(Open(image, dialogs, path));
        // The same path now holds different content, which only a reload can bring in.
        QVERIFY(!Write(QStringLiteral("fw.bin"), QByteArray::fromHex("0A0B0C")).isEmpty());

        // No keeps the 2-byte image and returns false; Yes reads the file again and gets its 3 new
        // bytes.
        QVERIFY(!Open(image, dialogs, path, {false}));
        QCOMPARE(
            dialogs.Asked.last(), QStringLiteral("question: %1 is already open. Do you want to reload it?").arg(path));
        QCOMPARE(image.Length(), 2);
        QCOMPARE(image.DumpText(), QStringLiteral("01 02 "));

        QVERIFY(Open(image, dialogs, path, {true}));
        QCOMPARE(image.Length(), 3);
        QCOMPARE(image.DumpText(), QStringLiteral("0A 0B 0C "));
    }

    void letterCaseMakesAnotherFile()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        const QString lower = Write(QStringLiteral("case.bin"), QByteArray(1, 'a'));
        const QString upper = Write(QStringLiteral("CASE.bin"), QByteArray(1, 'B'));
        QVERIFY(Open(image, dialogs, lower));
        const int asked = static_cast<int>(dialogs.Asked.size());
        QVERIFY(Open(image, dialogs, upper));
        // The paths differ only in letter case and are treated as different files, so no reload
        // question is asked.
        QCOMPARE(dialogs.Asked.size(), asked + 1); // only the file dialog, no question
        QCOMPARE(image.At(0), uint8_t('B'));
        QCOMPARE(image.FileName(), upper);
    }

    // Every refusal keeps the image that was loaded, and its views.
    void refusalsKeepTheImage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        // A size of -1 means no file is written: the entry is either a cancel, with an empty name,
        // or a file removed before the open.
        QTest::newRow("cancelled") << QString() << -1 << QString();
        QTest::newRow("missing") << QStringLiteral("missing.bin") << -1
                                 << QStringLiteral("info: File does not exist. There is no file \"%1\".");
        QTest::newRow("empty") << QStringLiteral("empty.bin") << 0 << QStringLiteral("warning ok: %1 is empty.");
        // The empty check comes before any reload question: this path is the loaded file, yet the
        // expected dialogs hold no question.
        QTest::newRow("empty, the loaded file's name")
            << QStringLiteral("loaded.bin") << 0 << QStringLiteral("warning ok: %1 is empty.");
        // One byte over the 65536 limit; exactly 65536 bytes is accepted in exactly64KiBIsTaken.
        QTest::newRow("65537 bytes")
            << QStringLiteral("big.bin") << 65537
            << QStringLiteral("warning ok: %1 is too large: the gateway takes a firmware image of at most 65536 "
                              "bytes (64 KiB).");
        QTest::newRow("200003 bytes")
            << QStringLiteral("huge.bin") << 200003
            << QStringLiteral("warning ok: %1 is too large: the gateway takes a firmware image of at most 65536 "
                              "bytes (64 KiB).");
    }
    void refusalsKeepTheImage()
    {
        QFETCH(QString, file);
        QFETCH(int, size);
        QFETCH(QString, message);
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        const QString loaded = Write(QStringLiteral("loaded.bin"), QByteArray::fromHex("C0FFEE"));
        QVERIFY(Open(image, dialogs, loaded));
        // An empty name gives an empty path, the same as a cancelled file dialog.
        const QString path = file.isEmpty() ? QString() : FDir.filePath(file);
        if (size >= 0)
            QVERIFY(!Write(file, QByteArray(size, '\x5A')).isEmpty());
        else if (!file.isEmpty())
            QFile::remove(path);
        dialogs.Asked.clear();
        QVERIFY(!Open(image, dialogs, path));
        QStringList expected {QStringLiteral("open: Open File")};
        if (!message.isEmpty())
            expected << (message.contains(QLatin1String("%1")) ? message.arg(path) : message);
        QCOMPARE(dialogs.Asked, expected);
        // After a refusal, length, content, name, dump and filler all match the image loaded
        // before it.
        QCOMPARE(image.Length(), 3);
        QCOMPARE(image.At(0), uint8_t(0xC0));
        QCOMPARE(image.FileName(), loaded);
        QCOMPARE(image.DumpText(), QStringLiteral("C0 FF EE "));
        QVERIFY(AllFF(image, 3));
    }

    void exactly64KiBIsTaken()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        QByteArray bytes(65536, '\x00');
        // The last byte is set apart from the rest, so a load that cut off the final byte would
        // fail at 65535.
        bytes[65535] = '\x7E';
        QVERIFY(Open(image, dialogs, Write(QStringLiteral("full.bin"), bytes)));
        QCOMPARE(image.Length(), 65536);
        QCOMPARE(image.At(65535), uint8_t(0x7E));
        QVERIFY(AllFF(image, 65536));
        QCOMPARE(image.DumpText().size(), 3 * 65536);
    }

    // A read that fails part-way leaves no image at all, not the part that was read.
    void readErrorLeavesNoImage()
    {
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        QVERIFY(Open(image, dialogs, Write(QStringLiteral("good.bin"), QByteArray(10, '\x22'))));
        const QString path = Write(QStringLiteral("bad.bin"), QByteArray(1000, '\x33'));
        dialogs.FileNames.push_back(path);
        // The second argument supplies the device in place of the file, so reads get 400 bytes and
        // then fail. The call still returns true, because the image did change: it was emptied.
        const bool changed = OpenFirmwareFile(
            image, [](const QString&) { return std::make_unique<TFailingDevice>(QByteArray(400, '\x33'), 1000); });
        QVERIFY(changed);
        QVERIFY2(dialogs.Asked.last().startsWith(
                     QStringLiteral("warning ok: File access error. Cannot read file \"%1\".").arg(path)),
            qPrintable(dialogs.Asked.last()));
        QCOMPARE(image.Length(), 0);
        QVERIFY(image.FileName().isEmpty());
        QVERIFY(image.DumpText().isEmpty());
        // With no file loaded, the path text is empty, not "Open file:" followed by a blank path.
        QVERIFY(FirmwarePathText(image).isEmpty());
        QVERIFY(AllFF(image, 0));
    }

    // A file that ends early without a read error would be uploaded cut short: it is
    // refused like a read error, whether the device is a file or a stream.
    void fileEndingShortIsRefused_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("file") << false;
        QTest::newRow("stream") << true;
    }
    void fileEndingShortIsRefused()
    {
        QFETCH(bool, sequential);
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        QVERIFY(Open(image, dialogs, Write(QStringLiteral("good.bin"), QByteArray(10, '\x22'))));
        const QString path = Write(QStringLiteral("cut.bin"), QByteArray(1000, '\x33'));
        dialogs.FileNames.push_back(path);
        const bool changed = OpenFirmwareFile(
            image, [&](const QString&) { return std::make_unique<TShortDevice>(400, 1000, sequential); });
        QVERIFY(changed);
        QVERIFY2(dialogs.Asked.last().startsWith(QStringLiteral("warning ok: File access error.")),
            qPrintable(dialogs.Asked.last()));
        QVERIFY2(dialogs.Asked.last().contains(path), qPrintable(dialogs.Asked.last()));
        // The message counts the bytes that arrived against the length the device announced.
        QVERIFY2(dialogs.Asked.last().contains(QStringLiteral("400 of its 1000")), qPrintable(dialogs.Asked.last()));
        QCOMPARE(image.Length(), 0);
        QVERIFY(image.FileName().isEmpty());
        QVERIFY(AllFF(image, 0));
    }

    // What is not a readable file: each message starts with the text the window always
    // showed and says which file and what is wrong; nothing is opened, the image stays.
    void refusalsNameTheFileAndTheCause_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("cause");
        // A folder gets the "does not exist" info message; each of the other kinds gets a file
        // access error.
        QTest::newRow("folder") << "folder"
                                << "info: File does not exist."
                                << "is a folder";
        QTest::newRow("FIFO") << "fifo"
                              << "warning ok: File access error."
                              << "FIFO";
        QTest::newRow("device") << "device"
                                << "warning ok: File access error."
                                << "is a device";
        QTest::newRow("link loop") << "loop"
                                   << "warning ok: File access error."
                                   << "symbolic links";
    }
    void refusalsNameTheFileAndTheCause()
    {
        QFETCH(QString, kind);
        QFETCH(QString, start);
        QFETCH(QString, cause);
        TFirmwareImage image;
        TRecordingDialogs dialogs;
        const QString loaded = Write(QStringLiteral("kept.bin"), QByteArray::fromHex("C0FFEE"));
        QVERIFY(Open(image, dialogs, loaded));
        QString path = FDir.filePath(kind + QStringLiteral(".bin"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("fifo"))
            QVERIFY(QFileInfo::exists(path) || MakeFifo(path));
        else if (kind == QLatin1String("loop"))
            QVERIFY(QFileInfo(path).isSymLink() || QFile::link(path, path));
        else
            path = QStringLiteral("/dev/urandom"); // only looked at, never opened
        // Skipped where /dev/urandom is not classed as a device.
        if (kind == QLatin1String("device") && FileKindOf(path) != TFileKind::Device)
            QSKIP("/dev/urandom is not a device here");
        dialogs.Asked.clear();
        bool changed = true;
        // The open runs inside FinishesWithin with a 10000 limit. Opening a FIFO for reading can
        // block until a writer appears, so the run must not wait on it.
        QVERIFY(FinishesWithin(
            10000, [&] { changed = Open(image, dialogs, path); }, path));
        QVERIFY(!changed);
        // Exactly two dialogs: the file dialog and the refusal.
        QCOMPARE(dialogs.Asked.size(), 2);
        const QString message = dialogs.Asked.last();
        QVERIFY2(message.startsWith(start), qPrintable(message));
        // The path must appear in double quotes.
        QVERIFY2(message.contains(QLatin1Char('"') + path + QLatin1Char('"')), qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        QCOMPARE(image.FileName(), loaded);
        QCOMPARE(image.Length(), 3);
    }

    void readErrorOnTheFirstRead()
    {
        TFirmwareImage image;
        // No bytes but 50 announced, so the first read returns -1. ReadFrom then reports ReadError
        // and loads nothing.
        TFailingDevice device(QByteArray(), 50);
        QCOMPARE(image.ReadFrom(device, QStringLiteral("x.bin")), TFirmwareImage::TReadResult::ReadError);
        QCOMPARE(image.Length(), 0);
    }

    void fileGrownPastTheLimitWhileReading()
    {
        TFirmwareImage image;
        QBuffer grown;
        // ReadFrom enforces the limit by itself, not only through the size check before it:
        // reading 70000 bytes gives TooLong and leaves the image empty.
        grown.setData(QByteArray(70000, '\x01'));
        grown.open(QIODevice::ReadOnly);
        QCOMPARE(image.ReadFrom(grown, QStringLiteral("g.bin")), TFirmwareImage::TReadResult::TooLong);
        QCOMPARE(image.Length(), 0);
        QVERIFY(AllFF(image, 0));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "tst_firmwareimage.moc"
