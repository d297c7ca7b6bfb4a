// The advice shown when the system refuses a serial port: the exact command for the
// group that owns the device, and the other causes a technician meets.

#include "platform/AfComPort.h"
#include "platform/PortAccess.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <pty.h>
#endif

// QTest data columns need their type registered as a metatype, so TPortAccessFacts can be used
// with addColumn and QFETCH.
Q_DECLARE_METATYPE(TPortAccessFacts)

namespace {
#ifdef Q_OS_LINUX
// A pseudo-terminal of the test's own, known by its /dev/pts path.
struct TPty
{
    // openpty returns 0 on success and writes the slave's path into name. On failure Path stays
    // empty, which every test using TPty checks before going on.
    TPty()
    {
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0)
            Path = QString::fromLocal8Bit(name);
    }
    ~TPty()
    {
        // Only descriptors that openpty filled are closed. Both start at -1.
        if (Master >= 0)
            ::close(Master);
        if (Slave >= 0)
            ::close(Slave);
    }
    // Copying is deleted because the destructor closes both descriptors, and a copy would close
    // them a second time.
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;
    int Master = -1;
    int Slave = -1;
    QString Path;
};
#endif

// Builds facts for an existing /dev/ttyUSB0 under a fixed user name. Each message row then differs
// only in access, group and the two membership flags.
TPortAccessFacts Facts(bool accessible, const char* group, bool userInGroup, bool sessionInGroup)
{
    TPortAccessFacts f;
    f.Device = QStringLiteral("/dev/ttyUSB0");
    f.Exists = true;
    f.Accessible = accessible;
    f.Group = QString::fromLatin1(group);
    f.User = QStringLiteral("anna");
    f.UserInGroup = userInGroup;
    f.SessionInGroup = sessionInGroup;
    return f;
}
} // namespace

class TestPortAccess : public QObject
{
    Q_OBJECT
private slots:
    void message_data()
    {
        QTest::addColumn<TPortAccessFacts>("facts");
        QTest::addColumn<QStringList>("mustContain");
        QTest::addColumn<QStringList>("mustNotContain");
        // Every message for a refused open starts with this line, built from the device and the
        // error text passed to PortPermissionMessage.
        const QString head = QStringLiteral("The system does not let you open /dev/ttyUSB0 (Permission denied).");
        QTest::newRow("not in dialout") << Facts(false, "dialout", false, false)
                                        << QStringList {head, "\"dialout\"", "    sudo usermod -aG dialout anna\n",
                                               "log out and log in again"}
                                        << QStringList {"another program"};
        // The group in the command comes from the facts, not from a fixed name.
        QTest::newRow("group read from the device")
            << Facts(false, "uucp", false, false) << QStringList {"    sudo usermod -aG uucp anna\n"}
            << QStringList {"dialout"};
        // The account has the group but the running session does not yet carry it, so the advice
        // must not offer usermod again.
        QTest::newRow("added but not logged in again")
            << Facts(false, "dialout", true, false) << QStringList {"already a member", "Log out and log in again"}
            << QStringList {"usermod"};
        QTest::newRow("in the group, group may not write")
            << Facts(false, "dialout", true, true) << QStringList {"administrator", "read and write access"}
            << QStringList {"usermod"};
        QTest::newRow("owned by root") << Facts(false, "root", false, false)
                                       << QStringList {"administrator", "udev rule"} << QStringList {"usermod"};
        QTest::newRow("permissions fine: port held elsewhere")
            << Facts(true, "dialout", true, true) << QStringList {"Another program is using the port"}
            << QStringList {"usermod"};
        // Only Device is set. Exists and the rest keep their defaults, so only the head line is
        // expected.
        TPortAccessFacts gone;
        gone.Device = QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("device gone") << gone << QStringList {head} << QStringList {"usermod", "group"};
    }

    void message()
    {
        QFETCH(TPortAccessFacts, facts);
        QFETCH(QStringList, mustContain);
        QFETCH(QStringList, mustNotContain);
        const QString text = PortPermissionMessage(facts, QStringLiteral("Permission denied"));
        for (const QString& part : mustContain)
            QVERIFY2(text.contains(part), qPrintable(text));
        for (const QString& part : mustNotContain)
            QVERIFY2(!text.contains(part, Qt::CaseInsensitive), qPrintable(text));
    }

