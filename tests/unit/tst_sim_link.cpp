// The simulated gateway behind its transports: the demo gateway the program lists as a
// port, wire-time emulation, the RS485 port's own address and delay, and raw requests
// over a pseudo-terminal.

#include "platform/AfComPort.h"
#include "sim/DemoGateway.h"
#include "gateway/GWYKomunikator.h"
#include "sim/GatewaySimulator.h"
#include "sim/SimTransport.h"
#include "TestSupport.h"
#include "platform/VirtualLink.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
const QByteArray ReadBlock1000 = Hex("01 03 03 E8 00 64");

// A raw master on the master end of a virtual link.
struct TRawLink
{
    TRawLink()
    {
        Link->SetMasterOpen(true);
        QObject::connect(&Link->Master(), &TVirtualEndpoint::ReadyRead, [this] {
            ++Notifications;
            Received += Link->Master().ReadAll();
        });
    }
    void Send(const QByteArray& frame) { Link->Master().Write(WithCrc(frame)); }

    std::shared_ptr<TVirtualLink> Link = std::make_shared<TVirtualLink>();
    QByteArray Received;
    int Notifications = 0;
};

// The slave side's answer to everything sent so far must be exactly `expected`; a last
// request that is answered at once proves nothing else is still coming.
void ExpectOverPty(QSerialPort& client, TGatewaySimulator& sim, const QByteArray& bytes, const QByteArray& expected)
{
    const int before = sim.RequestsReceived();
    QByteArray received;
    client.write(bytes + WithCrc(Hex("01 03 03 E9 00 01")));
    const QByteArray marker = WithCrc(Hex("01 03 02 00 01"));
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).endsWith(marker), 10000);
    QVERIFY(sim.RequestsReceived() > before);
    QCOMPARE(ToHex(received.left(received.size() - marker.size())), ToHex(expected));
}
} // namespace

class TestSimLink : public QObject
{
    Q_OBJECT
private slots:
    void demoGatewayIsAPortOfTheProgram()
    {
        TRecordingDialogs dialogs;
        const QString name = QStringLiteral("Simulated gateway (test)");
        auto owner = std::make_unique<QObject>();
        QObject* demo = StartDemoGateway(owner.get(), name);
        QCOMPARE(demo->parent(), owner.get());
        QVERIFY(TAfComPort::AvailablePorts().contains(name));
        QCOMPARE(demo->property("wireTime").toBool(), true);

        TAfComPort port;
        TGWYKomunikator kom(&port);
        QElapsedTimer clock;
        qint64 sentAt = 0;
        qint64 answeredAt = 0;
        QVector<uint16_t> words;
        kom.FOnSent = [&](const TFrameBuffer&) {
            if (sentAt == 0)
                sentAt = clock.nsecsElapsed();
        };
        kom.SetOnBlock([&] {
            if (answeredAt == 0)
                answeredAt = clock.nsecsElapsed();
            TRegisterBlock w;
            kom.GetReplyWords(w);
            words = QVector<uint16_t>(w.begin(), w.end());
        });
        clock.start();
        kom.Open(name);
        // The poll interval of 9600 Bd leaves room for the reply's wire time; a shorter one
        // would cut every reply short.
        kom.SetBaudIndex(5);
        QTRY_VERIFY_WITH_TIMEOUT(answeredAt > 0, 10000);
        kom.Close();
        QCOMPARE(kom.GetBlockAddress(), uint16_t(1000));
        QCOMPARE(words[0], uint16_t(109));
        // 8 request and 205 reply characters of 10 bits at 9600 Bd take 222 ms on a wire.
        QVERIFY2(answeredAt - sentAt >= 222000000, qPrintable(QString::number((answeredAt - sentAt) / 1000000)));

        demo->setProperty("wireTime", false);
        QCOMPARE(qobject_cast<TGatewaySimulator*>(demo)->WireTime(), false);
        owner.reset();
        QVERIFY(!TAfComPort::AvailablePorts().contains(name));
    }

