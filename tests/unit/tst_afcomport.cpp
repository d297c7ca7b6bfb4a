/*
 * Tests the serial-port component against pseudo-terminals and the in-process virtual link. TPty
 * opens a master/slave pair: the port opens the slave by its path, and the test writes and reads
 * the master. TLossRig puts a gateway communicator on such a port and records each PortLost
 * report. The cases cover data flow and DataRecv, short reads and their exception text, line
 * settings, reopening, COM numbers, and which read errors close the port. Those errors include a
 * second reader, a removed device and a hang-up.
 */
#include "TestSupport.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/VirtualLink.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
// A pseudo-terminal: the port under test opens the slave side by its path, the test
// plays the far end on the master side.
struct TPty
{
    TPty()
    {
        // openpty writes the slave's path into name. If the call fails, Master stays -1, Ok is
        // false, and each test stops at its QVERIFY.
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) {
            Path = QString::fromLocal8Bit(name);
            // A non-blocking master lets the loop in ReadInto end when nothing is waiting instead
            // of blocking.
            fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~TPty()
    {
        CloseMaster();
        if (Slave >= 0)
            ::close(Slave);
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    bool Ok() const { return Master >= 0 && !Path.isEmpty(); }
    // Sets Master to -1 after closing, so a second call or the destructor closes nothing twice.
    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    void Write(const QByteArray& bytes) const
    {
        // A failing QCOMPARE here returns from Write only, not from the calling test, but QTest
        // still records the failure.
        QCOMPARE(::write(Master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    // Appends what the far end has received so far.
    void ReadInto(QByteArray& into) const
    {
        char buf[512];
        ssize_t n;
        // Reads until read returns 0 or -1. On the non-blocking master, -1 means nothing is
        // waiting right now.
        while ((n = ::read(Master, buf, sizeof buf)) > 0)
            into.append(buf, int(n));
    }
    termios Termios() const
    {
        termios t {};
        // Read from the test's own slave descriptor: terminal attributes belong to the terminal,
        // so this shows what the port set.
        tcgetattr(Slave, &t);
        return t;
    }

    int Master = -1;
    int Slave = -1;
    QString Path;
};

// A gateway communicator polling by hand over a pseudo-terminal, recording each report
// that the port was lost.
struct TLossRig
{
    TLossRig()
    {
        // The connection's context is the port, and Lost keeps every reason in order, so a second
        // report would show up as a second entry.
        QObject::connect(&Port, &TAfComPort::PortLost, &Port, [this](const QString& reason) { Lost << reason; });
        if (Pty.Ok()) {
            Kom.Open(Pty.Path);
            // Without a pseudo-terminal nothing is opened, and the tests then fail on
            // rig.Pty.Ok(). The timer is disabled so that polling happens only through TimerTick
            // calls.
            Kom.SetTimerEnabled(false);
        }
    }
    TPty Pty;
    TAfComPort Port;
    // Declared after Port, so Port exists when Kom takes its address and is destroyed after Kom.
    TGWYKomunikator Kom {&Port};
    QStringList Lost;
};

// Returns the message of an EAfComPortError thrown by action, or an empty string when none was
// thrown; other exceptions pass through.
QString ErrorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAfComPortError& e) {
        return e.Message();
    }
    return QString();
}
} // namespace

class TestAfComPort : public QObject
{
    Q_OBJECT
private slots:
    void writesReadsAndNotifies()
    {
        TPty pty;
        QVERIFY(pty.Ok());
        TAfComPort port;
        QList<int> counts;
        connect(&port, &TAfComPort::DataRecv, this, [&](QObject* sender, int count) {
            QCOMPARE(sender, &port);
            counts << count;
        });
        port.SetPortName(pty.Path);
        port.Open();
        QVERIFY(port.Active());

        const QByteArray request = WithCrc(Hex("01 03 03 E8 00 64"));
        port.WriteData(request.constData(), int(request.size()));
        QByteArray far;
        // QTRY re-evaluates the comma expression on each retry, reading whatever has arrived
        // before comparing.
        QTRY_COMPARE_WITH_TIMEOUT((pty.ReadInto(far), far), request, 10000);

        const QByteArray reply = Hex("01 03 02 12 34 B5 33");
        pty.Write(reply);
        // DataRecv carries the number of bytes waiting, which must reach the whole reply's length.
        QTRY_VERIFY_WITH_TIMEOUT(!counts.isEmpty() && counts.last() == reply.size(), 10000);
        QCOMPARE(port.InCount(), int(reply.size()));
        char buf[16] = {};
        port.ReadData(buf, int(reply.size()));
        QCOMPARE(QByteArray(buf, int(reply.size())), reply);
        // Reading removes the bytes from the input, so InCount falls back to 0.
        QCOMPARE(port.InCount(), 0);

        port.Close();
        QVERIFY(!port.Active());
    }

    void shortReadRaises()
    {
        TPty pty;
        QVERIFY(pty.Ok());
        TAfComPort port;
        port.SetPortName(pty.Path);
        port.Open();
        pty.Write(Hex("01 02 03"));
        QTRY_COMPARE_WITH_TIMEOUT(port.InCount(), 3, 10000);
        char buf[10];
        // Three bytes wait but ten are asked for, so the read throws. The text names the default
        // component name followed by a blank.
        QCOMPARE(ErrorText([&] { port.ReadData(buf, 10); }), QStringLiteral("Read data error - AfComPort1 "));
    }

    void purgeEmptiesTheInput()
    {
        TPty pty;
        QVERIFY(pty.Ok());
        TAfComPort port;
        port.SetPortName(pty.Path);
        port.Open();
        pty.Write(Hex("AA BB CC DD"));
        QTRY_COMPARE_WITH_TIMEOUT(port.InCount(), 4, 10000);
        // PurgeRx drops what is waiting. A byte written afterwards still arrives, and the next
        // read yields only that byte.
        port.PurgeRx();
        QCOMPARE(port.InCount(), 0);
        pty.Write(Hex("EE"));
        QTRY_COMPARE_WITH_TIMEOUT(port.InCount(), 1, 10000);
        char b = 0;
        port.ReadData(&b, 1);
        QCOMPARE(uint8_t(b), uint8_t(0xEE));
    }

    // The settings that reach the line, and the ones a pseudo-terminal refuses: it cannot
    // carry a parity bit and refuses even parity outright.
    void lineSettings()
    {
        TPty pty;
        QVERIFY(pty.Ok());
        TAfComPort port;
        port.SetPortName(pty.Path);
        port.SetBaudRate(19200);
        port.SetStopBits(TAfStopBits::Two);
        port.Open();
        // Baud rate and stop bits were set before Open and must show on the line once it is open.
        termios t = pty.Termios();
        QCOMPARE(cfgetospeed(&t), speed_t(B19200));
        QVERIFY(t.c_cflag & CSTOPB);
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(t.c_cflag & CRTSCTS));

        // Changes made while the port is open reach the line at once, without reopening it.
        port.SetStopBits(TAfStopBits::One);
        port.SetBaudRate(9600);
        t = pty.Termios();
        QVERIFY(!(t.c_cflag & CSTOPB));
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));

