// The port component on a TCP connection, as to a serial device server: the test plays
// the device server with a listening socket in this process.

#include "TestSupport.h"
#include "gateway/GWYKomunikator.h"
#include "platform/AfComPort.h"
#include "platform/NetworkLine.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {
// Runs the action and returns the message of the first EAfComPortError it throws, or an empty
// string when nothing is thrown; any other exception type passes through to the test.
QString ErrorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAfComPortError& e) {
        return e.Message();
    }
    return QString();
}

QString NameOf(const QTcpServer& server)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
}

// A device server with one client: what the port sent, and a way to answer.
struct TDeviceServer
{
    // Port 0 by default, so the system picks a free port; the result is not checked here, so each
    // test checks isListening itself.
    TDeviceServer() { Server.listen(QHostAddress::LocalHost); }

    // The connection the port made, once the event loop has delivered it.
    QTcpSocket* Client(int deadlineMs = 10000)
    {
        // Only the first call waits for a connection; later calls return the socket already
        // accepted, or null if the deadline passed with no connection.
        if (!Peer && Server.waitForNewConnection(deadlineMs))
            Peer.reset(Server.nextPendingConnection());
        return Peer.get();
    }
    QByteArray Received(int size, int deadlineMs = 10000)
    {
        // Collects in 50 ms waits until at least size bytes arrived or the deadline ran out, so it
        // can return more than asked for, or fewer on timeout. Peer must already be set by
        // Client().
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < size && clock.elapsed() < deadlineMs) {
            if (Peer->bytesAvailable() > 0 || Peer->waitForReadyRead(50))
                got += Peer->readAll();
        }
        return got;
    }

    QTcpServer Server;
    // Owns the accepted socket; resetting it closes the server side of the connection and lets
    // Client() accept a new one.
    std::unique_ptr<QTcpSocket> Peer;
};
} // namespace

class TestNetworkPort : public QObject
{
    Q_OBJECT
private slots:
    void portNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text");

