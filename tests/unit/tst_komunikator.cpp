#include "gateway/GWYKomunikator.h"
#include "ScriptedSlave.h"
#include "TestSupport.h"

#include <QPointer>
#include <QtTest>
#include <memory>

class TestKomunikator : public QObject
{
    Q_OBJECT
private slots:
    void receiveKeepsAtMostOneBuffer_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("kept");
        QTest::newRow("one byte") << 1 << 1;
        QTest::newRow("full reply") << 205 << 205;
        QTest::newRow("exactly the buffer") << 251 << 251;
        QTest::newRow("one more than the buffer") << 252 << 251;
        QTest::newRow("far more") << 1000 << 251;
    }
    void receiveKeepsAtMostOneBuffer()
    {
        QFETCH(int, waiting);
        QFETCH(int, kept);
        TMasterRig rig;
        rig.Open();
        QByteArray bytes;
        for (int i = 0; i < waiting; ++i)
            bytes.append(char(i * 7 + 3));
        rig.Link->Slave().Write(bytes);
        int notifiedLen = -1;
        rig.Kom.FOnReceived = [&](const TFrameBuffer& f) { notifiedLen = f.Len; };

        QVERIFY(rig.Kom.Receive());
        QCOMPARE(int(rig.Kom.FRx.Len), kept);
        QCOMPARE(notifiedLen, kept);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(rig.Kom.FRx.Data), kept), bytes.left(kept));
        // The rest is dropped, not left to be taken for the start of the next reply.
        QCOMPARE(rig.Port.InCount(), 0);
    }

    void receiveWithNothingToRead()
    {
        TMasterRig rig;
        int calls = 0;
        rig.Kom.FOnReceived = [&](const TFrameBuffer&) { ++calls; };
        QVERIFY(!rig.Kom.Receive()); // closed
        rig.Open();
        QVERIFY(!rig.Kom.Receive()); // open, nothing waiting
        QCOMPARE(calls, 0);
    }

    void sendOnClosedPortDoesNothing()
    {
        TMasterRig rig;
        rig.Kom.FTx.Len = 3;
        rig.Kom.Send();
        QVERIFY(rig.Sent.isEmpty());
        rig.Open();
        rig.Kom.Send();
        QCOMPARE(rig.Sent.size(), 1);
        QCOMPARE(rig.Link->Slave().ReadAll().size(), 3);
    }

    void openOnAnotherPortReopensAndRestartsCounters()
    {
        TMasterRig rig(QStringLiteral("K1"));
        auto other = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(QStringLiteral("K2"), other);
        rig.Open();
        rig.Tick();
        rig.Tick();
        rig.Tick();
        rig.Tick();
        QCOMPARE(rig.Kom.Counters().FTxCount, 2);
        QVERIFY(rig.Kom.Counters().IsTimeout());

        rig.Kom.Open(QStringLiteral("K2"));
        rig.Kom.SetTimerEnabled(false);
        QCOMPARE(rig.Port.PortName(), QStringLiteral("K2"));
        QVERIFY(!rig.Link->MasterOpen());
        QVERIFY(other->MasterOpen());
        QCOMPARE(rig.Kom.Counters().FTxCount, 0);
        QCOMPARE(rig.Kom.Counters().FErrCount, 0);
        QVERIFY(!rig.Kom.Counters().IsTimeout());

        rig.Link->Slave().ReadAll();
        other->Slave().ReadAll();
        // The unanswered request from before still makes the first tick a pause.
        for (int i = 0; i < 3; ++i)
            rig.Tick();
        QVERIFY(rig.Link->Slave().ReadAll().isEmpty());
        QCOMPARE(ToHex(other->Slave().ReadAll()), ToHex(WithCrc(Hex("01 03 03 E8 00 64"))));
        TVirtualLink::Unregister(QStringLiteral("K2"));
    }

    void openWithoutPortRaises()
    {
        TGWYKomunikator kom(nullptr);
        QVERIFY_THROWS_EXCEPTION(EAfComPortError, kom.Open(QStringLiteral("T1")));
    }

    void baudRateIsThePortsRate()
    {
        TMasterRig rig;
        rig.Kom.SetBaudRate(19200);
        QCOMPARE(rig.Kom.GetBaudRate(), 19200);
        QCOMPARE(rig.Port.BaudRate(), 19200);
    }

    // The window owns both the port and the communicator; Qt deletes sibling children in
    // creation order, so the port, made first, goes first.
    void portDestroyedBeforeCommunicator()
    {
        auto owner = std::make_unique<QObject>();
        auto* port = new TAfComPort(owner.get());
        auto* kom = new TGWYKomunikator(port, owner.get());
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(QStringLiteral("D1"), link);
        kom->Open(QStringLiteral("D1"));
        kom->SetTimerEnabled(false);
        delete port;
        QVERIFY(!kom->IsActive());
        QVERIFY(!kom->Receive());
        kom->TimerTick();
        kom->SetBaudRate(9600);
        kom->SetParity(1);
        kom->SetStopBits(1);
        kom->Close();
        owner.reset();
        TVirtualLink::Unregister(QStringLiteral("D1"));
    }

    // The same order through the owner itself, with the link open and polling: the port
    // closes the link as it goes, and the communicator, deleted after it, touches nothing
    // of it (the sanitizer build sees any use after free).
    void siblingsDeletedInCreationOrder()
    {
        auto link = std::make_shared<TVirtualLink>();
        TVirtualLink::Register(QStringLiteral("D2"), link);
        auto owner = std::make_unique<QObject>();
        QPointer<TAfComPort> port = new TAfComPort(owner.get());
        QPointer<TGWYKomunikator> kom = new TGWYKomunikator(port, owner.get());
        QCOMPARE(owner->children().indexOf(port), 0);
        QCOMPARE(owner->children().indexOf(kom), 1);
        kom->Open(QStringLiteral("D2"));
        QVERIFY(link->MasterOpen());
        QVERIFY(kom->TimerEnabled());
        kom->TimerTick();
        QVERIFY(!link->Slave().ReadAll().isEmpty());

        owner.reset();
        QVERIFY(port.isNull());
        QVERIFY(kom.isNull());
        QVERIFY(!link->MasterOpen());
        // Nothing is left to send on the line afterwards.
        QTest::qWait(50);
        QVERIFY(link->Slave().ReadAll().isEmpty());
        TVirtualLink::Unregister(QStringLiteral("D2"));
    }
};

QTEST_GUILESS_MAIN(TestKomunikator)
#include "tst_komunikator.moc"
