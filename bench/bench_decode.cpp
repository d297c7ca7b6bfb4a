// Prints the cost of turning one channel block (10 channels) into records and texts,
// and of showing it on 10 channel boxes, in microseconds per block.

#include "gateway/ChannelRecord.h"
#include "ui/widgets/FrameLineTab.h"
#include "gateway/SensorDecode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
// Two blocks whose every text differs, so that each update really changes the screen.
void FillBlock(TRegisterBlock& words, int variant)
{
    // The table holds one value per channel, ten in all; each lands in the first word of that
    // channel's ten words, ORed with the channel index k, so no two channels share a first word.
    static const uint16_t families[10]
        = {0x2800, 0x1900, 0x2600, 0x0100, 0x1000, 0x2800, 0x1900, 0x2600, 0x4200, 0x2800};
    for (int k = 0; k < 10; ++k) {
        uint16_t* ch = words.data() + 10 * k;
        ch[0] = static_cast<uint16_t>(families[k] | k);
        ch[1] = static_cast<uint16_t>(0x1111 * (k + 1));
        // Adding variant makes word 2 differ by one between the two blocks for every channel.
        ch[2] = static_cast<uint16_t>(0x0F0F + k + variant);
        ch[3] = static_cast<uint16_t>(0xA5A5 - k);
        // The five value words take far-apart ranges per variant: for channel 0, variant 0 gives
        // 0xFF83, 0xFF8A, ... and variant 1 gives 215, 228, 241, 254, 267.
        for (int v = 0; v < 5; ++v)
            ch[4 + v] = static_cast<uint16_t>(variant == 0 ? 0xFF83 + 7 * v + k : 215 + 13 * v + k);
        // Word 9 is zero in variant 0 and k % 6 in variant 1, so channel 7 gets 1 there.
        ch[9] = static_cast<uint16_t>(variant == 0 ? 0 : (k % 6));
    }
}

// Calls body with the round index, rounds times, and returns the mean microseconds per call;
// rounds must be above zero, and the loop's own overhead is counted in.
template <typename F> double MicrosecondsPer(int rounds, F&& body)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        body(i);
    return timer.nsecsElapsed() / 1000.0 / rounds;
}
} // namespace

int main(int argc, char** argv)
{
    // A platform the caller set is kept; otherwise offscreen lets the benchmark run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TRegisterBlock blocks[2];
    FillBlock(blocks[0], 0);
    FillBlock(blocks[1], 1);

    // Every loop adds its results into sink, which is printed as the checksum, so the decoding
    // work stays in use.
    size_t sink = 0;
    const int decodeRounds = 20000;
    // i & 1 alternates the two blocks from round to round.
    const double records
        = MicrosecondsPer(decodeRounds, [&](int i) { sink += ChannelRecordsFromBlock(0, blocks[i & 1]).size(); });
    const double texts = MicrosecondsPer(decodeRounds, [&](int i) {
        for (const TChannelRecord& r : ChannelRecordsFromBlock(0, blocks[i & 1]))
            sink += static_cast<size_t>(DecodeSensorView(r).Family.ValueTexts[0].size());
    });

    TFrame_LineTab line(1, nullptr);
    // Showing the tab and processing events before any timing keeps the first show's work out of
    // the figures.
    line.show();
    app.processEvents();
    // Both blocks are decoded once here, so the widget timings leave decoding out.
    const std::vector<TChannelRecord> shown[2]
        = {ChannelRecordsFromBlock(0, blocks[0]), ChannelRecordsFromBlock(0, blocks[1])};
    auto showBlock = [&](int variant) {
        for (const TChannelRecord& r : shown[variant])
            line.Box(r.Number - 1)->UpdateFromRecord(r);
    };
    const int widgetRounds = 2000;
    const double changing = MicrosecondsPer(widgetRounds, [&](int i) { showBlock(i & 1); });
    // The same block every round leaves every text as it was.
    const double steady = MicrosecondsPer(widgetRounds, [&](int) { showBlock(0); });
    // processEvents each round lets the pending repaints run, which is far slower, hence only 200
    // rounds.
    const double painted = MicrosecondsPer(200, [&](int i) {
        showBlock(i & 1);
        app.processEvents();
    });

    std::printf("channel block decode (10 channels), microseconds per block\n");
    std::printf("  registers -> records                  %8.2f\n", records);
    std::printf("  registers -> records -> texts         %8.2f\n", texts);
    std::printf("  UpdateFromRecord x10, texts changing  %8.2f\n", changing);
    std::printf("  UpdateFromRecord x10, same block      %8.2f\n", steady);
    std::printf("  UpdateFromRecord x10 + repaint        %8.2f\n", painted);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
