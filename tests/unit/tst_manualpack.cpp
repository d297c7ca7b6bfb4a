// The build step that packs the manual into the one file the program carries: the
// self-contained HTML page (Linux) and the MHTML archive (Windows), from a small
// fixture manual with a style sheet and a picture used three times; a manual whose
// picture is missing fails the build.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Fixture(const QString& name)
{
    return qEnvironmentVariable("LINKORA_TEST_DATA") + QStringLiteral("/manual/") + name;
}

// Runs the packer; returns its output file's bytes, its messages in stderr.
QByteArray Pack(const QString& format, QByteArray* messages = nullptr)
{
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("sub/APPMANUAL_EN"));
    QProcess packer;
    packer.start(
        qEnvironmentVariable("LINKORA_MANUAL_PACK_BIN"), {format, Fixture(QStringLiteral("index.html")), target});
    if (!packer.waitForFinished(30000) || packer.exitCode() != 0)
        return {};
    if (messages)
        *messages = packer.readAllStandardError();
    return ReadFile(target);
}
} // namespace

class TestManualPack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("LINKORA_MANUAL_PACK_BIN"))
            QSKIP("Run through ctest, which names the packer.");
    }

    void htmlIsOnePageWithEverythingInside()
    {
        QByteArray messages;
        const QString page = QString::fromUtf8(Pack(QStringLiteral("--html"), &messages));
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        // The style sheet is inside, the link to it gone.
        QVERIFY(page.contains(QStringLiteral("<style>\nh1 { color: #004c99; }\n</style>")));
        QVERIFY(!page.contains(QStringLiteral("style.css")));
        // Both uses of the picture carry its exact bytes.
        const QByteArray png = ReadFile(Fixture(QStringLiteral("images/icon.png")));
        QVERIFY(png.startsWith("\x89PNG"));
        const QString uri
            = QStringLiteral("src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64()) + QLatin1Char('"');
        QCOMPARE(page.count(uri), 3);
        QVERIFY(!page.contains(QStringLiteral("images/")));
        // Every figure and the text around them stay, and nothing was worth a message.
        QVERIFY(page.contains(QStringLiteral("A picture that exists.")));
        QVERIFY(page.contains(QStringLiteral("<p>Between the figures.</p>")));
        QVERIFY(page.contains(QStringLiteral("The same picture in a second figure.")));
        QVERIFY(messages.isEmpty());
    }

    void mhtmlIsAMultipartArchiveOfThePageAndItsParts()
    {
        const QByteArray archive = Pack(QStringLiteral("--mhtml"));
        QVERIFY(archive.startsWith("From: "));
        QVERIFY(archive.contains("MIME-Version: 1.0\r\n"));
        const QRegularExpression boundaryRe(QStringLiteral("boundary=\"([^\"]+)\""));
        const QString boundary = boundaryRe.match(QString::fromLatin1(archive)).captured(1);
        QVERIFY(!boundary.isEmpty());
        QVERIFY(archive.endsWith("--" + boundary.toLatin1() + "--\r\n"));

        // Parts: the page first, then the style sheet and the picture, once each.
        const QList<QByteArray> parts = archive.split('\n');
        QStringList locations;
        for (const QByteArray& line : parts)
            if (line.startsWith("Content-Location: "))
                locations << QString::fromLatin1(line.mid(18).trimmed());
        QCOMPARE(locations,
            QStringList({"http://manual.linkora-tool.invalid/index.html",
                "http://manual.linkora-tool.invalid/style.css", "http://manual.linkora-tool.invalid/images/icon.png"}));

        // Each part's base64 body decodes to the file's bytes.
        const auto body = [&](const char* location) {
            const int head = archive.indexOf(QByteArray("Content-Location: ") + location);
            const int start = archive.indexOf("\r\n\r\n", head) + 4;
            const int end = archive.indexOf("--" + boundary.toLatin1(), start);
            QByteArray text = archive.mid(start, end - start);
            return QByteArray::fromBase64(text.replace("\r\n", ""));
        };
        QCOMPARE(body("http://manual.linkora-tool.invalid/images/icon.png"),
            ReadFile(Fixture(QStringLiteral("images/icon.png"))));
        QCOMPARE(body("http://manual.linkora-tool.invalid/style.css"), ReadFile(Fixture(QStringLiteral("style.css"))));
        const QByteArray page = body("http://manual.linkora-tool.invalid/index.html");
        QVERIFY(page.contains("<img src=\"images/icon.png\""));
        QVERIFY(page.contains("The same picture in a second figure."));
        // MIME lines stay within 76 characters.
        for (const QByteArray& line : parts)
            QVERIFY(line.size() <= 78);
    }

    // A figure whose picture is missing fails the build in either format, naming every
    // missing picture, and leaves no packed manual behind.
    void missingPictureFailsTheBuild_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("html") << "--html";
        QTest::newRow("mhtml") << "--mhtml";
    }
    void missingPictureFailsTheBuild()
    {
        QFETCH(QString, format);
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("APPMANUAL_EN"));
        QProcess packer;
        packer.start(qEnvironmentVariable("LINKORA_MANUAL_PACK_BIN"),
            {format, Fixture(QStringLiteral("missing-picture.html")), target});
        QVERIFY(packer.waitForFinished(30000));
        QCOMPARE(packer.exitStatus(), QProcess::NormalExit);
        QVERIFY(packer.exitCode() != 0);
        const QByteArray messages = packer.readAllStandardError();
        QVERIFY2(messages.contains("images/not-taken-yet.png, images/gone-too.png"), messages.constData());
        QVERIFY(!QFile::exists(target));
    }

    void missingSourceFailsTheBuild()
    {
        QTemporaryDir out;
        QProcess packer;
        packer.start(qEnvironmentVariable("LINKORA_MANUAL_PACK_BIN"),
            {QStringLiteral("--html"), out.filePath(QStringLiteral("absent.html")), out.filePath(QStringLiteral("x"))});
        QVERIFY(packer.waitForFinished(30000));
        QVERIFY(packer.exitCode() != 0);
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("x"))));
    }
};

QTEST_GUILESS_MAIN(TestManualPack)
#include "tst_manualpack.moc"
