/*
 * Turns a port name into a device path, and when opening it is refused, gathers what the system
 * says about the device and the user and picks one advice text from those facts.
 * GatherPortAccessFacts must run first; PortPermissionMessage only reads the facts it returns.
 * PortDeviceKey gives one key for a device whatever name reaches it. On Linux, TPortLock binds a
 * Unix socket named after that key, so only one holder at a time can have the device. Acquire
 * drops any earlier hold first, and a failed bind leaves nothing held.
 */
#include "platform/PortAccess.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif
#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/un.h>
#endif

QString PortDevicePath(const QString& portName)
{
    // An absolute path is used unchanged. On Unix a bare name such as "ttyUSB0" becomes
    // "/dev/ttyUSB0"; elsewhere the name itself, such as COM3, is what the system opens.
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
#ifdef Q_OS_UNIX
    return QStringLiteral("/dev/") + portName;
#else
    return portName;
#endif
}

TPortAccessFacts GatherPortAccessFacts(const QString& devicePath)
{
    TPortAccessFacts f;
    f.Device = devicePath;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(devicePath);
    struct stat st
    {
    };
    // When the path cannot be stat'ed, only Device is filled. Exists stays false, so the message
    // is the head sentence alone.
    if (::stat(path.constData(), &st) != 0)
        return f;
    f.Exists = true;
    // access() answers for this process's real user and group, including any other cause of
    // refusal the system applies.
    f.Accessible = ::access(path.constData(), R_OK | W_OK) == 0;
    if (const passwd* pw = ::getpwuid(::getuid()))
        f.User = QString::fromLocal8Bit(pw->pw_name);
    const gid_t gid = st.st_gid;
    if (const group* gr = ::getgrgid(gid)) {
        f.Group = QString::fromLocal8Bit(gr->gr_name);
        // gr_mem lists members by login name. Only supplementary members appear there, which is
        // why the primary group is checked below.
        for (char** member = gr->gr_mem; member && *member; ++member)
            f.UserInGroup = f.UserInGroup || QString::fromLocal8Bit(*member) == f.User;
    }
    // A user whose primary group is the device's group is a member even though gr_mem does not
    // list them.
    if (const passwd* pw = ::getpwuid(::getuid()))
        f.UserInGroup = f.UserInGroup || pw->pw_gid == gid;
    // SessionInGroup asks what this process carries now: its effective group or any supplementary
    // group. getgroups(0, nullptr) returns only the count, used to size the buffer for the second
    // call.
    f.SessionInGroup = ::getegid() == gid;
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i)
            f.SessionInGroup = f.SessionInGroup || groups[static_cast<size_t>(i)] == gid;
    }
#else
    // Without POSIX calls only Exists is filled; Accessible, Group and the membership flags keep
    // their defaults.
    f.Exists = QFileInfo::exists(devicePath);
#endif
    return f;
}

QString PortPermissionMessage(const TPortAccessFacts& f, const QString& systemError)
{
    // Every message starts with this sentence naming the device and the system's own error text.
    const QString head = QStringLiteral("The system does not let you open %1 (%2).").arg(f.Device, systemError);
    if (!f.Exists)
        return head;
    // The checks run in this order because each later one assumes the earlier ones failed.
    // Example: group "dialout", user listed in it, login older than that: Accessible false,
    // SessionInGroup false, UserInGroup true, so the log-out advice is chosen.
    if (f.Accessible) {
        // Permissions allow it, so another program holds the port.
        return head
            + QStringLiteral(" Another program is using the port: close it (a terminal program, a modem manager "
                             "or a second copy of this tool) and connect again.");
    }
    if (f.Group.isEmpty() || f.Group == QLatin1String("root")) {
        return head
            + QStringLiteral(" The device belongs to no group that users can join. Ask the administrator of this "
                             "computer to give your user read and write access to %1, for example with a udev rule.")
                  .arg(f.Device);
    }
    // Being in the group and still refused can only come from the device's group permission bits,
    // so no membership advice is given.
    if (f.SessionInGroup) {
        return head
            + QStringLiteral(" You are in the group \"%1\" that owns the device, but the device does not let its "
                             "group read and write. Ask the administrator of this computer to give the group read "
                             "and write access to %2.")
                  .arg(f.Group, f.Device);
    }
    if (f.UserInGroup) {
        return head
            + QStringLiteral(" Your user %1 is already a member of the group \"%2\" that owns the device, but this "
                             "login session started before that. Log out and log in again (or restart the "
                             "computer), then connect again.")
                  .arg(f.User, f.Group);
    }
    // When the login name is unknown, the command keeps $USER for the shell to fill in.
    const QString user = f.User.isEmpty() ? QStringLiteral("$USER") : f.User;
    return head
        + QStringLiteral(" The device belongs to the group \"%1\". Add your user to that group with the command\n\n"
                         "    sudo usermod -aG %1 %2\n\n"
                         "then log out and log in again (or restart the computer), and connect again.")
              .arg(f.Group, user);
}

// stat follows links, so a character device is keyed by its device number alone. A link to
// /dev/ttyUSB0 and the device itself give the same "c…" key. Any other file is keyed "f" plus
// filesystem and inode, in hex. Without POSIX calls the key is the canonical path in lower case,
// which is empty when the path does not exist.
QString PortDeviceKey(const QString& devicePath)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(devicePath).constData(), &st) != 0)
        return QString();
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("c%1").arg(static_cast<quint64>(st.st_rdev), 0, 16);
    return QStringLiteral("f%1-%2")
        .arg(static_cast<quint64>(st.st_dev), 0, 16)
        .arg(static_cast<quint64>(st.st_ino), 0, 16);
#else
    return QFileInfo(devicePath).canonicalFilePath().toLower();
#endif
}

TPortLock::~TPortLock()
{
    Release();
}

bool TPortLock::Acquire(const QString& devicePath)
{
    // A second Acquire first gives up the earlier hold, even when the new one then fails.
    Release();
#ifdef Q_OS_LINUX
    const QString key = PortDeviceKey(devicePath);
    // An unknown device is not refused here; the opening itself reports the problem.
    if (key.isEmpty())
        return true;
    // A name in the abstract socket namespace: one holder system-wide, no file to write
    // or to leave behind, given up by the kernel when the holder ends however it ends.
    const QByteArray name = "linkora-port-" + key.toLatin1();
    // The zeroed address leaves sun_path[0] at 0, which marks the name as abstract; the name is
    // copied after that byte.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    // The length covers exactly the leading 0 and the name, with no terminating byte, because
    // abstract names are compared by length.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
    // Only EADDRINUSE means another holder exists. Any other bind failure closes the socket and
    // lets the caller go on.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const bool taken = errno == EADDRINUSE;
        ::close(fd);
        return !taken;
    }
    // The bound socket stays open for as long as the hold lasts; closing it frees the name.
    FHandle = fd;
#else
    Q_UNUSED(devicePath);
#endif
    return true;
}

void TPortLock::Release()
{
#ifdef Q_OS_UNIX
    if (FHandle >= 0)
        ::close(FHandle);
#endif
    // FHandle is -1 after this, so calling Release again does nothing more.
    FHandle = -1;
}
