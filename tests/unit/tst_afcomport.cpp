#include "AfComPort.h"
#include "GWYKomunikator.h"
#include "TestSupport.h"

#include <QtTest>
#include <fcntl.h>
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
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) {
            Path = QString::fromLocal8Bit(name);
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
    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    void Write(const QByteArray& bytes) const
    {
        QCOMPARE(::write(Master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    // Appends what the far end has received so far.
    void ReadInto(QByteArray& into) const
    {
        char buf[512];
        ssize_t n;
        while ((n = ::read(Master, buf, sizeof buf)) > 0)
            into.append(buf, int(n));
    }
    termios Termios() const
    {
        termios t {};
        tcgetattr(Slave, &t);
        return t;
    }

    int Master = -1;
    int Slave = -1;
    QString Path;
};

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
        port.OnDataRecv = [&](QObject* sender, int count) {
            QCOMPARE(sender, &port);
            counts << count;
        };
        port.SetPortName(pty.Path);
        port.Open();
        QVERIFY(port.Active());

        const QByteArray request = WithCrc(Hex("01 03 03 E8 00 64"));
        port.WriteData(request.constData(), int(request.size()));
        QByteArray far;
        QTRY_COMPARE_WITH_TIMEOUT((pty.ReadInto(far), far), request, 10000);

        const QByteArray reply = Hex("01 03 02 12 34 B5 33");
        pty.Write(reply);
        QTRY_VERIFY_WITH_TIMEOUT(!counts.isEmpty() && counts.last() == reply.size(), 10000);
        QCOMPARE(port.InCount(), int(reply.size()));
        char buf[16] = {};
        port.ReadData(buf, int(reply.size()));
        QCOMPARE(QByteArray(buf, int(reply.size())), reply);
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
        termios t = pty.Termios();
        QCOMPARE(cfgetospeed(&t), speed_t(B19200));
        QVERIFY(t.c_cflag & CSTOPB);
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(t.c_cflag & CRTSCTS));

        port.SetStopBits(TAfStopBits::One);
        port.SetBaudRate(9600);
        t = pty.Termios();
        QVERIFY(!(t.c_cflag & CSTOPB));
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));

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
        port.SetPortName(second.Path);
        QVERIFY(port.Active());
        port.WriteData("\x42", 1);
        QByteArray far;
        QTRY_COMPARE_WITH_TIMEOUT((second.ReadInto(far), far), QByteArray("\x42"), 10000);
        QByteArray old;
        first.ReadInto(old);
        QVERIFY(old.isEmpty());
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
        TPty pty;
        QVERIFY(pty.Ok());
        TAfComPort port;
        TGWYKomunikator kom(&port);
        QStringList lost;
        port.OnPortLost = [&](const QString& reason) { lost << reason; };
        kom.Open(pty.Path);
        kom.SetTimerEnabled(false);
        if (requestOut)
            kom.TimerTick();
        QVERIFY(port.Active());

        pty.CloseMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!port.Active(), 10000);
        QCOMPARE(lost.size(), 1);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 1);
        QVERIFY(!kom.IsActive());
        kom.TimerTick();
        kom.TimerTick();
        QVERIFY(!kom.Receive());
    }
};

QTEST_GUILESS_MAIN(TestAfComPort)
#include "tst_afcomport.moc"
