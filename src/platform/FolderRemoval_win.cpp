#include "platform/FolderRemoval.h"

#ifdef Q_OS_WIN

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// Windows does not let a folder in use be swapped for a link underneath a removal, and
// Qt reports junctions as links; Qt's own calls are enough here.

namespace {
bool IsLink(const QFileInfo& entry)
{
    return entry.isSymLink() || entry.isJunction();
}
} // namespace

void RemoveFolderTree(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo folder(path);
    if (IsLink(folder)) {
        // A link to a folder is a folder entry on Windows.
        if (!QFile::remove(path))
            QDir().rmdir(path);
        return;
    }
    if (!folder.isDir())
        return;
    const QFileInfoList entries
        = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString entryPath = entry.absoluteFilePath();
        if (IsLink(entry) || entry.isDir())
            RemoveFolderTree(entryPath);
        else if (entry.permissions() & QFileDevice::WriteOwner)
            QFile::remove(entryPath);
    }
    QDir().rmdir(path);
}

bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes, QString& reason)
{
    if (IsLink(QFileInfo(folder))) {
        reason = QStringLiteral("The folder is a link or not a folder.");
        return false;
    }
    QSaveFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

#endif