    void wireTimeFollowsTheBaudRate_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("minimumMs");
        // Request and reply characters plus the 3.5-character gap.
        QTest::newRow("9600 8N1") << 9600 << 0 << (213 * 10 + 35) * 1000 / 9600;
        QTest::newRow("2400 8E1") << 2400 << 2 << (213 * 11 + 38) * 1000 / 2400;
        QTest::newRow("115200 8N1") << 115200 << 0 << 213 * 10 * 1000 / 115200;
    }
    void wireTimeFollowsTheBaudRate()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, minimumMs);
        TRawLink raw;
        raw.Link->Settings().BaudRate = baud;
        raw.Link->Settings().Parity = parity;
        TGatewaySimulator sim;
        sim.SetWireTime(true);
        sim.AttachVirtualLink(raw.Link);
        QElapsedTimer clock;
        clock.start();
        raw.Send(ReadBlock1000);
        QTRY_VERIFY_WITH_TIMEOUT(raw.Received.size() >= 205, 10000);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= minimumMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QCOMPARE(raw.Received.size(), 205);
        QCOMPARE(static_cast<uint8_t>(raw.Received.at(3)), uint8_t(0));
        QCOMPARE(static_cast<uint8_t>(raw.Received.at(4)), uint8_t(109));
        // Slow lines deliver the reply in pieces, as a serial driver would.
        if (baud <= 9600)
            QVERIFY(raw.Notifications > 5);
    }

    // On the RS485 port the simulator answers at the port's address, switching after the
    // reply to the write that changes it, and waits the port's response delay.
    void rs485PortAddressAndDelay()
    {
        TRawLink raw;
        TGatewaySimulator sim;
        sim.SetLinkPort(TLinkPort::Rs485);
        sim.AttachVirtualLink(raw.Link);
        raw.Send(Hex("01 06 03 E9 00 05"));
        QTRY_COMPARE(raw.Received, WithCrc(Hex("01 06 03 E9 00 05")));
        QCOMPARE(sim.SlaveAddress(), uint8_t(5));
        raw.Received.clear();
        raw.Send(Hex("01 03 03 E8 00 01"));
        raw.Send(Hex("05 06 04 1D 00 78"));
        QTRY_COMPARE(raw.Received, WithCrc(Hex("05 06 04 1D 00 78")));
        raw.Received.clear();
        QElapsedTimer clock;
        clock.start();
        raw.Send(Hex("05 03 03 E8 00 01"));
        QTRY_COMPARE(raw.Received, WithCrc(Hex("05 03 02 00 6D")));
        QVERIFY(clock.elapsed() >= 120);

        sim.SetLinkPort(TLinkPort::Usb);
        QCOMPARE(sim.SlaveAddress(), uint8_t(1));
    }

    void rawRequestsOverPty()
    {
        TGatewaySimulator sim;
        sim.SetDriftEnabled(false);
        QString error;
        QVERIFY2(sim.OpenPty(QString(), error), qPrintable(error));
        QSerialPort client(sim.PtyPath());
        QVERIFY2(client.open(QIODevice::ReadWrite), qPrintable(client.errorString()));
        client.setBaudRate(19200);

        const QByteArray read = WithCrc(Hex("01 03 03 F1 00 01"));
        const QByteArray answer = WithCrc(Hex("01 03 02 00 64"));
        QByteArray badCrc = read;
        badCrc[6] = static_cast<char>(badCrc.at(6) ^ 0x01);
        ExpectOverPty(client, sim, read, answer);
        ExpectOverPty(client, sim, read + read, answer + answer);
        ExpectOverPty(client, sim, Hex("00 FF 13 37") + read, answer);
        ExpectOverPty(client, sim, badCrc, QByteArray());
        ExpectOverPty(client, sim, WithCrc(Hex("02 03 03 F1 00 01")), QByteArray());
        ExpectOverPty(client, sim, WithCrc(Hex("01 06 03 EA 00 5F")), WithCrc(Hex("01 86 03")));
        ExpectOverPty(client, sim, WithCrc(Hex("01 05 00 00 FF 00")), WithCrc(Hex("01 85 01")));
        // A request in two writes with a pause between them.
        client.write(read.left(3));
        QVERIFY(client.waitForBytesWritten(1000) || client.bytesToWrite() == 0);
        QTest::qWait(30);
        ExpectOverPty(client, sim, read.mid(3), answer);

        // The pseudo-terminal outlives its clients.
        client.close();
        QVERIFY(client.open(QIODevice::ReadWrite));
        client.clear();
        ExpectOverPty(client, sim, read, answer);
    }

    void ptyLink()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("gw"));
        QString error;
        {
            TGatewaySimulator sim;
            QVERIFY2(sim.OpenPty(link, error), qPrintable(error));
            QCOMPARE(QFileInfo(link).symLinkTarget(), sim.PtyPath());
        }
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

        // A link left behind by a killed simulator is replaced.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("pts-gone")), link)); // its pty is gone
        {
            TGatewaySimulator sim;
            QVERIFY2(sim.OpenPty(link, error), qPrintable(error));
            QCOMPARE(QFileInfo(link).symLinkTarget(), sim.PtyPath());
        }
        QFile plain(link);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        TGatewaySimulator sim;
        QVERIFY(!sim.OpenPty(link, error));
        QVERIFY2(error.contains(link), qPrintable(error));
        QVERIFY(QFileInfo(link).isFile());
    }
};

QTEST_GUILESS_MAIN(TestSimLink)
#include "tst_sim_link.moc"
