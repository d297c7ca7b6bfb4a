#include "platform/FolderRemoval.h"

#ifndef Q_OS_WIN

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Folders are opened through the folder holding them and never by following a link,
// so a folder swapped for a link between the look and the opening is refused instead
// of entered.
int OpenFolderAt(int parent, const char* name)
{
    int fd;
    do
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::vector<QByteArray> Entries(int folder)
{
    std::vector<QByteArray> names;
    const int listed = ::dup(folder);
    if (listed < 0)
        return names;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Empties the open folder; whether it is empty now.
bool EmptyFolder(int folder, dev_t device)
{
    bool empty = true;
    for (const QByteArray& name : Entries(folder)) {
        struct stat st
        {
        };
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            // Another file system mounted here belongs to someone else.
            if (st.st_dev != device) {
                empty = false;
                continue;
            }
            const int sub = OpenFolderAt(folder, name.constData());
            if (sub < 0) {
                empty = false;
                continue;
            }
            struct stat opened
            {
            };
            // Still the folder that was looked at, and on the same file system.
            const bool same = ::fstat(sub, &opened) == 0 && opened.st_dev == device && opened.st_ino == st.st_ino;
            const bool emptied = same && EmptyFolder(sub, device);
            ::close(sub);
            if (!emptied || ::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
                empty = false;
        } else if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) {
            // A link goes as a link; a file the owner may not write is read-only, whoever
            // runs the program, and stays.
            if (::unlinkat(folder, name.constData(), 0) != 0)
                empty = false;
        } else {
            empty = false;
        }
    }
    return empty;
}

void RemoveTree(const QString& path, const dev_t* device)
{
    if (path.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::lstat(name.constData(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        ::unlink(name.constData());
        return;
    }
    const int top = OpenFolderAt(AT_FDCWD, name.constData());
    if (top < 0)
        return;
    struct stat opened
    {
    };
    if (::fstat(top, &opened) == 0) {
        const bool emptied = EmptyFolder(top, device ? *device : opened.st_dev);
        ::close(top);
        if (emptied)
            ::rmdir(name.constData());
        return;
    }
    ::close(top);
}
} // namespace

void RemoveFolderTree(const QString& path)
{
    RemoveTree(path, nullptr);
}

void RemoveFolderTreeOnDevice(const QString& path, quint64 device)
{
    const dev_t dev = static_cast<dev_t>(device);
    RemoveTree(path, &dev);
}

bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes, QString& reason)
{
    const int dir = OpenFolderAt(AT_FDCWD, QFile::encodeName(folder).constData());
    if (dir < 0) {
        reason = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("The folder is a link or not a folder.")
                                                    : qt_error_string(errno);
        return false;
    }
    const QByteArray target = QFile::encodeName(name);
    // A fresh name of our own: O_EXCL never opens what is already there, link or not.
    std::random_device seed;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = target + ".tmp" + QByteArray::number(static_cast<quint32>(seed()), 16);
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        reason = qt_error_string(errno);
        ::close(dir);
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = qt_error_string(errno);
            ok = false;
        } else {
            p += n;
            left -= n;
        }
    }
    if (::close(fd) != 0 && ok) {
        reason = qt_error_string(errno);
        ok = false;
    }
    // The rename replaces whatever bears the name, a link included, and follows nothing.
    if (ok && ::renameat(dir, temporary.constData(), dir, target.constData()) != 0) {
        reason = qt_error_string(errno);
        ok = false;
    }
    if (!ok)
        ::unlinkat(dir, temporary.constData(), 0);
    ::close(dir);
    return ok;
}

#endif