        // Rows that must fail leave host, port and text empty, since only the error message is
        // compared for them.
        QTest::newRow("address") << "tcp://127.0.0.1:4001" << true << "127.0.0.1" << 4001 << "127.0.0.1:4001";
        QTest::newRow("host name") << "tcp://moxa-7.plant.example:950" << true << "moxa-7.plant.example" << 950
                                   << "moxa-7.plant.example:950";
        QTest::newRow("IPv6") << "tcp://[::1]:2000" << true << "::1" << 2000 << "[::1]:2000";
        QTest::newRow("scheme in capitals")
            << "TCP://localhost:65535" << true << "localhost" << 65535 << "localhost:65535";
        QTest::newRow("no port") << "tcp://localhost" << false << "" << 0 << "";
        QTest::newRow("port 0") << "tcp://localhost:0" << false << "" << 0 << "";
        QTest::newRow("port too high") << "tcp://localhost:65536" << false << "" << 0 << "";
        QTest::newRow("port not a number") << "tcp://localhost:ser" << false << "" << 0 << "";
        QTest::newRow("no host") << "tcp://:4001" << false << "" << 0 << "";
        QTest::newRow("a path after it") << "tcp://localhost:4001/dev/ttyS0" << false << "" << 0 << "";
        QTest::newRow("a user") << "tcp://admin@localhost:4001" << false << "" << 0 << "";
        QTest::newRow("another scheme") << "udp://localhost:4001" << false << "" << 0 << "";
    }

    void portNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, text);
        TNetworkAddress address;
        QString error;
        QCOMPARE(ParseNetworkPortName(name, address, error), valid);
        if (valid) {
            QCOMPARE(address.Host, host);
            QCOMPARE(int(address.Port), port);
            QCOMPARE(address.Text(), text);
            QVERIFY(error.isEmpty());
        } else {
            // Every rejected form gets the same message, with the name given inserted at the
            // front.
            QCOMPARE(error,
                QStringLiteral("%1 is not a network port: use tcp://HOST:PORT with a port number from 1 to 65535")
                    .arg(name));
        }
        // Checked in every row: names of local serial devices are never taken as network ports.
        QVERIFY(!IsNetworkPortName(QStringLiteral("/dev/pts/3")));
        QVERIFY(!IsNetworkPortName(QStringLiteral("ttyUSB0")));
    }

    // Bytes both ways, the notification and the waiting count, as on a serial line; the
    // line settings are kept for the communicator's timing but not sent anywhere.
    void writesReadsAndNotifies()
    {
        TDeviceServer server;
        QVERIFY(server.Server.isListening());
        TAfComPort port;
        QList<int> counts;
        // The lambda captures counts and port by reference; both outlive the connection because
        // they are locals of this test.
        connect(&port, &TAfComPort::DataRecv, this, [&](QObject* sender, int count) {
            QCOMPARE(sender, &port);
            counts << count;
        });
        port.SetPortName(NameOf(server.Server));
        port.SetBaudRate(19200);
        port.SetParity(TAfParity::Even);
        port.SetStopBits(TAfStopBits::Two);
        // Open must have connected by the time it returns, since Active() is checked right after
        // without running the event loop.
        port.Open();
        QVERIFY(port.Active());
        QVERIFY(server.Client());
        QCOMPARE(port.BaudRate(), 19200);
        QCOMPARE(port.Parity(), TAfParity::Even);
        // A baud rate set on an open network port is stored and read back, as the line settings
        // are not sent.
        port.SetBaudRate(115200);
        QCOMPARE(port.BaudRate(), 115200);

        const QByteArray request = WithCrc(Hex("01 03 03 E8 00 64"));
        port.WriteData(request.constData(), int(request.size()));
        // The server must get exactly the bytes written, in order and with nothing added.
        QCOMPARE(server.Received(int(request.size())), request);
        QVERIFY(!port.WriteFailed());

        const QByteArray reply = Hex("01 03 02 12 34 B5 33");
        server.Peer->write(reply);
        server.Peer->flush();
        // QTRY spins the event loop until DataRecv has fired and all 7 reply bytes are counted;
        // the last notification then reports the full 7.
        QTRY_VERIFY_WITH_TIMEOUT(!counts.isEmpty() && port.InCount() == reply.size(), 10000);
        QCOMPARE(counts.last(), int(reply.size()));
        char peeked[4] = {};
        // Peeking copies the first 3 bytes without taking them, so the full reply can still be
        // read after it.
        QCOMPARE(port.PeekData(peeked, 3), 3);
        QCOMPARE(QByteArray(peeked, 3), reply.left(3));
        char buf[16] = {};
        port.ReadData(buf, int(reply.size()));
        QCOMPARE(QByteArray(buf, int(reply.size())), reply);
        QCOMPARE(port.InCount(), 0);
        // Reading from an empty buffer throws; the text is compared exactly, trailing space
        // included.
        QCOMPARE(ErrorText([&] { port.ReadData(buf, 1); }), QStringLiteral("Read data error - AfComPort1 "));

        // What came while the event loop was busy is taken when the communicator asks for it.
        server.Peer->write(reply);
        server.Peer->flush();
        // The comma operator calls TakeWaitingInput on each retry before InCount is checked, so
        // the bytes are taken by this call and not only by the event loop.
        QTRY_VERIFY_WITH_TIMEOUT((port.TakeWaitingInput(), port.InCount() == reply.size()), 10000);
        port.PurgeRx();
        QCOMPARE(port.InCount(), 0);

        port.Close();
        QVERIFY(!port.Active());
        // The server side may already have seen the close; otherwise it waits up to 10 s for it.
        QVERIFY(server.Peer->state() == QAbstractSocket::UnconnectedState || server.Peer->waitForDisconnected(10000));
    }

    // Opening fails at once, with one line that names the far end.
    void refusalsAreOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");

        // Listening and then closing yields a local port number that, right afterwards, no one
        // listens on, so connecting to it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString refused = NameOf(closed);
        closed.close();
        QTest::newRow("nobody listening")
            << refused << QStringLiteral("Cannot open port %1: the connection was refused").arg(refused);
        // The .invalid top-level name is reserved and never resolves.
        QTest::newRow("unknown host") << "tcp://no-such-host.invalid:4001"
                                      << "Cannot open port tcp://no-such-host.invalid:4001: the host name "
                                         "no-such-host.invalid is not known";
        // Open checks the name with the same rule as ParseNetworkPortName and throws the same
        // message.
        QTest::newRow("no port number")
            << "tcp://127.0.0.1"
            << "tcp://127.0.0.1 is not a network port: use tcp://HOST:PORT with a port number from 1 to 65535";
    }

    void refusalsAreOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        TAfComPort port;
        port.SetPortName(name);
        // An Open that does not throw gives an empty string here, so the comparison fails.
        QCOMPARE(ErrorText([&] { port.Open(); }), message);
        QVERIFY(!port.Active());
        QCOMPARE(port.InCount(), 0);
    }

    // The device server goes away: reported once, like an unplugged adapter, the port
    // closed; opened again once the server is back, and bytes flow again.
    void droppedConnectionIsLostOnceAndReopens_data()
    {
        QTest::addColumn<bool>("communicatorLooks");
        QTest::newRow("seen by the event loop") << false;
        QTest::newRow("seen by the communicator's poll") << true;
    }

    void droppedConnectionIsLostOnceAndReopens()
    {
        QFETCH(bool, communicatorLooks);
        TDeviceServer server;
        QVERIFY(server.Server.isListening());
        TAfComPort port;
        TGWYKomunikator kom(&port);
        QStringList lost;
        connect(&port, &TAfComPort::PortLost, this, [&](const QString& reason) { lost << reason; });
        kom.Open(NameOf(server.Server));
        // With the timer off, TimerTick runs only when the test calls it, which keeps the two rows
        // apart: one relies on the event loop alone, the other on an explicit poll.
        kom.SetTimerEnabled(false);
        QVERIFY(server.Client());

        server.Peer->disconnectFromHost();
        // Destroying the server's socket drops the connection, the way a device server going away
        // would.
        server.Peer.reset();
        if (communicatorLooks) {
            // The end of the connection waits in the system until someone reads.
            QTest::qSleep(100);
            kom.TimerTick();
        }
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QCOMPARE(lost.first(), QStringLiteral("the device server closed the connection"));
        QVERIFY(!port.Active());
        QVERIFY(!kom.IsActive());
        // A further tick and a short event-loop run after the loss must not raise PortLost a
        // second time.
        kom.TimerTick();
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);

        // Peer was reset above, so Client() below waits for the new connection made by this second
        // Open.
        kom.Open(NameOf(server.Server));
        kom.SetTimerEnabled(false);
        QVERIFY(port.Active());
        QVERIFY(server.Client());
        const QByteArray reply = Hex("01 03 02 12 34 B5 33");
        server.Peer->write(reply);
        server.Peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(port.InCount(), int(reply.size()), 10000);
        // A reconnect followed by data flowing again must not add another loss report.
        QCOMPARE(lost.size(), 1);
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
