/*
 * Cuts Modbus RTU requests out of a buffered byte stream. Next looks at the head of the buffer and
 * takes a request once it is whole and its CRC matches. RequestLength supplies the request's size.
 * Otherwise the head slides on by one byte, or, when the head is incomplete or of unknown size,
 * ResyncOffset finds a later complete request for this address or a broadcast. Drop discards the
 * bytes before it and counts them.
 */
#include "sim/RtuFramer.h"

#include "comm/Crc.h"

#include <algorithm>

namespace {
constexpr int MinFrame = 4; // address, function, CRC
constexpr uint8_t MaxAddress = 247;

// The sign test keeps a negative length from being cast to a huge size_t.
bool CrcMatches(const uint8_t* p, int length)
{
    return length >= 0 && ModbusCrcHolds(p, static_cast<size_t>(length));
}
} // namespace

// Lengths include address, function and CRC. Functions 01 to 06 carry four data bytes, so they
// take 8 bytes. For 0F and 10, writing two registers has a byte count of 4 at offset 6, giving 9 +
// 4 = 13.
int TRtuFramer::RequestLength(const uint8_t* p, int available)
{
    if (available < 2)
        return 0;
    switch (p[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return 8;
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    case 0x0F:
    case 0x10:
        // Returns 0 until the byte count has arrived.
        return available < 7 ? 0 : 9 + p[6];
    case 0x16:
        return 10;
    case 0x17:
        return available < 11 ? 0 : 13 + p[10];
    default:
        return -1;
    }
}

void TRtuFramer::Drop(int count)
{
    FBuffer.remove(0, count);
    FDiscarded += count;
}

int TRtuFramer::ResyncOffset() const
{
    // Only requests addressed to us with a known length count here: their CRC makes a
    // false match inside garbage or inside a frame still arriving practically impossible.
    const auto* p = reinterpret_cast<const uint8_t*>(FBuffer.constData());
    const int available = static_cast<int>(FBuffer.size());
    // Starts at 1 because offset 0 is the head that Next is already examining.
    for (int k = 1; k + MinFrame <= available; ++k) {
        if (p[k] != FAddress && p[k] != 0)
            continue;
        const int length = RequestLength(p + k, available - k);
        if (length <= 0 || length > MaxFrame || k + length > available)
            continue;
        if (CrcMatches(p + k, length))
            return k;
    }
    return -1;
}

bool TRtuFramer::Next(QByteArray& frame)
{
    while (!FBuffer.isEmpty()) {
        const auto* p = reinterpret_cast<const uint8_t*>(FBuffer.constData());
        const int available = static_cast<int>(FBuffer.size());
        if (p[0] > MaxAddress) {
            Drop(1);
            continue;
        }
        const int length = RequestLength(p, available);
        // A byte count near 255 sizes a request past 256 bytes, so the head cannot start a frame.
        if (length > MaxFrame) {
            Drop(1);
            continue;
        }
        if (length > 0 && available >= length) {
            if (CrcMatches(p, length)) {
                frame = FBuffer.left(length);
                FBuffer.remove(0, length);
                return true;
            }
            Drop(1);
            continue;
        }
        const int resync = ResyncOffset();
        if (length < 0) {
            // A function we cannot size: the shortest CRC match that ends before the next
            // recognisable request is taken as the frame.
            const int limit = std::min(resync > 0 ? resync : available, MaxFrame);
            for (int candidate = MinFrame; candidate <= limit; ++candidate)
                if (CrcMatches(p, candidate)) {
                    frame = FBuffer.left(candidate);
                    FBuffer.remove(0, candidate);
                    return true;
                }
            if (resync < 0 && available >= MaxFrame) {
                Drop(1);
                continue;
            }
        }
        // A later complete request wins over a head still waiting for its rest, and the partial
        // head is thrown away.
        if (resync > 0) {
            Drop(resync);
            continue;
        }
        // Nothing can be decided yet, so Next waits for more bytes.
        return false;
    }
    return false;
}
