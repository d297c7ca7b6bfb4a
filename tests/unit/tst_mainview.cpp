// What the main window makes of the blocks it is handed, and where it opens, without
// a window: block kinds, line states, version labels, line service registers, found
// devices, placement and the scale the layout is drawn at.

#include "gateway/BlockDispatch.h"
#include "platform/LayoutFit.h"
#include "platform/WindowPlacement.h"

#include <QtTest>
#include <vector>

// These declarations let QTest data columns hold TBlockKind and std::vector<uint8_t> values.
Q_DECLARE_METATYPE(TBlockKind)
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {
// A block whose every word is its own offset plus base, so that each field shows where it came from.
struct TNumberedBlock
{
    TRegisterBlock Words;
    // With base 7, Words[0] is 7 and Words[99] is 106, so a field's value gives away which of the
    // 100 words it was read from.
    explicit TNumberedBlock(uint16_t base = 0)
    {
        for (int i = 0; i < 100; ++i)
            Words[i] = static_cast<uint16_t>(base + i);
    }
};
} // namespace

class TestMainView : public QObject
{
    Q_OBJECT
private slots:
    // Only the exact start of a known block is recognised: 0, 100, 200 and 300 are channels, 1000
    // is service, and 1100 and 1200 are found devices. Offsets inside those blocks (1, 99, 1150)
    // and 65535 are Unknown.
    void blockKind_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<TBlockKind>("kind");
        for (int start : {0, 100, 200, 300})
            QTest::addRow("channels at %d", start) << start << TBlockKind::Channels;
        QTest::newRow("service") << 1000 << TBlockKind::Service;
        QTest::newRow("found on line 1") << 1100 << TBlockKind::FoundDevices;
        QTest::newRow("found on line 2") << 1200 << TBlockKind::FoundDevices;
        for (int start : {1, 10, 99, 400, 999, 1001, 1099, 1150, 1300, 1375, 65535})
            QTest::addRow("unknown at %d", start) << start << TBlockKind::Unknown;
    }
    void blockKind()
    {
        QFETCH(int, start);
        QFETCH(TBlockKind, kind);
        QCOMPARE(BlockKindOf(static_cast<uint16_t>(start)), kind);
    }

    void lineState_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("codes");
        QTest::addColumn<int>("state");
        // Codes 0, 3, 4, 5, 254 and 255 leave the state at 0. Only 1 and 2 set it, and the last of
        // them in the list wins: {1, 0, 2, 255} gives 2 and {2, 2, 1, 0, 4} gives 1. An empty list
        // gives 0.
        QTest::newRow("empty") << std::vector<uint8_t> {} << 0;
        QTest::newRow("all fine") << std::vector<uint8_t> {0, 0, 0} << 0;
        QTest::newRow("free positions and device faults") << std::vector<uint8_t> {255, 3, 4, 5, 254, 0} << 0;
        QTest::newRow("line in high") << std::vector<uint8_t> {0, 1, 0} << 1;
        QTest::newRow("short circuit") << std::vector<uint8_t> {2, 0} << 2;
        QTest::newRow("the last one counts") << std::vector<uint8_t> {1, 0, 2, 255} << 2;
        QTest::newRow("the last one counts, other way") << std::vector<uint8_t> {2, 2, 1, 0, 4} << 1;
        // Twenty zeros with a 1 only at the end check that the final position is read.
        std::vector<uint8_t> lastOnly(20, 0);
        lastOnly.back() = 1;
        QTest::newRow("last position") << lastOnly << 1;
    }
    void lineState()
    {
        QFETCH(std::vector<uint8_t>, codes);
        QFETCH(int, state);
        QCOMPARE(LineStateOf(codes.data(), static_cast<int>(codes.size())), state);
    }

    // Only the count given is read: the second line's codes follow the first's.
    void lineStateReadsOnlyItsCount()
    {
        // Two lines of 20 codes in one array. The 2 at index 20 lies outside the first call's
        // count and is only seen by the second call.
        uint8_t codes[40] = {};
        codes[20] = 2;
        QCOMPARE(LineStateOf(codes, 20), 0);
        QCOMPARE(LineStateOf(codes + 20, 20), 2);
    }

    void versionTexts_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("hardware");
        QTest::addColumn<QString>("fwText");
        QTest::addColumn<QString>("hwText");
        // The word is shown divided by 100 with two decimals: 109 is V1.09, 5 is V0.05, and 65535
        // is V655.35.
        QTest::newRow("1.09 and 1.00") << 109 << 100 << "Gateway FW version: V1.09"
                                       << "Gateway HW version: V1.00";
        QTest::newRow("zero") << 0 << 5 << "Gateway FW version: V0.00"
                              << "Gateway HW version: V0.05";
        QTest::newRow("largest word") << 65535 << 1010 << "Gateway FW version: V655.35"
                                      << "Gateway HW version: V10.10";
    }
    void versionTexts()
    {
        QFETCH(int, firmware);
        QFETCH(int, hardware);
        QFETCH(QString, fwText);
        QFETCH(QString, hwText);
        // With base 7 every other word is nonzero, so the texts can only come from words 0 and 9.
        TNumberedBlock block(7);
        block.Words[0] = static_cast<uint16_t>(firmware);
        block.Words[9] = static_cast<uint16_t>(hardware);
        QCOMPARE(FirmwareVersionText(block.Words), fwText);
        QCOMPARE(HardwareVersionText(block.Words), hwText);
    }

    // Line 1's service registers are 1010..1015, line 2's 1020..1025.
    void lineService_data()
    {
        QTest::addColumn<int>("lineIndex");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("rom");
        QTest::newRow("line 1") << 0 << 510 << 511 << QList<int> {512, 513, 514, 515};
        QTest::newRow("line 2") << 1 << 520 << 521 << QList<int> {522, 523, 524, 525};
    }
    void lineService()
    {
        QFETCH(int, lineIndex);
        QFETCH(int, command);
        QFETCH(int, status);
        QFETCH(QList<int>, rom);
        const TNumberedBlock block(500);
        const TLineService s = LineServiceFromBlock(block.Words, lineIndex);
        QCOMPARE(int(s.Command), command);
        QCOMPARE(int(s.Status), status);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(int(s.NewRom[static_cast<size_t>(i)]), rom[i]);
    }

    void foundRecords_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("firstNumber");
        QTest::newRow("line 1") << 1100 << 1;
        QTest::newRow("line 2") << 1200 << 21;
    }
    // Entries of five words: four of ROM code, then the device index as the first value.
    void foundRecords()
    {
        QFETCH(int, start);
        QFETCH(int, firstNumber);
        const TNumberedBlock block(3000);
        const std::vector<TChannelRecord> rows = FoundRecordsFromBlock(static_cast<uint16_t>(start), block.Words);
        QCOMPARE(int(rows.size()), 20);
        QCOMPARE(int(rows[0].Number), firstNumber);
        QCOMPARE(int(rows[19].Number), firstNumber + 19);
        QCOMPARE(rows[0].ROMCode, (TRomWords {3000, 3001, 3002, 3003}));
        QCOMPARE(int(rows[0].Values[0]), 3004);
        QCOMPARE(rows[1].ROMCode, (TRomWords {3005, 3006, 3007, 3008}));
        QCOMPARE(int(rows[1].Values[0]), 3009);
        QCOMPARE(rows[19].ROMCode, (TRomWords {3095, 3096, 3097, 3098}));
        QCOMPARE(int(rows[19].Values[0]), 3099);
        for (const TChannelRecord& r : rows) {
            QCOMPARE(int(r.ErrorCode), 0);
            QCOMPARE(int(r.Values[1] | r.Values[2] | r.Values[3] | r.Values[4]), 0);
        }
    }

    void foundRecordsOnlyFromTheFoundBlocks()
    {
        const TNumberedBlock block(1);
        // Starts outside 1100 and 1200 give no rows, including 1105 inside the found block.
        for (const uint16_t start : {uint16_t(0), uint16_t(1000), uint16_t(1105), uint16_t(1300)})
            QVERIFY(FoundRecordsFromBlock(start, block.Words).empty());
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QPoint>("topLeft");
        // Centring takes the floor of half the spare room: (1920 - 1219) / 2 = 350 and (1040 -
        // 735) / 2 = 152. With the area at x 60 it is 60 + 320 = 380, and on the left screen -1920
        // + 350 = -1570.
        QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << QSize(1219, 735) << false << QPoint(350, 152);
        QTest::newRow("work area beside a task bar")
            << QRect(60, 0, 1860, 1080) << QSize(1219, 735) << false << QPoint(380, 172);
        QTest::newRow("second screen to the left")
            << QRect(-1920, 0, 1920, 1080) << QSize(1219, 735) << false << QPoint(-1570, 172);
        // Any side equal to or smaller than the window maximises. At 1220 x 736 there is one pixel
        // to spare, and half of it rounds to 0, so the window sits at 0, 0.
        QTest::newRow("1024 x 738") << QRect(0, 0, 1024, 738) << QSize(1219, 735) << true << QPoint(0, 0);
        QTest::newRow("wide but too low") << QRect(0, 0, 1600, 728) << QSize(1219, 735) << true << QPoint(0, 0);
        QTest::newRow("height just equal") << QRect(0, 0, 1600, 735) << QSize(1219, 735) << true << QPoint(0, 0);
        QTest::newRow("width just equal") << QRect(0, 0, 1219, 900) << QSize(1219, 735) << true << QPoint(0, 0);
        QTest::newRow("one pixel more") << QRect(0, 0, 1220, 736) << QSize(1219, 735) << false << QPoint(0, 0);
    }
    void placement()
    {
        QFETCH(QRect, workArea);
        QFETCH(QSize, window);
        QFETCH(bool, maximized);
        QFETCH(QPoint, topLeft);
        const TWindowPlacement p = PlaceMainWindow(workArea, window);
        QCOMPARE(p.Maximized, maximized);
        // A maximised window's frame is the whole work area, whatever its size.
        QCOMPARE(p.Frame, maximized ? workArea : QRect(topLeft, window));
    }

    // The other windows: where a remembered place comes back, and where a window goes when
    // its place lies off every screen. Two screens side by side, the main window's the left.
    void otherWindows_data()
    {
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<QRect>("expected");
        // The fallback is centred on its own middle (800, 497), so a 700 x 400 window goes to 450,
        // 297.
        const QRect defaultPlace(300, 200, 1000, 594); // centred on the main window
        QTest::newRow("nothing remembered: the default") << QRect() << defaultPlace;
        QTest::newRow("remembered on the main screen") << QRect(100, 50, 800, 500) << QRect(100, 50, 800, 500);
        QTest::newRow("remembered on the second screen") << QRect(1700, 100, 900, 600) << QRect(1700, 100, 900, 600);
        // The bottom is pulled up to the main screen's 960: 960 - 594 = 366.
        QTest::newRow("reaching below the screen's edge")
            << QRect(200, 455, 1000, 594) << QRect(200, 1000 - 40 - 594, 1000, 594);
        // The right edge is pulled back to 2880: 2880 - 600 = 2280.
        QTest::newRow("reaching past the right edge of the second screen")
            << QRect(2600, 0, 600, 400) << QRect(1600 + 1280 - 600, 0, 600, 400);
        // 600 of its 800 pixels lie on the second screen, so it moves to that screen's left edge
        // at 1600.
        QTest::newRow("mostly on the second screen goes there")
            << QRect(1400, 100, 800, 400) << QRect(1600, 100, 800, 400);
        // A window larger than the screen is cut to the main screen's size and placed at its
        // corner.
        QTest::newRow("larger than the screen") << QRect(-300, -50, 2000, 1200) << QRect(0, 0, 1600, 960);
        QTest::newRow("its screen is gone") << QRect(4000, 3000, 700, 400) << QRect(450, 297, 700, 400);
        QTest::newRow("its screen was above") << QRect(0, -1200, 700, 400) << QRect(450, 297, 700, 400);
    }
    void otherWindows()
    {
        QFETCH(QRect, remembered);
        QFETCH(QRect, expected);
        const QRect mainScreen(0, 0, 1600, 960); // 1600 x 1000 above a task bar
        const QList<QRect> screens {mainScreen, QRect(1600, 0, 1280, 1024)};
        const QRect defaultPlace(300, 200, 1000, 594);
        const QRect placed = PlaceRememberedWindow(remembered, screens, defaultPlace, mainScreen);
        QCOMPARE(placed, expected);
        // Whatever the case, the result lies wholly within one screen.
        QVERIFY(mainScreen.contains(placed) || screens[1].contains(placed));
    }

    void fitIntoArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        // The area spans x 60..1920 and y 0..1040. A frame is moved back inside (900 + 300 runs
        // past 1040, so y becomes 740), and a side larger than the area is cut to the area's size.
        QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << QRect(100, 100, 400, 300);
        QTest::newRow("touching the edges stays") << QRect(60, 0, 1860, 1040) << QRect(60, 0, 1860, 1040);
        QTest::newRow("under the task bar") << QRect(100, 900, 400, 300) << QRect(100, 740, 400, 300);
        QTest::newRow("left of the area") << QRect(0, 10, 400, 300) << QRect(60, 10, 400, 300);
        QTest::newRow("above and right") << QRect(1800, -30, 400, 300) << QRect(1520, 0, 400, 300);
        QTest::newRow("too wide") << QRect(500, 10, 2500, 300) << QRect(60, 10, 1860, 300);
        QTest::newRow("too high") << QRect(10, 500, 400, 1300) << QRect(60, 0, 400, 1040);
    }
    void fitIntoArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, fitted);
        QCOMPARE(FitIntoArea(frame, QRect(60, 0, 1860, 1040)), fitted);
    }

    // 1219 wide is 1211 plus 8 of frame, and 736 high is 681 plus 55. With at least a pixel to
    // spare on both sides the scale is 1. Otherwise the tighter side's room less 2 sets it: 720 -
    // 55 - 2 = 663 over 681, or 800 - 8 - 2 = 790 over 1211.
    void layoutFit_data()
    {
        // The layout of 1211 x 681 under a menu bar of 21 in a frame of 4, 30, 4, 4.
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<double>("devicePixelRatio");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("tooSmall");
        QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << 1.0 << 1.0 << false;
        QTest::newRow("one pixel to spare") << QRect(0, 0, 1220, 737) << 1.0 << 1.0 << false;
        QTest::newRow("height just equal") << QRect(0, 0, 1600, 736) << 1.0 << 679.0 / 681 << false;
        QTest::newRow("width just equal") << QRect(0, 0, 1219, 900) << 1.0 << 1209.0 / 1211 << false;
        QTest::newRow("1920 x 1080 at 150 %") << QRect(0, 0, 1280, 720) << 1.5 << 663.0 / 681 << false;
        QTest::newRow("1366 x 768 at 200 %") << QRect(0, 0, 683, 384) << 2.0 << 327.0 / 681 << false;
        QTest::newRow("task bar beside") << QRect(-1300, 40, 1200, 1000) << 1.0 << 1190.0 / 1211 << false;
        QTest::newRow("1024 x 600") << QRect(0, 0, 1024, 600) << 1.0 << 543.0 / 681 << false;
        // At ratio 1 this scale counts as too small, but the same area and scale with twice the
        // pixels does not, so the ratio decides TooSmall.
        QTest::newRow("800 x 600 at 100 %") << QRect(0, 0, 800, 600) << 1.0 << 790.0 / 1211 << true;
        QTest::newRow("800 x 600 with twice the pixels") << QRect(0, 0, 800, 600) << 2.0 << 790.0 / 1211 << false;
        // 8 - 8 - 2 leaves nothing, so the scale is 0 and no size check follows.
        QTest::newRow("no room") << QRect(0, 0, 8, 50) << 1.0 << 0.0 << true;
    }
    void layoutFit()
    {
        QFETCH(QRect, workArea);
        QFETCH(double, devicePixelRatio);
        QFETCH(double, scale);
        QFETCH(bool, tooSmall);
        const TLayoutFit fit = FitLayout(workArea, QSize(1211, 681), QMargins(4, 51, 4, 4), devicePixelRatio);
        QCOMPARE(fit.Scale + 1, scale + 1); // fuzzy, also at 0
        QCOMPARE(fit.TooSmall, tooSmall);
        if (fit.Scale > 0) {
            // The window drawn at that scale is smaller than the work area, as a centred one must be.
            QVERIFY(ScaledLength(1211, fit.Scale) + 8 < workArea.width());
            // The height is checked as 662 and 19 scaled separately, which together make the
            // layout's 681, plus 55 of frame and menu.
            QVERIFY(ScaledLength(662, fit.Scale) + ScaledLength(19, fit.Scale) + 55 < workArea.height());
        }
    }
};

QTEST_GUILESS_MAIN(TestMainView)
#include "tst_mainview.moc"
