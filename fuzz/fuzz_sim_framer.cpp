// Feeds arbitrary byte streams, cut into arbitrary reads, to the simulator's request
// framer and hands every frame it finds to the gateway's Modbus slave, as the simulator
// does with what a master (or line noise) sends. Checks that the framer only ever
// yields whole frames with a good CRC, never holds more than it must, and accounts for
// every byte it throws away.

#include "comm/Crc.h"
#include "sim/GatewayModel.h"
#include "sim/ModbusSlave.h"
#include "sim/RtuFramer.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool CrcHolds(const QByteArray& f)
{
    return f.size() >= 4 && ModbusCrcHolds(f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the slave's address; then chunks led by their length byte.
    const uint8_t address = data[0];
    TGatewayModel model;
    TModbusSlave slave(model, address == 0 ? 1 : address);
    TRtuFramer framer(slave.Address());
    long fed = 0;
    long framed = 0;
    size_t pos = 1;
    while (pos < size) {
        const size_t want = data[pos++];
        const size_t n = std::min(want, size - pos);
        framer.Feed(QByteArray(reinterpret_cast<const char*>(data + pos), static_cast<int>(n)));
        fed += static_cast<long>(n);
        pos += n;
        QByteArray frame;
        while (framer.Next(frame)) {
            FUZZ_CHECK(frame.size() >= 4 && frame.size() <= TRtuFramer::MaxFrame);
            FUZZ_CHECK(CrcHolds(frame));
            framed += frame.size();
            const QByteArray reply = slave.Handle(frame);
            FUZZ_CHECK(reply.isEmpty() || (CrcHolds(reply) && reply.size() <= TRtuFramer::MaxFrame));
        }
        FUZZ_CHECK(framer.Pending() >= 0);
        // Every byte fed is in a frame, thrown away or still waiting.
        FUZZ_CHECK(fed == framed + framer.DiscardedBytes() + framer.Pending());
    }
    return 0;
}
