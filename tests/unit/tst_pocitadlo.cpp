/*
 * Checks TPocitadlo, the request and reply counters of a polling master, by driving CountRequest,
 * CountReply and Reset, and by setting its public fields directly to reach edge states. A request
 * that finds the previous one still pending counts an error and raises Timeout. A reply counts as
 * received or as an error only while FReplyPending is set, and it clears both that mark and
 * Timeout. Each count may reach CounterLimit, and the step past it zeroes Tx, Rx, Err and Timeout
 * together. TNotes records every FOnChange notification, so tests can check how many notifications
 * a sequence of calls produces and that the last one matches Values().
 */
#include "comm/Pocitadlo.h"

#include <QtTest>

namespace {
// Every notification the counters make, in order.
struct TNotes
{
    // The constructor replaces any FOnChange already set, and the lambda captures this. A TNotes
    // must therefore stay in place and outlive every counting call after it. One created late sees
    // no earlier notifications.
    explicit TNotes(TPocitadlo& p)
    {
        p.FOnChange = [this](const TCounterValues& v) { Seen.push_back(v); };
    }
    std::vector<TCounterValues> Seen;
};

// What the polling master does around a read request: count it, then mark it pending.
void SendRequest(TPocitadlo& p)
{
    // Order matters: CountRequest looks at the pending mark left by the previous request. Setting
    // the mark first would make even the first request count as silent.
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
        // One pending request is not yet a timeout. Only the next request, finding the mark still
        // set, counts an error and raises Timeout.
        QVERIFY(!p.IsTimeout());
        SendRequest(p);
        const TCounterValues v = p.Values();
        QCOMPARE(v.Tx, 2);
        QCOMPARE(v.Err, 1);
        QCOMPARE(v.Rx, 0);
        QVERIFY(v.Timeout);
        // Both requests notify, and the second notification already carries Timeout.
        QCOMPARE(int(notes.Seen.size()), 2);
        QVERIFY(notes.Seen.back().Timeout);
    }

    void replyClearsTimeout_data()
    {
        QTest::addColumn<bool>("crcOk");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("err");
        // The silent first request has already put Err at 1. A good reply adds Rx, giving (1, 1),
        // and a bad CRC adds a second error, giving (0, 2). Either way the reply ends the timeout.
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
        // Three notes: two requests and the reply.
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
        // With nothing pending, the request neither counts an error nor keeps the earlier Timeout.
        // Err stays at the 1 from the second request.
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
        // Notes start here, so only the two replies could add to them.
        TNotes notes(p);
        const TCounterValues before = p.Values();
        p.CountReply(true);
        p.CountReply(false);
        const TCounterValues after = p.Values();
        QCOMPARE(after.Rx, before.Rx);
        QCOMPARE(after.Tx, before.Tx);
        QCOMPARE(after.Err, before.Err);
        QCOMPARE(after.Timeout, before.Timeout);
        // The Timeout from the silent request survives, since an ignored reply changes nothing.
        QVERIFY(after.Timeout);
        QVERIFY(notes.Seen.empty());
    }

    void txAtLimitResets()
    {
        TPocitadlo p;
        // Tx sits at the limit and a reply is pending, which would otherwise count an error. The
        // step past the limit instead zeroes all three counts and Timeout, and reports the zeros
        // in a single note.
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
        // count refers to whichever field the row tests, so the same checks cover Rx through a
        // good reply and Err through a bad one.
        int32_t& count = which == 0 ? p.FRxCount : p.FErrCount;
        count = TPocitadlo::CounterLimit - 1;
        p.FTxCount = 3;
        p.FReplyPending = true;
        // One below the limit plus one gives exactly CounterLimit, which is kept. Replies leave Tx
        // untouched.
        p.CountReply(which == 0);
        QCOMPARE(count, TPocitadlo::CounterLimit);
        QCOMPARE(p.FTxCount, 3);
        // The mark is set again because the first reply cleared it. Without it the second reply
        // would be ignored and nothing would reset.
        p.FReplyPending = true;
        p.CountReply(which == 0);
        QCOMPARE(p.FTxCount, 0);
        QCOMPARE(p.FRxCount, 0);
        QCOMPARE(p.FErrCount, 0);
    }

