#include "app/HelpOpener.h"

#include "platform/Dialogs.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
THelpOpener* GHelpOpener = nullptr;

// Entries of a folder, hidden and system ones included, without "." and "..".
QFileInfoList FolderEntries(const QString& path)
{
    QDir dir(path);
    return dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool IsLink(const QFileInfo& entry)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0)
    return entry.isSymLink() || entry.isJunction();
#else
    return entry.isSymLink();
#endif
}

// A file the user may not write is read-only, whoever runs the program: the owner's
// write bit decides, not the process's rights (root may delete anything).
bool IsReadOnly(const QFileInfo& entry)
{
    return !(entry.permissions() & QFileDevice::WriteOwner);
}

void RemoveLink(const QString& path)
{
    // A link to a folder is a folder entry on Windows and a plain file elsewhere.
    if (!QFile::remove(path))
        QDir().rmdir(path);
}
} // namespace

QString GetAppDataPath()
{
#ifdef Q_OS_WIN
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming);
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QByteArray LoadResourceText(const QString& name, const QString& type)
{
    const QString path = QStringLiteral(":/%1/%2").arg(type.toUpper(), name.toUpper());
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        throw EResourceError(
            QStringLiteral("The resource %1 of type %2 was not found in the program.").arg(name, type.toUpper()));
    const QByteArray bytes = resource.readAll();
    if (bytes.isEmpty())
        throw EResourceError(QStringLiteral("The resource %1 of type %2 is empty.").arg(name, type.toUpper()));
    return bytes;
}

THelpOpener::THelpOpener(const QString& appDataPath)
    : FProgramFolder(appDataPath + QStringLiteral("/LINKORA Tool"))
    , FHelpFolder(FProgramFolder + QStringLiteral("/Help"))
{
    // One level each: a missing application-data folder is created too, as the
    // desktop's own data folder may not exist yet on a fresh account.
    QDir().mkpath(FProgramFolder);
    QDir().mkdir(FHelpFolder);
}

THelpOpener::~THelpOpener()
{
    DeleteFolder(FProgramFolder);
}

QString THelpOpener::ManualPath(const QString& fileName, const QString& defaultExtension) const
{
    QString name = fileName;
    if (QFileInfo(name).suffix().isEmpty())
        name += defaultExtension;
    return FHelpFolder + QLatin1Char('/') + name;
}

bool THelpOpener::OpenManual(const QString& fileName, const QString& resourceName, const QString& defaultExtension)
{
    const QString path = ManualPath(fileName, defaultExtension);
    const QByteArray bytes = LoadResourceText(resourceName, QString::fromLatin1(HelpManual::ResourceType));
    // The help folder may have been removed while the program ran.
    QDir().mkpath(FHelpFolder);
    const TSaveResult saved = SaveFileSafely(
        path, [&](QIODevice& file) { return file.write(bytes) == bytes.size() && file.write("\r\n", 2) == 2; });
    if (!saved.Ok)
        throw EHelpFileError(saved.Message);
    return OpenFile(path);
}

bool THelpOpener::OpenFile(const QString& path)
{
    if (FOpener && !FOpener(path)) {
        // Without a viewer the user would see nothing at all: say where the file is.
        Dialogs().Information(QStringLiteral("No program was found to open the manual. It has been written to %1.")
                                  .arg(QDir::toNativeSeparators(path)));
    }
    return true;
}

void THelpOpener::DeleteFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo folder(path);
    if (IsLink(folder)) {
        RemoveLink(path);
        return;
    }
    if (!folder.isDir())
        return;
    for (const QFileInfo& entry : FolderEntries(path)) {
        const QString entryPath = entry.absoluteFilePath();
        if (IsLink(entry))
            RemoveLink(entryPath);
        else if (entry.isDir())
            DeleteFolder(entryPath);
        else if (!IsReadOnly(entry))
            QFile::remove(entryPath);
    }
    QDir().rmdir(path);
}

THelpOpener* HelpOpener()
{
    return GHelpOpener;
}

void SetHelpOpener(THelpOpener* opener)
{
    GHelpOpener = opener;
}
