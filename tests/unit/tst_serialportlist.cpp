// The system's serial ports read from sysfs: a fake tree in a temporary folder stands in
// for /sys and /dev, so that every kind of tty entry is there on any machine.

#include "platform/SerialPortList.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {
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

const TFakeTty GUsbSerial {"ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio"};
const TFakeTty GUsbModem {"ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "cdc_acm"};
} // namespace

class TestSerialPortList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("sysfs is read on Linux only");
#endif
    }

    void listsTheTtysWithADeviceInTheSystemsOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TFakeSysfs sys(dir.path());
        const TFakeTty ttys[] = {
            {"console", "", ""},
            {"ptmx", "", ""},
            {"tty0", "", ""},
            {"tty63", "", ""},
            {"ttyS0", "pnp0/00:04", "port"},
            // Registered by the 8250 driver, but no UART answers behind the node.
            {"ttyS1", "platform/serial8250", "serial8250"},
            GUsbModem,
            GUsbSerial,
            {"ttyX0", "platform/soc/uart0", ""},
            {"rfcomm0", "", ""},
            {"rfcomm300", "", ""},
            {"rfcommX", "", ""},
            {"tnt0", "", ""},
            {"ttyGS0", "", ""},
        };
        for (const TFakeTty& tty : ttys)
            QVERIFY2(sys.Add(tty), tty.Name);

        TSerialPortList list(sys.Sys(), sys.Dev());
        const QStringList expected {QStringLiteral("ttyUSB0"), QStringLiteral("ttyACM0"), QStringLiteral("ttyX0"),
            QStringLiteral("ttyS0"), QStringLiteral("rfcomm0"), QStringLiteral("tnt0"), QStringLiteral("ttyGS0")};
        QCOMPARE(list.Ports(), expected);
        // Asked again with nothing changed, the same answer.
        QCOMPARE(list.Ports(), expected);
    }

    void followsPortsThatComeAndGo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TFakeSysfs sys(dir.path());
        QVERIFY(sys.Add({"tty0", "", ""}));
        QVERIFY(sys.Add(GUsbSerial));
        TSerialPortList list(sys.Sys(), sys.Dev());
        QCOMPARE(list.Ports(), QStringList {QStringLiteral("ttyUSB0")});

        QVERIFY(sys.Add(GUsbModem));
        QCOMPARE(list.Ports(), (QStringList {QStringLiteral("ttyUSB0"), QStringLiteral("ttyACM0")}));

        QVERIFY(sys.Remove("ttyUSB0"));
        QCOMPARE(list.Ports(), QStringList {QStringLiteral("ttyACM0")});

        // A name that comes back is judged again, not taken from what it was before.
        QVERIFY(sys.Remove("ttyACM0"));
        QCOMPARE(list.Ports(), QStringList());
        QVERIFY(QDir(sys.Sys()).rmdir(QStringLiteral("devices/virtual/tty/tty0")));
        QVERIFY(sys.Remove("tty0"));
        QVERIFY(sys.Add({"ttyACM0", "", ""}));
        QCOMPARE(list.Ports(), QStringList());
    }

    void withoutTheClassFolderAsksQSerialPortInfo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList info;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
            info << port.portName();
        TSerialPortList list(dir.filePath(QStringLiteral("nothing")), dir.path());
        QCOMPARE(list.Ports(), info);
    }

    void theSystemsPortsAreThoseQSerialPortInfoLists()
    {
        QStringList info;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
            info << port.portName();
        QStringList ours = SystemSerialPorts();
        // Without udev QSerialPortInfo orders by name, with it by device path as this list does.
        info.sort();
        ours.sort();
        QCOMPARE(ours, info);
    }
};

QTEST_GUILESS_MAIN(TestSerialPortList)
#include "tst_serialportlist.moc"
