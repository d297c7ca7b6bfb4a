#include "Pocitadlo.h"

#include <QtTest>

namespace {
// Every notification the counters make, in order.
struct TNotes
{
    explicit TNotes(TPocitadlo& p)
    {
        p.FOnChange = [this](const TCounterValues& v) { Seen.push_back(v); };
    }
    std::vector<TCounterValues> Seen;
};

// What the polling master does around a read request: count it, then mark it pending.
void SendRequest(TPocitadlo& p)
{
    p.CountRequest();
    p.FReplyPending = true;
}
} // namespace

class TestPocitadlo : public QObject
{
    Q_OBJECT
private slots:
    void silentRequestIsCountedByTheNextOne()
    {
        TPocitadlo p;
        TNotes notes(p);
        SendRequest(p);
        QVERIFY(!p.IsTimeout());
        SendRequest(p);
        const TCounterValues v = p.Values();
        QCOMPARE(v.Tx, 2);
        QCOMPARE(v.Err, 1);
        QCOMPARE(v.Rx, 0);
        QVERIFY(v.Timeout);
        QCOMPARE(int(notes.Seen.size()), 2);
        QVERIFY(notes.Seen.back().Timeout);
    }

    void replyClearsTimeout_data()
    {
        QTest::addColumn<bool>("crcOk");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("err");
        QTest::newRow("valid reply") << true << 1 << 1;
        QTest::newRow("bad CRC") << false << 0 << 2;
    }
    void replyClearsTimeout()
    {
        QFETCH(bool, crcOk);
        QFETCH(int, rx);
        QFETCH(int, err);
        TPocitadlo p;
        TNotes notes(p);
        SendRequest(p);
        SendRequest(p);
        QVERIFY(p.IsTimeout());
        p.CountReply(crcOk);
        QVERIFY(!p.IsTimeout());
        QVERIFY(!p.FReplyPending);
        QCOMPARE(p.FRxCount, rx);
        QCOMPARE(p.FErrCount, err);
        QCOMPARE(p.FTxCount, 2);
        QCOMPARE(int(notes.Seen.size()), 3);
        QCOMPARE(notes.Seen.back().Rx, rx);
        QCOMPARE(notes.Seen.back().Err, err);
    }

    void requestWithNothingPendingClearsTimeout()
    {
        TPocitadlo p;
        SendRequest(p);
        SendRequest(p);
        QVERIFY(p.IsTimeout());
        // A short reply or a write clears the pending mark without counting.
        p.FReplyPending = false;
        p.CountRequest();
        QVERIFY(!p.IsTimeout());
        QCOMPARE(p.FErrCount, 1);
        QCOMPARE(p.FTxCount, 3);
    }

    void replyWhileNothingPendingIsIgnored()
    {
        TPocitadlo p;
        SendRequest(p);
        SendRequest(p);
        p.FReplyPending = false;
        TNotes notes(p);
        const TCounterValues before = p.Values();
        p.CountReply(true);
        p.CountReply(false);
        const TCounterValues after = p.Values();
        QCOMPARE(after.Rx, before.Rx);
        QCOMPARE(after.Tx, before.Tx);
        QCOMPARE(after.Err, before.Err);
        QCOMPARE(after.Timeout, before.Timeout);
        QVERIFY(after.Timeout);
        QVERIFY(notes.Seen.empty());
    }

    void txAtLimitResets()
    {
        TPocitadlo p;
        p.FTxCount = TPocitadlo::CounterLimit;
        p.FRxCount = 17;
        p.FErrCount = 5;
        p.FTimeout = true;
        p.FReplyPending = true;
        TNotes notes(p);
        p.CountRequest();
        const TCounterValues v = p.Values();
        QCOMPARE(v.Tx, 0);
        QCOMPARE(v.Rx, 0);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
        QCOMPARE(int(notes.Seen.size()), 1);
        QCOMPARE(notes.Seen[0].Tx, 0);
        QCOMPARE(notes.Seen[0].Rx, 0);
        QCOMPARE(notes.Seen[0].Err, 0);
        QVERIFY(!notes.Seen[0].Timeout);
    }

    void countsReachTheLimitBeforeResetting_data()
    {
        QTest::addColumn<int>("which"); // 0 Rx by a valid reply, 1 Err by a bad reply
        QTest::newRow("rx") << 0;
        QTest::newRow("err") << 1;
    }
    void countsReachTheLimitBeforeResetting()
    {
        QFETCH(int, which);
        TPocitadlo p;
        int32_t& count = which == 0 ? p.FRxCount : p.FErrCount;
        count = TPocitadlo::CounterLimit - 1;
        p.FTxCount = 3;
        p.FReplyPending = true;
        p.CountReply(which == 0);
        QCOMPARE(count, TPocitadlo::CounterLimit);
        QCOMPARE(p.FTxCount, 3);
        p.FReplyPending = true;
        p.CountReply(which == 0);
        QCOMPARE(p.FTxCount, 0);
        QCOMPARE(p.FRxCount, 0);
        QCOMPARE(p.FErrCount, 0);
    }

    void resetClearsEverythingWithoutNotifying()
    {
        TPocitadlo p;
        SendRequest(p);
        SendRequest(p);
        TNotes notes(p);
        p.Reset();
        const TCounterValues v = p.Values();
        QCOMPARE(v.Tx, 0);
        QCOMPARE(v.Err, 0);
        QVERIFY(!v.Timeout);
        QVERIFY(!p.FReplyPending);
        QVERIFY(notes.Seen.empty());
    }
};

QTEST_GUILESS_MAIN(TestPocitadlo)
#include "tst_pocitadlo.moc"