    // The whole path from a refused open to the message. Root may open anything, so this
    // runs only for an ordinary user (for example: setpriv --reuid=nobody ...).
    void refusedOpenShowsTheAdvice()
    {
#ifdef Q_OS_UNIX
        // Root would open the file, and the expected refusal would not come.
        if (::geteuid() == 0)
            QSKIP("root is never refused");
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyFAKE0"));
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // With only the owner's read bit left, an ordinary user is refused an open for reading and
        // writing.
        QVERIFY(QFile::setPermissions(device, QFileDevice::ReadOwner));
        TAfComPort port;
        port.SetPortName(device);
        try {
            port.Open();
            QFAIL("a file without write permission was opened");
        } catch (const EAfComPortError& e) {
            const QString text = e.Message();
            // The head must name the full path given to SetPortName.
            QVERIFY2(
                text.startsWith(QStringLiteral("The system does not let you open %1 (").arg(device)), qPrintable(text));
        }
        // A failed Open leaves the port inactive.
        QVERIFY(!port.Active());
#else
        QSKIP("Unix devices only.");
#endif
    }

    // One device under two names: its own and a link to it. Either name excludes the
    // other; another device stays free.
    void oneDeviceIsLockedWhateverItsName()
    {
#ifdef Q_OS_LINUX
        TPty pty;
        TPty other;
        QVERIFY(!pty.Path.isEmpty() && !other.Path.isEmpty());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyLINK"));
        QVERIFY(QFile::link(pty.Path, link));
        // Both names resolve to one key and a different pseudo-terminal to another, so the lock
        // follows the device rather than the name used.
        QCOMPARE(PortDeviceKey(link), PortDeviceKey(pty.Path));
        QVERIFY(PortDeviceKey(other.Path) != PortDeviceKey(pty.Path));

        TPortLock first;
        QVERIFY(first.Acquire(pty.Path));
        TPortLock second;
        // A refused Acquire leaves the lock object usable: the same object succeeds once the first
        // lock is released.
        QVERIFY(!second.Acquire(link));
        QVERIFY(!second.Acquire(pty.Path));
        TPortLock elsewhere;
        QVERIFY(elsewhere.Acquire(other.Path));
        first.Release();
        QVERIFY(second.Acquire(link));
#else
        QSKIP("pseudo-terminals of Linux");
#endif
    }

    // The same through the port component: the second master is refused with the advice
    // that another program uses the port, and the first one keeps it.
    void secondMasterOnAnotherNameIsRefused()
    {
#ifdef Q_OS_LINUX
        TPty pty;
        QVERIFY(!pty.Path.isEmpty());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyLINK"));
        QVERIFY(QFile::link(pty.Path, link));
        TAfComPort program;
        program.SetPortName(link);
        program.Open();
        QVERIFY(program.Active());
        TAfComPort cli;
        // Opened under the real path while the first port holds the device through the link.
        cli.SetPortName(pty.Path);
        try {
            cli.Open();
            QFAIL("two masters on one line");
        } catch (const EAfComPortError& e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("The system does not let you open %1 (").arg(pty.Path)),
                qPrintable(e.Message()));
        }
        QVERIFY(!cli.Active());
        QVERIFY(program.Active());
        program.Close();
        // Closing the first port gives up the device, so the refused port now opens.
        cli.Open();
        QVERIFY(cli.Active());
        cli.Close();
#else
        QSKIP("pseudo-terminals of Linux");
#endif
    }

    void devicePathFromPortName()
    {
#ifdef Q_OS_UNIX
        // On Unix a bare name gets the /dev/ prefix.
        QCOMPARE(PortDevicePath(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
#endif
        // An absolute path is kept as given on every platform.
        QCOMPARE(PortDevicePath(QStringLiteral("/dev/pts/4")), QStringLiteral("/dev/pts/4"));
    }

    void factsAreReadFromTheDevice()
    {
#ifdef Q_OS_UNIX
        // open creates the file, owned by this process's user and group.
        QTemporaryFile device;
        QVERIFY(device.open());
        const TPortAccessFacts f = GatherPortAccessFacts(device.fileName());
        QVERIFY(f.Exists);
        QCOMPARE(f.Group, QFileInfo(device.fileName()).group());
        QCOMPARE(f.User, QFileInfo(device.fileName()).owner());
        // The file's group is the creating process's group, so this session carries it.
        QVERIFY(f.SessionInGroup);
        // The owner may read and write the file, so it counts as accessible.
        QVERIFY(f.Accessible);
        // A path that does not exist gives Exists false.
        QVERIFY(!GatherPortAccessFacts(device.fileName() + QStringLiteral(".absent")).Exists);
#else
        QSKIP("Unix devices only.");
#endif
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestPortAccess)
#include "tst_portaccess.moc"
