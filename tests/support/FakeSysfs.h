#pragma once
// A sysfs tree in a temporary folder, with the ttys a test gives it, for the serial port
// list to read instead of the system's.

#include <QDir>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

struct TFakeTty
{
    const char* Name;
    const char* Device; // the folder of the tty's device below devices/, empty for none
    const char* Driver; // the device's driver, empty for none
};

// A tty as sysfs shows it: the class entry links to the tty's folder below the device,
// or below devices/virtual/tty when it has none; the device links to its driver.
class TFakeSysfs
{
public:
    explicit TFakeSysfs(const QString& root)
        : FRoot(root)
    {
        QDir(FRoot).mkpath(QStringLiteral("sys/class/tty"));
        QDir(FRoot).mkpath(QStringLiteral("dev"));
    }

    QString Sys() const { return FRoot + QStringLiteral("/sys"); }
    QString Dev() const { return FRoot + QStringLiteral("/dev"); }

    bool Add(const TFakeTty& tty)
    {
        const QString name = QString::fromLatin1(tty.Name);
        const QString device = QString::fromLatin1(tty.Device);
        const QString folder = device.isEmpty() ? QStringLiteral("devices/virtual/tty/") + name
                                                : QStringLiteral("devices/%1/tty/%2").arg(device, name);
        if (!QDir(Sys()).mkpath(folder))
            return false;
        if (!Link(QStringLiteral("../../") + folder, Sys() + QStringLiteral("/class/tty/") + name))
            return false;
        // A device node that is a plain file: an 8250 UART behind it never answers as one.
        QFile node(Dev() + QLatin1Char('/') + name);
        if (!node.open(QIODevice::WriteOnly))
            return false;
        if (device.isEmpty())
            return true;
        if (!Link(QStringLiteral("../.."), Sys() + QLatin1Char('/') + folder + QStringLiteral("/device")))
            return false;
        const QString driver = QString::fromLatin1(tty.Driver);
        if (driver.isEmpty())
            return true;
        QDir(Sys()).mkpath(QStringLiteral("bus/fake/drivers/") + driver);
        // From the device's folder back up to the root: "devices" and each part of its path.
        const QString up = QStringLiteral("../").repeated(2 + static_cast<int>(device.count(QLatin1Char('/'))));
        return Link(up + QStringLiteral("bus/fake/drivers/") + driver,
            Sys() + QStringLiteral("/devices/") + device + QStringLiteral("/driver"));
    }

    bool Remove(const char* name)
    {
        return QFile::remove(Sys() + QStringLiteral("/class/tty/") + QString::fromLatin1(name));
    }

private:
    static bool Link(const QString& target, const QString& link)
    {
#ifdef Q_OS_LINUX
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
#else
        Q_UNUSED(target);
        Q_UNUSED(link);
        return false;
#endif
    }

    QString FRoot;
};
