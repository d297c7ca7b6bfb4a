#include "app/HelpOpener.h"

#include "platform/Dialogs.h"
#include "platform/SafeFile.h"
#include "platform/FolderRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
THelpOpener* GHelpOpener = nullptr;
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
    // What is there in place of the manual and is not a file (a FIFO, a device) stays.
    if (const QString refusal = SaveRefusal(path); !refusal.isEmpty())
        throw EHelpFileError(refusal);
    QString reason;
    const QFileInfo target(path);
    if (!WriteFileInFolder(target.absolutePath(), target.fileName(), bytes + QByteArrayLiteral("\r\n"), reason))
        throw EHelpFileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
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
    RemoveFolderTree(path);
}

THelpOpener* HelpOpener()
{
    return GHelpOpener;
}

void SetHelpOpener(THelpOpener* opener)
{
    GHelpOpener = opener;
}