    // What the polling master does to the counters, one letter per event:
    //   R read request sent, W write sent (clears the pending mark, not counted),
    //   S short reply taken off the line (clears the pending mark, not counted),
    //   V full reply with a good CRC, B full reply with a bad CRC.
    void counting_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("tx");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<int>("notes");
        QTest::newRow("nothing") << "" << 0 << 0 << 0 << false << 0;
        QTest::newRow("one request") << "R" << 1 << 0 << 0 << false << 1;
        QTest::newRow("two silent requests") << "RR" << 2 << 0 << 1 << true << 2;
        QTest::newRow("three silent requests") << "RRR" << 3 << 0 << 2 << true << 3;
        QTest::newRow("answered") << "RV" << 1 << 1 << 0 << false << 2;
        QTest::newRow("bad CRC") << "RB" << 1 << 0 << 1 << false << 2;
        QTest::newRow("reply after timeout") << "RRV" << 2 << 1 << 1 << false << 3;
        QTest::newRow("bad reply after timeout") << "RRB" << 2 << 0 << 2 << false << 3;
        QTest::newRow("second reply to one request") << "RVV" << 1 << 1 << 0 << false << 2;
        // The write clears the pending mark, so the following V is ignored and only the request is
        // notified.
        QTest::newRow("echo of a write") << "RWV" << 1 << 0 << 0 << false << 1;
        QTest::newRow("write between requests") << "RWR" << 2 << 0 << 0 << false << 2;
        QTest::newRow("short reply between requests") << "RSR" << 2 << 0 << 0 << false << 2;
        // R makes Tx 1. The second R makes Tx 2, Err 1 and raises Timeout. S clears the mark. The
        // last R makes Tx 3, finds nothing pending and clears Timeout: three notes.
        QTest::newRow("request after short reply clears timeout") << "RRSR" << 3 << 0 << 1 << false << 3;
        QTest::newRow("echo does not clear timeout") << "RRWV" << 2 << 0 << 1 << true << 2;
        QTest::newRow("answered cycle") << "RVRVRV" << 3 << 3 << 0 << false << 6;
    }
    void counting()
    {
        QFETCH(QString, events);
        QFETCH(int, tx);
        QFETCH(int, rx);
        QFETCH(int, err);
        QFETCH(bool, timeout);
        QFETCH(int, notes);
        TPocitadlo p;
        TNotes seen(p);
        // Each letter becomes one call or one field change. W and S share a branch because both
        // only clear the pending mark.
        for (const QChar e : events) {
            switch (e.toLatin1()) {
            case 'R':
                SendRequest(p);
                break;
            case 'W':
            case 'S':
                p.FReplyPending = false;
                break;
            case 'V':
                p.CountReply(true);
                break;
            case 'B':
                p.CountReply(false);
                break;
            default:
                QFAIL("unknown event");
            }
        }
        const TCounterValues v = p.Values();
        QCOMPARE(v.Tx, tx);
        QCOMPARE(v.Rx, rx);
        QCOMPARE(v.Err, err);
        QCOMPARE(v.Timeout, timeout);
        QCOMPARE(int(seen.Seen.size()), notes);
        // The last note must equal Values(). With no events there is no note to compare.
        if (notes > 0) {
            QCOMPARE(seen.Seen.back().Tx, tx);
            QCOMPARE(seen.Seen.back().Rx, rx);
            QCOMPARE(seen.Seen.back().Err, err);
            QCOMPARE(seen.Seen.back().Timeout, timeout);
        }
    }

    // Each count runs up to and including the limit; the step past it starts all three
    // counts again from zero, whichever count reached it and by whatever path.
    void limits_data()
    {
        QTest::addColumn<int>("tx0");
        QTest::addColumn<int>("rx0");
        QTest::addColumn<int>("err0");
        // r request with nothing pending, R request with one pending, V good reply, B bad reply
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("tx");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("timeout");
        constexpr int L = TPocitadlo::CounterLimit;
        QTest::newRow("tx reaches the limit") << L - 1 << 4 << 0 << "r" << L << 4 << 0 << false;
        QTest::newRow("tx past the limit, nothing pending") << L << 4 << 2 << "r" << 0 << 0 << 0 << false;
        // Tx 9 and Err L−1 with a request pending: the request makes Tx 10 and Err exactly L,
        // which is kept, and raises Timeout.
        QTest::newRow("err reaches the limit by a silent request") << 9 << 0 << L - 1 << "R" << 10 << 0 << L << true;
        // With Err already at L, the same silent request resets all counts and leaves Timeout
        // false.
        QTest::newRow("err past the limit by a silent request") << 9 << 3 << L << "R" << 0 << 0 << 0 << false;
        QTest::newRow("err past the limit by a bad reply") << 9 << 3 << L << "B" << 0 << 0 << 0 << false;
        QTest::newRow("rx past the limit") << 9 << L << 3 << "V" << 0 << 0 << 0 << false;
    }
    void limits()
    {
        QFETCH(int, tx0);
        QFETCH(int, rx0);
        QFETCH(int, err0);
        QFETCH(QString, event);
        QFETCH(int, tx);
        QFETCH(int, rx);
        QFETCH(int, err);
        QFETCH(bool, timeout);
        TPocitadlo p;
        p.FTxCount = tx0;
        p.FRxCount = rx0;
        p.FErrCount = err0;
        // Only "r" starts with nothing pending. R needs a pending request to count as silent, and
        // V and B need one to be counted at all.
        p.FReplyPending = event != QLatin1String("r");
        TNotes seen(p);
        if (event == QLatin1String("R") || event == QLatin1String("r"))
            p.CountRequest();
        else
            p.CountReply(event == QLatin1String("V"));
        const TCounterValues v = p.Values();
        QCOMPARE(v.Tx, tx);
        QCOMPARE(v.Rx, rx);
        QCOMPARE(v.Err, err);
        QCOMPARE(v.Timeout, timeout);
        QCOMPARE(int(seen.Seen.size()), 1);
        QCOMPARE(seen.Seen[0].Tx, tx);
        QCOMPARE(seen.Seen[0].Err, err);
        QCOMPARE(seen.Seen[0].Timeout, timeout);
    }

    void resetClearsEverythingWithoutNotifying()
    {
        TPocitadlo p;
        SendRequest(p);
        SendRequest(p);
        // Notes begin after the requests, so the test shows that Reset itself notifies nothing.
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

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(TestPocitadlo)
#include "tst_pocitadlo.moc"
