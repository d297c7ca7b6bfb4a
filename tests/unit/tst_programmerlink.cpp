// The firmware window's link and upload run, ticked by hand against a scripted gateway
// on a virtual link: the requests byte for byte, the run's order, the back-off on
// unanswered ticks and what the user's buttons do in the middle of a run.

#include "platform/AfComPort.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgrammerLink.h"
#include "TestSupport.h"
#include "platform/VirtualLink.h"

#include <QBuffer>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {
// Each byte is the top 8 bits of a state stepped by a multiply and an add, so a given length and
// seed always give the same image. wholeRun seeds with the length, so its rows differ.
QByteArray Image(int length, uint8_t seed = 0)
{
    QByteArray bytes(length, Qt::Uninitialized);
    uint32_t x = 0x9E3779B9u ^ seed;
    for (int i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

// The gateway's answer to a write: slave, function, start and quantity, CRC.
QByteArray WriteReply(const QByteArray& request)
{
    return WithCrc(request.left(6));
}

// How Tick answers the request it has just taken off the line.
enum class TAnswer { Normal, Silent, BadCrc, Split, Exception };

struct TRig
{
    // Registered under the port name the programmer opens, so its requests arrive on this link's
    // slave side.
    std::shared_ptr<TVirtualLink> Link = std::make_shared<TVirtualLink>();
    TFirmwareImage Image;
    TProgrammerLink P {Image};
    TRecordingDialogs Dialogs;
    // The injected clock reads this value. Tests advance it to control the elapsed-time texts.
    qint64 Now = 1700000000000;
    QList<QByteArray> Requests;
    QByteArray Held; // second half of a split reply

    explicit TRig(const QByteArray& image = {})
    {
        // Unregistered in the destructor, since every test builds its own rig under the same name.
        TVirtualLink::Register(QStringLiteral("FW"), Link);
        P.Port()->SetPortName(QStringLiteral("FW"));
        P.SetClock([this] { return Now; });
        if (!image.isEmpty()) {
            QBuffer buffer;
            buffer.setData(image);
            buffer.open(QIODevice::ReadOnly);
            Image.ReadFrom(buffer, QStringLiteral("/tmp/fw/gateway.bin"));
        }
        // Connects, so the first Tick already polls. Tests that uncheck it later reach the
        // disconnected paths.
        P.CheckBox1Click(true);
    }
    ~TRig() { TVirtualLink::Unregister(QStringLiteral("FW")); }

    // One tick; whatever it sent is answered as told, ready for the next tick.
    QByteArray Tick(TAnswer answer = TAnswer::Normal)
    {
        // Timer1Timer first reads the reply to the previous tick's request, then may send a new
        // one. The answer written below is therefore judged by the next tick.
        P.Timer1Timer();
        // The held half goes out only after this tick's Timer1Timer has run, so that call saw only
        // the first half.
        if (!Held.isEmpty()) {
            Link->Slave().Write(Held);
            Held.clear();
        }
        const QByteArray request = Link->Slave().ReadAll();
        if (request.isEmpty())
            return request;
        Requests << request;
        // Read requests, with function byte 0x03, get 120 registers of 0x0110. Everything else
        // gets the write echo.
        QByteArray reply
            = request.at(1) == 0x03 ? ReadReply(request.at(0), QVector<uint16_t>(120, 0x0110)) : WriteReply(request);
        switch (answer) {
        case TAnswer::Normal:
            break;
        // The request is still recorded, but nothing is written, so the next tick finds no reply.
        case TAnswer::Silent:
            return request;
        case TAnswer::BadCrc:
            // Flipping one bit of the last CRC byte.
            reply[reply.size() - 1] = static_cast<char>(reply.at(reply.size() - 1) ^ 0x01);
            break;
        case TAnswer::Split:
            Held = reply.mid(reply.size() / 2);
            reply = reply.left(reply.size() / 2);
            break;
        case TAnswer::Exception:
            // The same fixed frame whatever the request.
            reply = WithCrc(QByteArray::fromHex("019002"));
            break;
        }
        Link->Slave().Write(reply);
        return request;
    }

    // Answers every request until the run is over (or maxTicks run out).
    void RunToEnd(int maxTicks = 2000)
    {
        // RunActive is checked before each tick. maxTicks bounds a run that never ends, so a
        // failure stops the loop instead of hanging.
        for (int i = 0; i < maxTicks && P.RunActive(); ++i)
            Tick();
    }

    void StartRun()
    {
        // The queued Yes answers the question that Button_DelProgMemClick asks, as refusedStarts
        // shows.
        Dialogs.Answers.push_back(true);
        P.Button_DelProgMemClick();
    }

    // Page and Target read the same two bytes, 7 and 8, high byte first. A clear-page frame
    // carries its page there and a block its target offset.
    static int Page(const QByteArray& request) { return (uchar(request.at(7)) << 8) | uchar(request.at(8)); }
    // Requests are told apart by length, function byte and the fourth byte. wholeRun fails on any
    // request that fits none of the three shapes.
    static bool IsPage(const QByteArray& r) { return r.size() == 11 && r.at(1) == 0x10 && r.at(3) == 0x60; }
    static bool IsBlock(const QByteArray& r) { return r.size() == 203 && r.at(1) == 0x10 && r.at(3) == 0x5F; }
    static bool IsPoll(const QByteArray& r) { return r.size() == 8 && r.at(1) == 0x03; }
    static int Target(const QByteArray& r) { return (uchar(r.at(7)) << 8) | uchar(r.at(8)); }
};
} // namespace

class TestProgrammerLink : public QObject
{
    Q_OBJECT
private slots:
    void requestsOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("version poll, slave 1") << BuildVersionPoll(1) << Hex("01 03 03 E8 00 78 C5 98");
        QTest::newRow("version poll, slave 247") << BuildVersionPoll(247) << Hex("F7 03 03 E8 00 78 D1 0E");
        QTest::newRow("clear page 32") << BuildClearPage(1, 32) << Hex("01 10 05 60 00 01 02 00 20 FB 28");
        QTest::newRow("clear page 62") << BuildClearPage(1, 62) << Hex("01 10 05 60 00 01 02 00 3E 7B 20");
    }
    void requestsOnTheWire()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        // Compared as hex text, so a mismatch prints both frames in readable form.
        QCOMPARE(ToHex(built), ToHex(expected));
    }

    void programBlockBytes()
    {
        // A one-byte image: the byte, then 191 bytes of the erased-flash value.
        TFirmwareImage image;
        QBuffer one;
        one.setData(QByteArray(1, '\x0F'));
        one.open(QIODevice::ReadOnly);
        QCOMPARE(image.ReadFrom(one, QStringLiteral("one.bin")), TFirmwareImage::TReadResult::Loaded);
        const QByteArray block = BuildProgramBlock(1, image, 0, 0);
        // 203 bytes = 9 header bytes + 192 data bytes + 2 CRC bytes. The single image byte is at
        // offset 9, and the other 191 data bytes are 0xFF.
        QCOMPARE(block.size(), 203);
        QCOMPARE(ToHex(block.left(10)), ToHex(Hex("01 10 05 5F 00 61 C2 00 00 0F")));
        QCOMPARE(block.mid(10, 191), QByteArray(191, '\xFF'));
        QCOMPARE(ToHex(block.right(2)), ToHex(Hex("AA 5C")));

        // The second block of a 200-byte image: offset 192 (00 C0), eight bytes, then 0xFF.
        QByteArray bytes(200, 0);
        for (int i = 0; i < 200; ++i)
            bytes[i] = static_cast<char>(i);
        QBuffer two;
        two.setData(bytes);
        two.open(QIODevice::ReadOnly);
        image.ReadFrom(two, QStringLiteral("two.bin"));
        // The third argument picks the source bytes: 192 to 199, which are C0 to C7, only eight
        // because the image holds 200. The fourth argument sets the target in the header, as the
        // call with 0x1FFC0 below shows.
        const QByteArray second = BuildProgramBlock(1, image, 192, 192);
        QCOMPARE(ToHex(second.left(9)), ToHex(Hex("01 10 05 5F 00 61 C2 00 C0")));
        QCOMPARE(ToHex(second.mid(9, 8)), ToHex(Hex("C0 C1 C2 C3 C4 C5 C6 C7")));
        // 192 − 8 = 184 padding bytes.
        QCOMPARE(second.mid(17, 184), QByteArray(184, '\xFF'));
        QCOMPARE(ToHex(second.right(2)), ToHex(Hex("0C A5")));
        // Only the low 16 bits of the target offset go out.
        QCOMPARE(ToHex(BuildProgramBlock(1, image, 0, 0x1FFC0).mid(7, 2)), ToHex(Hex("FF C0")));
    }

    // A whole run with a gateway that answers everything: 31 pages, then the image in
    // blocks of 192 bytes at offsets 0, 192, ..., and one more block than whole blocks.
    void wholeRun_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("gaugeMax");
        // Blocks are length / 192 + 1 in whole-number division, and the gauge maximum is 32 more.
        // For example, 40000 / 192 = 208 gives 209 blocks and 241, and 65536 gives 341 + 1 = 342
        // blocks and 374.
        QTest::newRow("1 byte") << 1 << 1 << 33;
        QTest::newRow("191 bytes") << 191 << 1 << 33;
        QTest::newRow("192 bytes: a second block of 0xFF") << 192 << 2 << 34;
        QTest::newRow("193 bytes") << 193 << 2 << 34;
        QTest::newRow("40000 bytes") << 40000 << 209 << 241;
        QTest::newRow("65536 bytes") << 65536 << 342 << 374;
    }
    void wholeRun()
    {
        QFETCH(int, length);
        QFETCH(int, blocks);
        QFETCH(int, gaugeMax);
        const QByteArray image = Image(length, static_cast<uint8_t>(length));
        TRig rig(image);
        rig.Tick(); // the first tick polls the version
        rig.StartRun();
        QCOMPARE(rig.P.View().GaugeMax, gaugeMax);
        QVERIFY(rig.P.View().GaugeVisible);
        QCOMPARE(rig.P.View().ProgressText, QStringLiteral("Clearing memory..."));
        QVERIFY(!rig.P.View().OpenFileEnabled);
        QVERIFY(rig.P.View().AbortEnabled);
        // 42.4 s on the injected clock, which the done text rounds to 42 s.
        rig.Now += 42400;
        rig.RunToEnd();
        QVERIFY(!rig.P.RunActive());

        QList<QByteArray> pages, writes;
        for (const QByteArray& r : std::as_const(rig.Requests)) {
            if (TRig::IsPage(r))
                pages << r;
            else if (TRig::IsBlock(r))
                writes << r;
            else
                QVERIFY2(TRig::IsPoll(r), qPrintable(ToHex(r)));
        }
        // Pages 32 to 62, each sent once because every request is answered.
        QCOMPARE(pages.size(), 31);
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(TRig::Page(pages[i]), 32 + i);
        QCOMPARE(writes.size(), blocks);
        QByteArray uploaded;
        for (int i = 0; i < writes.size(); ++i) {
            QCOMPARE(TRig::Target(writes[i]), i * 192);
            // Each block's last two bytes must be the CRC of its first 201.
            QCOMPARE(writes[i].right(2), WithCrc(writes[i].left(201)).right(2));
            uploaded += writes[i].mid(9, 192);
        }
        QCOMPARE(uploaded.left(length), image);
        // Bytes past the image in the last block are 0xFF padding.
        QCOMPARE(uploaded.mid(length), QByteArray(uploaded.size() - length, '\xFF'));
        // Pages strictly before blocks: the first block follows the last page.
        const int lastPage = static_cast<int>(rig.Requests.indexOf(pages.last()));
        const int firstBlock = static_cast<int>(rig.Requests.indexOf(writes.first()));
        QVERIFY(lastPage < firstBlock);

        QCOMPARE(rig.P.View().GaugeProgress, gaugeMax);
        QVERIFY(rig.P.View().GaugeVisible);
        QCOMPARE(rig.P.View().ProgressText, QStringLiteral("Memory programming done. (42 s)"));
        QVERIFY(!rig.P.View().AbortEnabled);
        QVERIFY(rig.P.View().OpenFileEnabled);
        QCOMPARE(rig.Dialogs.Asked.last(),
            QStringLiteral("info: Memory programming done. Restart the device to complete the firmware update.\n"
                           "(The PGM switch must be in the ON position during restart.)"));
        // After success the port is closed and the view shows disconnected.
        QVERIFY(!rig.P.Port()->Active());
        QVERIFY(!rig.P.View().Connected);
        QCOMPARE(rig.P.RunStep(), TRunStep::Idle);
    }

    // The steps as they go, tick by tick, with a one-byte image.
    void stepsTickByTick()
    {
        TRig rig(QByteArray(1, '\x0F'));
        QVERIFY(TRig::IsPoll(rig.Tick()));
        rig.StartRun();
        // During a run the interval is 300, against 500 while only polling or after a timeout.
        QCOMPARE(rig.P.TickInterval(), 300);
        for (int page = 32; page <= 62; ++page) {
            const QByteArray r = rig.Tick();
            QVERIFY(TRig::IsPage(r));
            QCOMPARE(TRig::Page(r), page);
            // The gauge trails the page just sent by 32 (the tick sending page 40 shows 8). The
            // tick that sends page 62 already shows 32.
            QCOMPARE(rig.P.View().GaugeProgress, page < 62 ? page - 32 : 32);
        }
        QCOMPARE(rig.P.RunStep(), TRunStep::LoadStart);
        QVERIFY(rig.P.View().ProgressText.startsWith(QStringLiteral("Memory erased. (")));
        QVERIFY(rig.Tick().isEmpty()); // the loading step sends nothing
        QCOMPARE(rig.P.View().ProgressText, QStringLiteral("Loading program \"gateway.bin\"..."));
        QVERIFY(TRig::IsBlock(rig.Tick()));
        QCOMPARE(rig.P.RunStep(), TRunStep::LastBlockSent);
        QVERIFY(rig.P.RunActive()); // not done before the block's reply is seen
        // This tick finds the block's reply and ends the run.
        QVERIFY(rig.Tick().isEmpty());
        QVERIFY(!rig.P.RunActive());
    }

    void backOffWhileClearing()
    {
        TRig rig(Image(500));
        rig.Tick();
        rig.StartRun();
        // The page goes out and stays unanswered.
        QCOMPARE(TRig::Page(rig.Tick(TAnswer::Silent)), 32);
        // Three unanswered ticks: only polls, and the clear page stays at 32.
        for (int i = 0; i < 3; ++i) {
            // A tick that finds its previous request unanswered sends a poll, not a page. The
            // third poll is answered, so the next tick resumes, and the page never drops below 32.
            QVERIFY(TRig::IsPoll(rig.Tick(i < 2 ? TAnswer::Silent : TAnswer::Normal)));
            QCOMPARE(rig.P.ClearPage(), 32);
            QCOMPARE(rig.P.TickInterval(), 500);
            QCOMPARE(rig.P.View().StatusText, QStringLiteral("Timeout"));
            QCOMPARE(rig.P.View().StatusColour, TStatusColour::Red);
        }
        QCOMPARE(TRig::Page(rig.Tick()), 32);
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Communication OK"));
        QCOMPARE(rig.P.View().StatusColour, TStatusColour::Green);
        QCOMPARE(TRig::Page(rig.Tick()), 33);
        QCOMPARE(TRig::Page(rig.Tick(TAnswer::Silent)), 34);
        QVERIFY(TRig::IsPoll(rig.Tick(TAnswer::Silent))); // back to 34
        QVERIFY(TRig::IsPoll(rig.Tick())); // back to 33: one page per unanswered tick
        QCOMPARE(TRig::Page(rig.Tick()), 33);
        QCOMPARE(TRig::Page(rig.Tick()), 34);
        // Five ticks found their previous request unanswered: the three after page 32 went out,
        // and the two after page 34.
        QCOMPARE(rig.P.TimeoutCount(), 5);
    }

    void backOffWhileProgramming()
    {
        TRig rig(Image(1000));
        rig.Tick();
        rig.StartRun();
        while (rig.P.RunStep() != TRunStep::Programming)
            rig.Tick();
        // A 1000-byte image makes 1000 / 192 + 1 = 6 blocks, at targets 0 to 960.
        QCOMPARE(TRig::Target(rig.Tick(TAnswer::Silent)), 0);
        QVERIFY(TRig::IsPoll(rig.Tick(TAnswer::Silent)));
        QVERIFY(TRig::IsPoll(rig.Tick()));
        QCOMPARE(rig.P.SourceOffset(), 0); // never below 0
        QCOMPARE(TRig::Target(rig.Tick()), 0);
        QCOMPARE(TRig::Target(rig.Tick()), 192);
        QCOMPARE(TRig::Target(rig.Tick()), 384);
        // A reply with a bad CRC counts as none, so the next tick polls and steps back just as
        // after a silent one.
        QCOMPARE(TRig::Target(rig.Tick(TAnswer::BadCrc)), 576);
        QVERIFY(TRig::IsPoll(rig.Tick(TAnswer::Silent))); // back to 576
        QVERIFY(TRig::IsPoll(rig.Tick())); // back to 384
        QCOMPARE(TRig::Target(rig.Tick()), 384);
        // With the image at offset 0, the source and target offsets stay equal through the
        // back-off.
        QCOMPARE(rig.P.SourceOffset(), rig.P.TargetOffset());
        rig.RunToEnd();
        QVERIFY(!rig.P.RunActive());
    }

    // The erase of page 62 and the last block are confirmed like every other request:
    // unanswered, they go out again before the run moves on or reports success.
    void lastPageAndLastBlockAreConfirmed()
    {
        TRig rig(Image(300));
        rig.Tick();
        rig.StartRun();
        // Pages 32 to 61 are answered, leaving page 62 to be tested alone.
        for (int page = 32; page < 62; ++page)
            rig.Tick();
        QCOMPARE(TRig::Page(rig.Tick(TAnswer::Silent)), 62);
        QVERIFY(TRig::IsPoll(rig.Tick()));
        // Still clearing: the erase is not announced until page 62 is answered.
        QCOMPARE(rig.P.View().ProgressText, QStringLiteral("Clearing memory..."));
        QCOMPARE(TRig::Page(rig.Tick()), 62);
        QVERIFY(rig.Tick().isEmpty());
        // 300 bytes make 300 / 192 + 1 = 2 blocks, at 0 and 192.
        QCOMPARE(TRig::Target(rig.Tick()), 0);
        QCOMPARE(TRig::Target(rig.Tick(TAnswer::Silent)), 192); // the last block, lost
        QVERIFY(TRig::IsPoll(rig.Tick()));
        QVERIFY(rig.P.RunActive());
        QVERIFY(!rig.Dialogs.Asked.last().startsWith(QStringLiteral("info: Memory programming done")));
        QCOMPARE(TRig::Target(rig.Tick()), 192);
        QVERIFY(rig.P.RunActive());
        // This tick finds the resent last block answered and ends the run with the done message.
        QVERIFY(rig.Tick().isEmpty());
        QVERIFY(!rig.P.RunActive());
        QVERIFY(rig.Dialogs.Asked.last().startsWith(QStringLiteral("info: Memory programming done")));
    }

    void silentGateway()
    {
        TRig rig(Image(10));
        // No tick has been answered yet, and without one the run never sends a page: every tick
        // polls, and the interval stays 500.
        QCOMPARE(rig.P.TickInterval(), 500);
        rig.StartRun();
        for (int i = 0; i < 20; ++i) {
            QVERIFY(TRig::IsPoll(rig.Tick(TAnswer::Silent)));
            QCOMPARE(rig.P.TickInterval(), 500);
        }
        QCOMPARE(rig.Requests.size(), 20);
        QCOMPARE(rig.P.TimeoutCount(), 15);
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Timeout"));
        QCOMPARE(rig.P.ClearPage(), 32);
        QVERIFY(rig.P.RunActive());
        rig.P.CheckBox1Click(false);
        rig.Tick();
        // After many timeouts, unchecking reads as a communication error in red. After the single
        // timeout in closedAfterFewTimeoutsReadsDisconnected it reads plain Disconnected in black.
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Communication error - disconnected"));
        QCOMPARE(rig.P.View().StatusColour, TStatusColour::Red);
    }

    void closedAfterFewTimeoutsReadsDisconnected()
    {
        TRig rig;
        rig.Tick(TAnswer::Silent);
        rig.Tick(TAnswer::Silent);
        // Two silent ticks give one timeout, because only the second tick finds the first poll
        // unanswered.
        QCOMPARE(rig.P.TimeoutCount(), 1);
        rig.P.CheckBox1Click(false);
        QVERIFY(rig.Tick().isEmpty());
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Disconnected"));
        QCOMPARE(rig.P.View().StatusColour, TStatusColour::Black);
    }

    void splitReplyIsUnanswered()
    {
        TRig rig(Image(10));
        rig.Tick();
        rig.StartRun();
        // The next tick judges the page by the first half alone and counts it unanswered, so page
        // 32 is not passed.
        QCOMPARE(TRig::Page(rig.Tick(TAnswer::Split)), 32);
        QVERIFY(TRig::IsPoll(rig.Tick()));
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Timeout"));
        QCOMPARE(rig.P.ClearPage(), 32);
    }

    void exceptionReplyIsAnswered()
    {
        TRig rig(Image(10));
        rig.Tick();
        rig.StartRun();
        // The exception frame counts as an answer: the run moves on to page 33 and the status
        // reads OK.
        QCOMPARE(TRig::Page(rig.Tick(TAnswer::Exception)), 32);
        QCOMPARE(TRig::Page(rig.Tick()), 33);
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Communication OK"));
    }

    void versionLabelFromPendingPoll()
    {
        TRig rig;
        QVERIFY(rig.P.View().VersionText.isEmpty());
        rig.Tick(); // poll out; its reply carries 0x0110 = 272
        QVERIFY(rig.P.VersionPending());
        // This tick reads the poll's reply into the label, shown as V2.72.
        rig.Tick();
        QCOMPARE(rig.P.View().VersionText, QStringLiteral("Gateway FW version: V2.72"));
        // FormShow clears the version and status labels.
        rig.P.FormShow();
        QVERIFY(rig.P.View().VersionText.isEmpty());
        QVERIFY(rig.P.View().StatusText.isEmpty());
    }

    void refusedStarts()
    {
        TRig rig;
        // The refusals are checked in turn: no image loaded, the question declined, then the port
        // closed. Each leaves no run active.
        rig.P.Button_DelProgMemClick();
        QCOMPARE(rig.Dialogs.Asked.last(), QStringLiteral("error: No file selected."));
        QVERIFY(!rig.P.RunActive());
        QBuffer b;
        b.setData("x");
        b.open(QIODevice::ReadOnly);
        rig.Image.ReadFrom(b, QStringLiteral("x.bin"));
        rig.P.Button_DelProgMemClick(); // No to the question
        QCOMPARE(rig.Dialogs.Asked.last(), QStringLiteral("question: Program the device memory?"));
        QVERIFY(!rig.P.RunActive());
        rig.P.CheckBox1Click(false);
        rig.P.Button_DelProgMemClick();
        QCOMPARE(rig.Dialogs.Asked.last(), QStringLiteral("info: Communication port is inactive."));
        QVERIFY(!rig.P.RunActive());
    }

    void cancelRun()
    {
        TRig rig(Image(1000));
        rig.Tick();
        rig.StartRun();
        rig.Tick();
        rig.Tick();
        // No answer is queued, and the run goes on as after a No.
        rig.P.Button_AbortClick(); // No
        QVERIFY(rig.P.RunActive());
        rig.Dialogs.Answers.push_back(true);
        rig.P.Button_AbortClick();
        QCOMPARE(rig.Dialogs.Asked.last(), QStringLiteral("question: Cancel programming?"));
        QVERIFY(!rig.P.RunActive());
        QCOMPARE(rig.P.RunStep(), TRunStep::Idle);
        // Cancelling resets the view: gauge hidden and at 0, no progress text, file opening
        // allowed again.
        QVERIFY(!rig.P.View().GaugeVisible);
        QCOMPARE(rig.P.View().GaugeProgress, 0);
        QVERIFY(rig.P.View().ProgressText.isEmpty());
        QVERIFY(rig.P.View().OpenFileEnabled);
        QVERIFY(!rig.P.View().AbortEnabled);
        // Nothing is sent for the cancel; polling goes on.
        QVERIFY(TRig::IsPoll(rig.Tick()));
        QVERIFY(TRig::IsPoll(rig.Tick()));
    }

    void restartDuringRun()
    {
        TRig rig(Image(1000));
        rig.Tick();
        rig.StartRun();
        while (rig.P.RunStep() != TRunStep::Programming)
            rig.Tick();
        // Two blocks are answered, so the source offset is 2 × 192 = 384.
        rig.Tick();
        rig.Tick();
        QCOMPARE(rig.P.SourceOffset(), 384);
        rig.Now += 5000;
        // A start during a run begins again from clearing, with the gauge at zero. Now moved by 5
        // s, yet the elapsed text below reads 0 s, so the run's clock starts again.
        rig.StartRun();
        QCOMPARE(rig.P.RunStep(), TRunStep::Clearing);
        QCOMPARE(rig.P.View().GaugeProgress, 0);
        QCOMPARE(TRig::Page(rig.Tick()), 32);
        QCOMPARE(rig.P.ElapsedText(), QStringLiteral("0 s"));
    }

    void closeDuringRun()
    {
        TRig rig(Image(1000));
        rig.Tick();
        rig.StartRun();
        rig.Tick();
        bool wasConnected = true;
        // FormCloseQuery returns whether the window may close. When it is declined, the run and
        // the port stay.
        QVERIFY(!rig.P.FormCloseQuery(wasConnected)); // No: the run goes on
        QVERIFY(rig.P.RunActive());
        QVERIFY(rig.P.Port()->Active());
        QCOMPARE(TRig::Page(rig.Tick()), 33);
        rig.Dialogs.Answers.push_back(true);
        // Accepted, it ends the run, closes the port, and sets wasConnected because the port had
        // been open.
        QVERIFY(rig.P.FormCloseQuery(wasConnected));
        QVERIFY(wasConnected);
        QVERIFY(!rig.P.RunActive());
        QVERIFY(!rig.P.Port()->Active());
        QVERIFY(!rig.P.View().GaugeVisible);
        // Closed again while disconnected: nothing to hand back.
        QVERIFY(rig.P.FormCloseQuery(wasConnected));
        QVERIFY(!wasConnected);
    }

    void uncheckingConnectedFreezesTheRun()
    {
        TRig rig(Image(1000));
        rig.Tick();
        rig.StartRun();
        for (int i = 0; i < 5; ++i)
            rig.Tick();
        rig.P.CheckBox1Click(false);
        for (int i = 0; i < 3; ++i)
            QVERIFY(rig.Tick().isEmpty());
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Disconnected"));
        // Five ticks sent pages 32 to 36, so 37 is next, and it stays there while disconnected.
        QCOMPARE(rig.P.ClearPage(), 37);
        rig.P.CheckBox1Click(true);
        // Reconnecting does not resume the run. The step is Idle and ticks only poll, though
        // RunActive and the view keep the run shown.
        QCOMPARE(rig.P.RunStep(), TRunStep::Idle);
        QVERIFY(rig.P.RunActive()); // the gauge and text stay until cancel or close
        QVERIFY(rig.P.View().GaugeVisible);
        QCOMPARE(rig.P.View().ProgressText, QStringLiteral("Clearing memory..."));
        for (int i = 0; i < 3; ++i)
            QVERIFY(TRig::IsPoll(rig.Tick()));
    }

    void replyBufferKeepsItsBounds()
    {
        // 600 bytes of noise between two ticks: counted up to 250, never past the buffer.
        TRig rig;
        rig.Tick(TAnswer::Silent);
        rig.Link->Slave().Write(QByteArray(600, '\x55'));
        rig.P.Timer1Timer();
        QCOMPARE(rig.P.View().StatusText, QStringLiteral("Timeout"));
        // The tick takes in all 600 bytes, leaving none waiting in the port.
        QCOMPARE(rig.P.Port()->InCount(), 0);
    }

    void linkBaudRateSetsTheFirstTick_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("interval");
        // 2400 Bd gets a first interval of 2000. 9600 and 115200 Bd get the usual 500.
        QTest::newRow("2400") << 2400 << 2000;
        QTest::newRow("9600") << 9600 << 500;
        QTest::newRow("115200") << 115200 << 500;
    }
    void linkBaudRateSetsTheFirstTick()
    {
        QFETCH(int, rate);
        QFETCH(int, interval);
        TRig rig;
        rig.P.SetLinkBaudRate(rate);
        QCOMPARE(rig.P.Port()->BaudRate(), rate);
        QCOMPARE(rig.P.TickInterval(), interval);
        rig.Tick();
        // The rate-based interval applies only to the first tick, after which 500 returns.
        QCOMPARE(rig.P.TickInterval(), 500);
    }

    void elapsedText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 s");
        // 41.6 s rounds to 42 s.
        QTest::newRow("41.6 s") << qint64(41600) << QStringLiteral("42 s");
        QTest::newRow("112.2 s") << qint64(112200) << QStringLiteral("112 s");
        // 86403000 ms is 86400 s plus 3 s, and the text shows only the 3 s.
        QTest::newRow("a day and 3 s") << qint64(86403000) << QStringLiteral("3 s");
    }
    void elapsedText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        TRig rig(Image(1));
        rig.StartRun();
        rig.Now += ms;
        QCOMPARE(rig.P.ElapsedText(), text);
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestProgrammerLink)
#include "tst_programmerlink.moc"