        // Both refused settings raise the same text, and neither closes the port.
        QCOMPARE(
            ErrorText([&] { port.SetParity(TAfParity::Even); }), QStringLiteral("Error setting parameters from DCB"));
        QCOMPARE(ErrorText([&] { port.SetBaudRate(0); }), QStringLiteral("Error setting parameters from DCB"));
        QVERIFY(port.Active());
    }

    void refusedSettingsLeaveThePortClosed()
    {
        TPty pty;
        QVERIFY(pty.Ok());
        TAfComPort port;
        port.SetPortName(pty.Path);
        // Even parity set while closed is applied only by Open, which then throws and leaves the
        // port closed. Returning to no parity lets the next Open succeed.
        port.SetParity(TAfParity::Even);
        QCOMPARE(ErrorText([&] { port.Open(); }), QStringLiteral("Error setting parameters from DCB"));
        QVERIFY(!port.Active());
        port.SetParity(TAfParity::None);
        port.Open();
        QVERIFY(port.Active());
    }

    void openingAMissingPortRaises()
    {
        TAfComPort port;
        port.SetPortName(QStringLiteral("/dev/linkora-no-such-port"));
        QVERIFY(
            ErrorText([&] { port.Open(); }).startsWith(QStringLiteral("Cannot open port /dev/linkora-no-such-port")));
        QVERIFY(!port.Active());
        // A port with no name also fails to open; only that some text is raised is checked.
        TAfComPort unnamed;
        QVERIFY(!ErrorText([&] { unnamed.Open(); }).isEmpty());
    }

    void choosingAnotherPortWhileOpenReopens()
    {
        TPty first;
        TPty second;
        QVERIFY(first.Ok() && second.Ok());
        TAfComPort port;
        port.SetPortName(first.Path);
        port.Open();
        // Renaming an open port reopens it on the new path. The byte reaches the second terminal
        // and nothing reaches the first.
        port.SetPortName(second.Path);
        QVERIFY(port.Active());
        port.WriteData("\x42", 1);
        QByteArray far;
        QTRY_COMPARE_WITH_TIMEOUT((second.ReadInto(far), far), QByteArray("\x42"), 10000);
        QByteArray old;
        first.ReadInto(old);
        QVERIFY(old.isEmpty());
    }

    // The in-process link offers the same operations as a serial line.
    void virtualBackend()
    {
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(QStringLiteral("V1"), link);
        TAfComPort port;
        QList<int> counts;
        connect(&port, &TAfComPort::DataRecv, this, [&](QObject* sender, int count) {
            QCOMPARE(sender, &port);
            counts << count;
        });
        port.SetPortName(QStringLiteral("V1"));
        port.SetBaudRate(115200);
        port.SetParity(TAfParity::Odd);
        port.SetStopBits(TAfStopBits::Two);
        // Bytes written before the port opens are not delivered; InCount is 0 right after Open.
        link->Slave().Write(Hex("99")); // nobody listens yet
        port.Open();
        QVERIFY(port.Active());
        QVERIFY(link->MasterOpen());
        QCOMPARE(port.InCount(), 0);
        // Settings given before Open reach the link at Open. The link shows odd parity as 1, and
        // even parity as 2 once changed while open.
        QCOMPARE(link->Settings().BaudRate, 115200);
        QCOMPARE(link->Settings().Parity, 1);
        QCOMPARE(link->Settings().StopBits, 2);
        port.SetParity(TAfParity::Even);
        QCOMPARE(link->Settings().Parity, 2);

        port.WriteData("\x01\x02", 2);
        QCOMPARE(link->Slave().ReadAll(), Hex("01 02"));
        link->Slave().Write(Hex("0A 0B"));
        link->Slave().Write(Hex("0C"));
        // InCount sees both slave writes at once, while DataRecv arrives later and only once,
        // carrying the total of 3.
        QCOMPARE(port.InCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(counts, QList<int> {3}, 10000);
        char b[2] = {};
        port.ReadData(b, 2);
        QCOMPARE(QByteArray(b, 2), Hex("0A 0B"));
        port.PurgeRx();
        QCOMPARE(port.InCount(), 0);

        // After Close the link reports its master side closed. Slave writes are no longer counted,
        // and port writes no longer reach the slave.
        port.Close();
        QVERIFY(!port.Active());
        QVERIFY(!link->MasterOpen());
        link->Slave().Write(Hex("0D"));
        QCOMPARE(port.InCount(), 0);
        port.WriteData("\x03", 1);
        QVERIFY(link->Slave().ReadAll().isEmpty());
        TVirtualLink::Unregister(QStringLiteral("V1"));
    }

    // The short-read text carries the component's name, followed by a blank.
    void shortReadNamesTheComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("wanted");
        // Each row has fewer bytes waiting than wanted, including none waiting and far more
        // wanted.
        QTest::newRow("main window's port") << "AfComPort1" << 3 << 4;
        QTest::newRow("firmware window's port") << "AfComPort2" << 0 << 1;
        QTest::newRow("far too few") << "AfComPort1" << 1 << 205;
    }
    void shortReadNamesTheComponent()
    {
        QFETCH(QString, name);
        QFETCH(int, waiting);
        QFETCH(int, wanted);
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(QStringLiteral("V2"), link);
        // The second constructor argument is the component name that the error text carries.
        TAfComPort port(nullptr, name);
        port.SetPortName(QStringLiteral("V2"));
        port.Open();
        link->Slave().Write(QByteArray(waiting, 'x'));
        QByteArray buf(wanted, '\0');
        QCOMPARE(ErrorText([&] { port.ReadData(buf.data(), wanted); }),
            QStringLiteral("Read data error - ") + name + QLatin1Char(' '));
        TVirtualLink::Unregister(QStringLiteral("V2"));
    }

    // "COM n" names carry the number the messages and the settings use; any other name has
    // none. The port and the port list read it the same way.
    void comNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        // A number is given only for COM in any letter case followed by digits alone, leading
        // zeros included. A sign, space, suffix, prefix, path, overflowing value or empty name
        // gives 0.
        QTest::newRow("COM3") << "COM3" << 3;
        QTest::newRow("COM200") << "COM200" << 200;
        QTest::newRow("lower case") << "com12" << 12;
        QTest::newRow("system name") << "ttyUSB0" << 0;
        QTest::newRow("pty path") << "/dev/pts/4" << 0;
        QTest::newRow("COM5") << "COM5" << 5;
        QTest::newRow("mixed case") << "Com7" << 7;
        QTest::newRow("leading zero") << "COM03" << 3;
        QTest::newRow("no number") << "COMx" << 0;
        QTest::newRow("COM alone") << "COM" << 0;
        QTest::newRow("sign") << "COM+5" << 0;
        QTest::newRow("minus sign") << "COM-1" << 0;
        QTest::newRow("space before the number") << "COM 5" << 0;
        QTest::newRow("letter after the number") << "COM5a" << 0;
        QTest::newRow("prefix before COM") << "xCOM5" << 0;
        QTest::newRow("path") << "/dev/COM1" << 0;
        QTest::newRow("too large for a number") << "COM99999999999" << 0;
        QTest::newRow("none") << "" << 0;
    }
    void comNumber()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        // The static reader and the instance's ComNumber must agree for every name.
        QCOMPARE(TAfComPort::ComNumberOf(name), number);
        TAfComPort port;
        port.SetPortName(name);
        QCOMPARE(port.ComNumber(), number);
        // SetComNumber replaces whatever name was set, even a path, with COM and the number.
        port.SetComNumber(7);
        QCOMPARE(port.PortName(), QStringLiteral("COM7"));
        QCOMPARE(port.ComNumber(), 7);
    }

    // QSerialPort reports a read that found nothing waiting as an error, too: it names it
    // after whatever errno an earlier call left behind. The line is still there, so the
    // port stays open and goes on receiving.
    void readErrorOnALiveLineKeepsThePort_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("ResourceError") << int(QSerialPort::ResourceError);
        QTest::newRow("ReadError") << int(QSerialPort::ReadError);
    }
    void readErrorOnALiveLineKeepsThePort()
    {
        QFETCH(int, error);
        TLossRig rig;
        QVERIFY(rig.Pty.Ok());
        auto* serial = rig.Port.findChild<QSerialPort*>();
        QVERIFY(serial);
        // The error is emitted twice by hand on the port's inner QSerialPort. After the events
        // run, the port must stay active, report nothing lost and still receive new bytes.
        emit serial->errorOccurred(QSerialPort::SerialPortError(error));
        emit serial->errorOccurred(QSerialPort::SerialPortError(error));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(rig.Port.Active());
        QVERIFY(rig.Lost.isEmpty());
        rig.Pty.Write(Hex("01 02 03"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.Port.InCount(), 3, 10000);
    }

    // Another process reading the same line (a terminal program left open on the adapter)
    // takes the bytes between QSerialPort's readiness and its read, which then finds
    // nothing. Played deterministically: a second reader on the line, served first.
    void secondReaderOnTheLineIsNoLoss_data()
    {
        QTest::addColumn<int>("staleErrno");
        QTest::newRow("Inappropriate ioctl for device") << ENOTTY;
        QTest::newRow("Resource temporarily unavailable") << EAGAIN;
    }
    void secondReaderOnTheLineIsNoLoss()
    {
        QFETCH(int, staleErrno);
        TPty pty;
        QVERIFY(pty.Ok());
        // A second descriptor on the same slave path, non-blocking so its drain loop ends once
        // nothing is left.
        const int other = ::open(pty.Path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        int stolen = 0;
        auto reader = std::make_unique<QSocketNotifier>(other, QSocketNotifier::Read);
        connect(reader.get(), &QSocketNotifier::activated, this, [&] {
            char buf[256];
            ssize_t n;
            while ((n = ::read(other, buf, sizeof buf)) > 0)
                stolen += int(n);
            // Sets errno after draining, so QSerialPort's failed read finds this value left
            // behind.
            errno = staleErrno;
        });

        TAfComPort port;
        QStringList lost;
        connect(&port, &TAfComPort::PortLost, this, [&](const QString& reason) { lost << reason; });
        port.SetPortName(pty.Path);
        port.Open();
        int errors = 0;
        connect(port.findChild<QSerialPort*>(), &QSerialPort::errorOccurred, this,
            [&](QSerialPort::SerialPortError e) { errors += e != QSerialPort::NoError; });
        // Five writes 20 ms apart give the other reader several chances to take bytes first.
        for (int i = 0; i < 5; ++i) {
            pty.Write(Hex("0A 0B 0C 0D"));
            QTest::qWait(20);
        }
        // Waits until the other reader has taken at least one write's bytes and QSerialPort has
        // reported at least one error.
        QTRY_VERIFY_WITH_TIMEOUT(stolen >= 4 && errors >= 1, 10000);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QVERIFY(port.Active());
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(','))));

        // The other reader goes: the bytes reach the port again, also after a ResourceError,
        // which stops QSerialPort's reading until something reads from it.
        reader.reset();
        ::close(other);
        // None of the taken bytes reached the port, so its input is still empty.
        QCOMPARE(port.InCount(), 0);
        pty.Write(Hex("01 02 03 04 05"));
        QTRY_COMPARE_WITH_TIMEOUT(port.InCount(), 5, 10000);
        QVERIFY(lost.isEmpty());
    }

    // The device node goes away (a USB adapter unplugged): the port is closed once and the
    // report says so, not what errno happened to hold.
    void removedDeviceClosesThePortOnce()
    {
        TPty pty;
        QVERIFY(pty.Ok());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyUSB9"));
        // The port opens a symbolic link to the pseudo-terminal. Removing the link afterwards
        // makes the device node vanish while the descriptor stays open.
        QVERIFY(QFile::link(pty.Path, link));
        TAfComPort port;
        QStringList lost;
        connect(&port, &TAfComPort::PortLost, this, [&](const QString& reason) { lost << reason; });
        port.SetPortName(link);
        port.Open();
        QVERIFY(QFile::remove(link));
        auto* serial = port.findChild<QSerialPort*>();
        emit serial->errorOccurred(QSerialPort::ResourceError);
        emit serial->errorOccurred(QSerialPort::ReadError);
        // Right after the emits the port is still active: it closes later, from the event loop
        // that QTRY_VERIFY_WITH_TIMEOUT runs.
        QVERIFY(port.Active());
        QTRY_VERIFY_WITH_TIMEOUT(!port.Active(), 10000);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Two errors give exactly one report.
        QCOMPARE(lost, QStringList {QStringLiteral("the device was removed")});
    }

    // The far end goes away while the port is open, as when a USB adapter is unplugged.
    void hangUpClosesThePortOnce_data()
    {
        QTest::addColumn<bool>("requestOut");
        QTest::newRow("idle") << false;
        QTest::newRow("after a request") << true;
    }
    void hangUpClosesThePortOnce()
    {
        QFETCH(bool, requestOut);
        TLossRig rig;
        QVERIFY(rig.Pty.Ok());
        TAfComPort& port = rig.Port;
        TGWYKomunikator& kom = rig.Kom;
        const QStringList& lost = rig.Lost;
        // With requestOut, one TimerTick sends a request first, so the hang-up meets an
        // outstanding request.
        if (requestOut)
            kom.TimerTick();
        QVERIFY(port.Active());

        // Closing the master hangs up the slave side that the port holds.
        rig.Pty.CloseMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!port.Active(), 10000);
        // A pseudo-terminal whose far end closed is gone from /dev/pts as well.
        QCOMPARE(lost, QStringList {QStringLiteral("the device was removed")});
        // More events must bring no second report.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 1);
        // The communicator is inactive, further ticks run without a port, and Receive finds
        // nothing.
        QVERIFY(!kom.IsActive());
        kom.TimerTick();
        kom.TimerTick();
        QVERIFY(!kom.Receive());
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop drives the QTRY waits and the
// processEvents calls.
QTEST_GUILESS_MAIN(TestAfComPort)
#include "tst_afcomport.moc"
