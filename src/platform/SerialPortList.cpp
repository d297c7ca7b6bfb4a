#include "platform/SerialPortList.h"

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {
QStringList PortsOfQSerialPortInfo()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        names << info.portName();
    return names;
}

#ifdef Q_OS_LINUX
// The target of a link, or an empty array when path is no link.
QByteArray LinkTarget(int folder, const QByteArray& path)
{
    char buffer[4096];
    const ssize_t length = ::readlinkat(folder, path.constData(), buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, static_cast<int>(length)) : QByteArray();
}

// Ttys without a device that QSerialPortInfo lists all the same: Bluetooth RFCOMM
// (rfcomm0..rfcomm255), the tty0tty null modem and the USB gadget serial.
bool ListedWithoutDevice(const QByteArray& name)
{
    if (name.startsWith("rfcomm")) {
        bool ok = false;
        const int number = QString::fromLatin1(name.mid(6)).toInt(&ok);
        return ok && number >= 0 && number <= 255;
    }
    return name.startsWith("tnt") || name.startsWith("ttyGS");
}
#endif
} // namespace

TSerialPortList::TSerialPortList(const QString& sysRoot, const QString& devRoot)
    : FClassFolder(QFile::encodeName(sysRoot + QStringLiteral("/class/tty")))
    , FDevRoot(QFile::encodeName(devRoot))
{
}

#ifdef Q_OS_LINUX
bool TSerialPortList::Valid8250(const QByteArray& name) const
{
    // The 8250 driver registers every UART it could have; the kernel knows which are real.
    const QByteArray node = FDevRoot + '/' + name;
    const int fd = ::open(node.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info {};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &info) != -1 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

TSerialPortList::TEntry TSerialPortList::Classify(int classFolder, const QByteArray& name) const
{
    TEntry entry;
    entry.Target = LinkTarget(classFolder, name);
    if (entry.Target.isEmpty())
        entry.Target = name;
    // Virtual ttys (consoles, ptmx, pseudo-terminals' masters) never have a device link;
    // there are dozens of them, so their links are not looked for.
    const bool isVirtual = entry.Target.contains("/devices/virtual/");
    if (isVirtual || LinkTarget(classFolder, name + "/device").isEmpty()) {
        entry.Serial = ListedWithoutDevice(name);
        return entry;
    }
    const QByteArray driver = LinkTarget(classFolder, name + "/device/driver");
    const QByteArray driverName = driver.mid(driver.lastIndexOf('/') + 1);
    entry.Serial = driverName != "serial8250" || Valid8250(name);
    return entry;
}

QStringList TSerialPortList::Ports()
{
    DIR* folder = ::opendir(FClassFolder.constData());
    if (!folder)
        return PortsOfQSerialPortInfo();
    std::map<QByteArray, TEntry> present;
    while (const dirent* item = ::readdir(folder)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        const auto known = FKnown.find(name);
        present.emplace(name, known != FKnown.end() ? known->second : Classify(::dirfd(folder), name));
    }
    ::closedir(folder);
    FKnown = std::move(present);

    std::vector<std::pair<QByteArray, QByteArray>> serial;
    for (const auto& [name, entry] : FKnown)
        if (entry.Serial)
            serial.emplace_back(entry.Target, name);
    std::sort(serial.begin(), serial.end());
    QStringList names;
    names.reserve(static_cast<int>(serial.size()));
    for (const auto& item : serial)
        names << QString::fromLocal8Bit(item.second);
    return names;
}
#else
QStringList TSerialPortList::Ports()
{
    return PortsOfQSerialPortInfo();
}
#endif

QStringList SystemSerialPorts()
{
    // Kept for the program's life, so that a refresh only decides about names it has not seen.
    static TSerialPortList list;
    return list.Ports();
}
