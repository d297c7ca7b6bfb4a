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

// What makes two port names one device: the device number of a character device, else
// the file behind every link. Empty when the path leads nowhere.
QString PortDeviceKey(const QString& devicePath);

// Keeps a device for one master at a time, whatever name each opened it by: the
// program on a link's name and the command line on the device's own name would both
// poll one line and garble each other's replies. The hold ends with the object or the
// process; on systems without the means nothing is refused.
class TPortLock
{
public:
    TPortLock() = default;
    ~TPortLock();
    TPortLock(const TPortLock&) = delete;
    TPortLock& operator=(const TPortLock&) = delete;

    // False when another holder has the device; true when held now, or when the device
    // cannot be told (the opening will say what is wrong with it).
    bool Acquire(const QString& devicePath);
    void Release();
    bool Held() const { return FHandle >= 0; }

private:
    int FHandle = -1;
};
