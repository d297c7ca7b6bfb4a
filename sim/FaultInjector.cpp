/*
 * Turns one simulated reply into the chunks to send, with at most one fault on it. Choose takes a
 * queued fault first, else draws one against the rates with the seeded generator. Apply counts
 * each reply it chooses a fault for and each fault it commits, and keeps the choice for LastFault.
 */
#include "sim/FaultInjector.h"

#include "comm/Crc.h"
#include "sim/ModbusSlave.h"

#include <algorithm>

// Queued faults go out in the order they were queued, and they win over the rates until the queue
// is empty.
TFault TFaultInjector::Choose()
{
    if (!FQueued.empty()) {
        const TFault f = FQueued.front();
        FQueued.pop_front();
        return f;
    }
    // With all rates at zero no random number is drawn, so switching rates off leaves the
    // generator's sequence untouched.
    if (FRates.Sum() <= 0)
        return TFault::None;
    double x = std::uniform_real_distribution<double>(0.0, 1.0)(FRng);
    const std::pair<double, TFault> table[]
        = {{FRates.Drop, TFault::Drop}, {FRates.BadCrc, TFault::BadCrc}, {FRates.Split, TFault::Split},
            {FRates.Noise, TFault::Noise}, {FRates.Delay, TFault::Delay}, {FRates.Echo, TFault::Echo},
            {FRates.LeadingZero, TFault::LeadingZero}, {FRates.WrongAddress, TFault::WrongAddress},
            {FRates.WrongFunction, TFault::WrongFunction}, {FRates.Exception, TFault::Exception}};
    // Walks the cumulative ranges: with Drop 0.1 and BadCrc 0.2, x = 0.25 passes Drop, becomes
    // 0.15 and picks BadCrc. Any x at or above the sum falls through to None.
    for (const auto& [rate, fault] : table) {
        if (x < rate)
            return fault;
        x -= rate;
    }
    return TFault::None;
}

std::vector<TOutChunk> TFaultInjector::Apply(const QByteArray& request, const QByteArray& reply)
{
    // Reset first, so an empty or filtered reply reports None as its last fault.
    FLast = TFault::None;
    if (reply.isEmpty())
        return {};
    // The 0x7F mask lets an exception reply (function | 0x80) match its function. Filtered replies
    // pass unchanged and are not counted.
    if (FFunction != 0 && (static_cast<uint8_t>(reply.at(1)) & 0x7F) != FFunction)
        return {{0, reply}};
    ++FCounts.Replies;
    FLast = Choose();
    switch (FLast) {
    case TFault::None:
        return {{0, reply}};
    case TFault::Drop:
        ++FCounts.Dropped;
        return {};
    case TFault::BadCrc: {
        ++FCounts.BadCrc;
        QByteArray bad = reply;
        // The data stays the same, so its CRC stays the same; inverting both stored CRC bytes
        // makes them differ from it for certain.
        bad[bad.size() - 1] = static_cast<char>(~bad.at(bad.size() - 1));
        bad[bad.size() - 2] = static_cast<char>(~bad.at(bad.size() - 2));
        return {{0, bad}};
    }
    case TFault::Split: {
        ++FCounts.Split;
        // The cut lies in 1..size-1, so both pieces are non-empty: a 7-byte reply cut at 3 sends 3
        // bytes now and 4 after SplitDelayMs.
        const int cut = std::uniform_int_distribution<int>(1, static_cast<int>(reply.size()) - 1)(FRng);
        return {{0, reply.left(cut)}, {SplitDelayMs, reply.mid(cut)}};
    }
    case TFault::Noise: {
        ++FCounts.Noise;
        // At least one noise byte, even when MaxNoiseBytes is zero or negative.
        const int n = std::uniform_int_distribution<int>(1, std::max(1, MaxNoiseBytes))(FRng);
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out.append(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(FRng)));
        out.append(reply);
        // A master that takes everything in front of the CRC as the frame must see it fail;
        // on the rare noise that happens to keep the CRC right, bend one noise byte.
        const auto* p = reinterpret_cast<const uint8_t*>(out.constData());
        if (ModbusCrcHolds(p, static_cast<size_t>(out.size())))
            out[0] = static_cast<char>(out.at(0) ^ 0x01);
        return {{0, out}};
    }
    case TFault::Delay:
        ++FCounts.Delayed;
        return {{DelayMs, reply}};
    case TFault::Echo:
        ++FCounts.Echoed;
        // The request goes back first, in the same instant as the reply.
        return {{0, request}, {0, reply}};
    case TFault::LeadingZero:
        ++FCounts.LeadingZero;
        return {{0, QByteArray(1, '\0') + reply}};
    case TFault::WrongAddress: {
        ++FCounts.WrongAddress;
        // Another slave on the bus: any address but the one asked, broadcast excluded.
        QByteArray out = reply.left(reply.size() - 2);
        const int shift = std::uniform_int_distribution<int>(1, 246)(FRng);
        // Adding 1..246 modulo 247 on the range 1..247 never returns the original address: address
        // 1 with shift 246 gives 247, address 247 with shift 1 gives 1.
        out[0] = static_cast<char>((static_cast<uint8_t>(out.at(0)) - 1 + shift) % 247 + 1);
        TModbusSlave::AppendCrc(out);
        return {{0, out}};
    }
    case TFault::WrongFunction: {
        ++FCounts.WrongFunction;
        QByteArray out = reply.left(reply.size() - 2);
        // 0x04 becomes 0x03 and every other code, an exception code included, becomes 0x04.
        out[1] = static_cast<char>(static_cast<uint8_t>(out.at(1)) == 0x04 ? 0x03 : 0x04);
        TModbusSlave::AppendCrc(out);
        return {{0, out}};
    }
    case TFault::Exception: {
        ++FCounts.Exception;
        // Slave device busy: the gateway refuses the request as a whole.
        QByteArray out;
        // Built from the request, not the reply, so it answers with the address and function that
        // were asked, plus the 0x80 bit and exception code 6.
        out.append(request.at(0));
        out.append(static_cast<char>(static_cast<uint8_t>(request.at(1)) | 0x80));
        out.append(static_cast<char>(0x06));
        TModbusSlave::AppendCrc(out);
        return {{0, out}};
    }
    }
    return {{0, reply}};
}
