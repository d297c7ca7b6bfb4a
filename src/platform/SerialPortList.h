#pragma once
// The names of the system's serial ports ("ttyUSB0", "ttyS0"; "COM3" on Windows), in the
// order the system lists them.
//
// On Linux the names come from one reading of sysfs' tty class folder rather than from a
// udev enumeration, which opens several files of every tty there is. The choice is the one
// QSerialPortInfo makes: a tty with a device behind it (a "device" link), except an 8250
// UART that the kernel reports as unknown, plus the Bluetooth, null-modem and gadget ttys
// that have none. What an entry is gets decided when its name first appears and is kept
// while the name stays, so a refresh of an unchanged system reads one folder.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

class TSerialPortList
{
public:
    // sysRoot is where sysfs is mounted; devRoot holds the device nodes that the check of
    // an 8250 UART opens. Tests point both at a folder of their own.
    explicit TSerialPortList(
        const QString& sysRoot = QStringLiteral("/sys"), const QString& devRoot = QStringLiteral("/dev"));

    // The serial ports present now. On a system without the tty class folder (or where it
    // cannot be read) the answer of QSerialPortInfo.
    QStringList Ports();

private:
    struct TEntry
    {
        QByteArray Target; // where the class entry points: the order of the list
        bool Serial = false;
    };
    TEntry Classify(int classFolder, const QByteArray& name) const;
    bool Valid8250(const QByteArray& name) const;

    QByteArray FClassFolder;
    QByteArray FDevRoot;
    std::map<QByteArray, TEntry> FKnown;
};

// The program's list of the system's serial ports: the sysfs reading above on Linux,
// QSerialPortInfo elsewhere.
QStringList SystemSerialPorts();
