// The system's serial ports read from sysfs: a fake tree in a temporary folder stands in
// for /sys and /dev, so that every kind of tty entry is there on any machine.

#include "FakeSysfs.h"
#include "platform/SerialPortList.h"

#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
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
