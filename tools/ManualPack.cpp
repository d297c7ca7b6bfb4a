// Packs the user manual (one HTML page, its style sheet and its pictures) into the
// single file that the program carries as a resource:
//   --html   one self-contained HTML page, style sheet and pictures inlined (data: URIs)
//   --mhtml  an MHTML web archive (MIME multipart/related), as Windows viewers open it
// Usage: linkora-manual-pack --html|--mhtml SOURCE.html OUTPUT

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>

namespace {
struct TPart
{
    QString Location; // relative to the page
    QByteArray Type;
    QByteArray Bytes;
};

[[noreturn]] void Fail(const QString& message)
{
    std::fprintf(stderr, "linkora-manual-pack: %s\n", qPrintable(message));
    std::exit(1);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

QByteArray TypeOf(const QString& path)
{
    static const QMimeDatabase db;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("css"))
        return "text/css";
    return db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
}

// A page's reference to a file beside it: a picture or a style sheet.
const QRegularExpression& LocalReference()
{
    static const QRegularExpression ref(QStringLiteral(R"re((?:src|href)="([^"#:]+\.(?:png|svg|css))")re"));
    return ref;
}

// Every local file the page (source) refers to, in order of first mention. Every picture
// the page shows must be there: a manual that lost one is a fault of the build, not
// something to smooth over, so all missing files are named and the build fails.
QList<TPart> Referenced(const QString& page, const QString& source, const QDir& base)
{
    QStringList seen;
    QStringList missing;
    for (auto it = LocalReference().globalMatch(page); it.hasNext();) {
        const QString location = it.next().captured(1);
        if (seen.contains(location))
            continue;
        seen << location;
        if (!QFileInfo::exists(base.filePath(location)))
            missing << location;
    }
    if (!missing.isEmpty())
        Fail(QStringLiteral("%1 refers to files that do not exist: %2 (take the pictures with scripts/manual-shots.sh)")
                 .arg(QDir::toNativeSeparators(source), missing.join(QStringLiteral(", "))));
    QList<TPart> parts;
    for (const QString& location : std::as_const(seen)) {
        const QString path = base.filePath(location);
        parts.append({location, TypeOf(path), ReadAll(path)});
    }
    return parts;
}

// Base64 in lines of 76 characters, as MIME wants it.
QByteArray Base64Lines(const QByteArray& bytes)
{
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    for (int i = 0; i < all.size(); i += 76)
        out += all.mid(i, 76) + "\r\n";
    return out;
}

QByteArray SelfContainedHtml(QString page, const QList<TPart>& parts)
{
    for (const TPart& part : parts) {
        if (part.Type == "text/css") {
            static const QRegularExpression link(
                QStringLiteral(R"re(<link[^>]*href="%1"[^>]*>)re").arg(QRegularExpression::escape(part.Location)));
            page.replace(link, QStringLiteral("<style>\n%1</style>").arg(QString::fromUtf8(part.Bytes)));
        } else {
            const QString uri = QStringLiteral("data:%1;base64,%2")
                                    .arg(QString::fromLatin1(part.Type), QString::fromLatin1(part.Bytes.toBase64()));
            page.replace(QStringLiteral("src=\"%1\"").arg(part.Location), QStringLiteral("src=\"%1\"").arg(uri));
        }
    }
    return page.toUtf8();
}

QByteArray Mhtml(const QString& page, const QList<TPart>& parts)
{
    const QByteArray boundary = "----=_LINKORA_Tool_Manual_Part";
    // The parts are found by their locations, which the page's relative references resolve
    // to. Chromium-based viewers (Edge, the default for .mht on today's Windows) resolve
    // them only under an http(s) base; a reserved domain keeps anything from being fetched.
    const QByteArray base = "http://manual.linkora-tool.invalid/";
    const QByteArray root = base + "index.html";
    QByteArray out;
    out += "From: <Saved by LINKORA Tool build>\r\n";
    out += "Subject: LINKORA Tool User Manual\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n\r\n";
    const auto addPart = [&](const QByteArray& type, const QByteArray& location, const QByteArray& bytes) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + type + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Location: " + location + "\r\n\r\n";
        out += Base64Lines(bytes) + "\r\n";
    };
    addPart("text/html; charset=\"utf-8\"", root, page.toUtf8());
    for (const TPart& part : parts)
        addPart(part.Type, base + part.Location.toUtf8(), part.Bytes);
    out += "--" + boundary + "--\r\n";
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != QLatin1String("--html") && args[1] != QLatin1String("--mhtml")))
        Fail(QStringLiteral("usage: linkora-manual-pack --html|--mhtml SOURCE.html OUTPUT"));
    const QString source = args[2];
    const QDir base = QFileInfo(source).absoluteDir();
    const QString page = QString::fromUtf8(ReadAll(source));
    const QList<TPart> parts = Referenced(page, source, base);
    const QByteArray packed = args[1] == QLatin1String("--html") ? SelfContainedHtml(page, parts) : Mhtml(page, parts);

    QDir().mkpath(QFileInfo(args[3]).absolutePath());
    QSaveFile out(args[3]);
    if (!out.open(QIODevice::WriteOnly) || out.write(packed) != packed.size() || !out.commit())
        Fail(QStringLiteral("cannot write %1: %2").arg(args[3], out.errorString()));
    return 0;
}
