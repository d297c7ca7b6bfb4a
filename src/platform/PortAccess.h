#pragma once
// When the system refuses a serial port for lack of permission, the bare system
// error ("Permission denied") does not tell a technician what to do. These texts do:
// on Linux the device's group is read from the device itself, and the advice names
// the exact command for this user and this group.

#include <QString>
#include <QStringList>

// What the system says about the device and the user, gathered at the moment of the refusal.
struct TPortAccessFacts
{
    QString Device; // full path, such as /dev/ttyUSB0
    bool Exists = false;
    bool Accessible = false; // this process may read and write it
    QString Group; // group that owns the device
    QString User; // login name of the user running the program
    bool UserInGroup = false; // the user database lists the user in Group
    bool SessionInGroup = false; // this process already carries Group
};

// The path of a port given by its system name ("ttyUSB0") or already as a path.
QString PortDevicePath(const QString& portName);

// Reads the facts from the system (stat, the user and group databases).
TPortAccessFacts GatherPortAccessFacts(const QString& devicePath);

// The message shown for a refused port; systemError is the system's own text.
QString PortPermissionMessage(const TPortAccessFacts& facts, const QString& systemError);
