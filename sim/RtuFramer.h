#pragma once
// Finds Modbus RTU request frames in a byte stream by their length and CRC, as a slave
// on a line without reliable gaps must: garbage is skipped, a request split over several
// reads waits for its rest, several requests in one read come out one by one.

#include <QByteArray>
#include <cstdint>

class TRtuFramer
{
public:
    static constexpr int MaxFrame = 256;

    // Requests to this address (or broadcast) are what the framer re-synchronises on
    // when the head of the buffer cannot be a whole frame.
    explicit TRtuFramer(uint8_t ownAddress = 1)
        : FAddress(ownAddress)
    {
    }

    void SetAddress(uint8_t address) { FAddress = address; }
    void Feed(const QByteArray& bytes) { FBuffer.append(bytes); }
    // The next complete frame with a correct CRC, CRC included; false while none is complete.
    bool Next(QByteArray& frame);
    void Clear() { FBuffer.clear(); }

    int Pending() const { return static_cast<int>(FBuffer.size()); }
    // Bytes thrown away because they belonged to no frame with a correct CRC.
    int DiscardedBytes() const { return FDiscarded; }

    // Length of the request that starts at p: > 0 the length, 0 more bytes are needed to
    // tell, -1 a function whose request length is not known.
    static int RequestLength(const uint8_t* p, int available);

private:
    int ResyncOffset() const;
    void Drop(int count);

    uint8_t FAddress;
    QByteArray FBuffer;
    int FDiscarded = 0;
};
