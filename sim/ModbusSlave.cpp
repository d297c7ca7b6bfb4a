/*
 * Turns one complete RTU request frame into a reply, with its CRC, by applying it to the gateway
 * model. Handle checks the address and keeps the request, exception and other-address counts.
 * Execute serves functions 03, 06 and 16 and answers any other function with an exception.
 * Broadcasts to address 0 are carried out, but their reply is discarded.
 */
#include "sim/ModbusSlave.h"

#include "comm/Crc.h"
#include "sim/GatewayModel.h"

namespace {
constexpr uint8_t ReadHolding = 0x03;
constexpr uint8_t WriteSingle = 0x06;
constexpr uint8_t WriteMultiple = 0x10;
// 123 registers make 246 data bytes, so a request is 7+246+2 = 255 bytes, within one RTU frame.
constexpr int MaxWriteRegisters = 123;

// Modbus words are big-endian.
uint16_t Word(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void AppendWord(QByteArray& out, uint16_t w)
{
    out.append(static_cast<char>(w >> 8));
    out.append(static_cast<char>(w & 0xFF));
}
} // namespace

void TModbusSlave::AppendCrc(QByteArray& frame)
{
    AppendModbusCrc(frame);
}

QByteArray TModbusSlave::Handle(const QByteArray& frame)
{
    // Too short to hold address, function and CRC, so it is dropped without being counted.
    if (frame.size() < 4)
        return {};
    const auto* p = reinterpret_cast<const uint8_t*>(frame.constData());
    const bool broadcast = p[0] == 0;
    if (!broadcast && p[0] != FAddress) {
        ++FOtherAddress;
        return {};
    }
    ++FRequests;
    // The length passed on excludes the two CRC bytes.
    QByteArray reply = Execute(p, static_cast<int>(frame.size()) - 2, broadcast);
    if (broadcast)
        return {};
    // An exception reply is exactly address, function|0x80 and code.
    if (reply.size() == 3 && (static_cast<uint8_t>(reply[1]) & 0x80))
        ++FExceptions;
    AppendCrc(reply);
    return reply;
}

QByteArray TModbusSlave::Execute(const uint8_t* p, int length, bool broadcast)
{
    const uint8_t function = p[1];
    const auto exception = [&](uint8_t code) {
        QByteArray out;
        out.append(static_cast<char>(p[0]));
        out.append(static_cast<char>(function | 0x80));
        out.append(static_cast<char>(code));
        return out;
    };

    switch (function) {
    case ReadHolding: {
        // 6 bytes are address, function, start and count. For a broadcast the exception built here
        // is discarded by Handle.
        if (broadcast || length != 6)
            return exception(ModbusException::IllegalFunction);
        const uint16_t start = Word(p + 2);
        const uint16_t count = Word(p + 4);
        // Sized for the at most 125 registers that ReadRegisters accepts.
        uint16_t words[125];
        if (const uint8_t code = FModel.ReadRegisters(start, count, words))
            return exception(code);
        QByteArray out;
        out.reserve(5 + 2 * count);
        out.append(static_cast<char>(p[0]));
        out.append(static_cast<char>(function));
        // For example, 125 registers give 250, which still fits the one-byte count.
        out.append(static_cast<char>(2 * count));
        for (int i = 0; i < count; ++i)
            AppendWord(out, words[i]);
        return out;
    }
    case WriteSingle: {
        if (length != 6)
            return exception(ModbusException::IllegalDataValue);
        if (const uint8_t code = FModel.WriteRegister(Word(p + 2), Word(p + 4)))
            return exception(code);
        return QByteArray(reinterpret_cast<const char*>(p), 6);
    }
    case WriteMultiple: {
        if (length < 7)
            return exception(ModbusException::IllegalDataValue);
        const uint16_t start = Word(p + 2);
        const uint16_t count = Word(p + 4);
        const int byteCount = p[6];
        // For example, count 2 needs byteCount 4 and a length of 11.
        if (count < 1 || count > MaxWriteRegisters || byteCount != 2 * count || length != 7 + byteCount)
            return exception(ModbusException::IllegalDataValue);
        uint16_t values[MaxWriteRegisters];
        for (int i = 0; i < count; ++i)
            values[i] = Word(p + 7 + 2 * i);
        if (const uint8_t code = FModel.WriteRegisters(start, values, count))
            return exception(code);
        // The reply echoes address, function, start and count.
        return QByteArray(reinterpret_cast<const char*>(p), 6);
    }
    default:
        return exception(ModbusException::IllegalFunction);
    }
}
