/*
 * Turns one monitored entry into a CRC verdict, an error flag and a line of words. DecodeTraffic
 * dispatches by kind: sent bytes go to DecodeRequest, which names reads, writes, ROM code writes,
 * firmware steps and gateway commands by function code and frame size. Received bytes go to
 * DecodeReply, which reads them against the request last sent. A reply whose CRC fails is tried
 * first as an echo of the request followed by the reply, then as stray bytes before a frame found
 * by its CRC and slave address, and only then judged short or damaged. A timeout gets a fixed
 * line.
 */
#include "monitor/FrameDecode.h"

#include "comm/Crc.h"
#include "gateway/GatewayMap.h"

namespace {
// Big-endian, as Modbus sends words: bytes 03 E8 give 1000. The callers check the size before
// reaching i + 1.
uint16_t Word(const QByteArray& b, int i)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(b[i]) << 8) | static_cast<uint8_t>(b[i + 1]));
}

uint8_t Byte(const QByteArray& b, int i)
{
    return static_cast<uint8_t>(b[i]);
}

// Under four bytes there is no room for address, function and the two CRC bytes, so the CRC is not
// computed at all.
bool CrcOk(const QByteArray& b)
{
    return b.size() >= 4 && ModbusCrcHolds(b);
}

QString Hex4(uint16_t v)
{
    // 1000 gives "0x03E8": four digits, zero-padded, upper case.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString Registers(int n)
{
    return n == 1 ? QStringLiteral("1 register") : QStringLiteral("%1 registers").arg(n);
}

int ChannelShown(int index)
{
    return index + ChannelNumberingBase;
}

// The length a well-formed reply to this request has; 0 when it cannot be told.
int ExpectedReplyLength(const QByteArray& request)
{
    // A read or single write request is eight bytes; anything shorter gives no length. A read of
    // 10 registers expects 5 + 2 * 10 = 25 bytes (address, function, byte count, data, CRC).
    // Single and multiple write replies echo address and value or count, so both are 8 bytes.
    if (request.size() < 8)
        return 0;
    switch (Byte(request, 1)) {
    case 0x03:
        return 5 + 2 * Word(request, 4);
    case 0x06:
    case 0x10:
        return 8;
    default:
        return 0;
    }
}

TFrameInfo Noise()
{
    // No CRC verdict, since there is no frame to check, but flagged as an error.
    return {TCrcVerdict::None, true, QStringLiteral("Bytes outside a frame")};
}

// A reply whose CRC holds.
TFrameInfo DecodeValidReply(const QByteArray& b, const QByteArray& request)
{
    TFrameInfo info {TCrcVerdict::Ok, false, QString()};
    const uint8_t function = Byte(b, 1);
    // The high bit of the function marks an exception reply, with the code in byte 2: 83 02 reads
    // "Exception 02 (illegal data address)".
    if (function & 0x80) {
        const uint8_t code = Byte(b, 2);
        info.Error = true;
        const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        info.Text = QStringLiteral("Exception %1 (%2)").arg(hex, ExceptionName(code));
    } else if (function == 0x03 && b.size() >= 5) {
        // Byte 2 is the byte count, halved into registers: 200 bytes give "100 registers".
        info.Text = QStringLiteral("Reply: %1").arg(Registers(Byte(b, 2) / 2));
    } else if ((function == 0x06 || function == 0x10) && b.size() == 8) {
        info.Text = function == 0x06
            ? QStringLiteral("Reply: wrote %1 to %2").arg(Hex4(Word(b, 4))).arg(Word(b, 2))
            : QStringLiteral("Reply: wrote %1 from %2").arg(Registers(Word(b, 4))).arg(Word(b, 2));
    } else {
        info.Text = QStringLiteral("Reply: function %1").arg(function);
    }
    // Checked after the text is built, so the prefix wraps whatever was decoded. Without a known
    // request there is no address to compare.
    if (request.size() >= 2 && Byte(b, 0) != Byte(request, 0)) {
        info.Error = true;
        info.Text = QStringLiteral("From slave %1, not %2: %3").arg(Byte(b, 0)).arg(Byte(request, 0)).arg(info.Text);
    }
    return info;
}
} // namespace

QString HexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString CrcVerdictText(TCrcVerdict crc)
{
    // None falls out of the switch to an empty text, so the CRC cell stays blank for timeouts and
    // noise.
    switch (crc) {
    case TCrcVerdict::Ok:
        return QStringLiteral("OK");
    case TCrcVerdict::Bad:
        return QStringLiteral("Bad");
    case TCrcVerdict::None:
        break;
    }
    return QString();
}

QString ExceptionName(uint8_t code)
{
    switch (code) {
    case 0x01:
        return QStringLiteral("illegal function");
    case 0x02:
        return QStringLiteral("illegal data address");
    case 0x03:
        return QStringLiteral("illegal data value");
    case 0x04:
        return QStringLiteral("slave device failure");
    case 0x05:
        return QStringLiteral("acknowledge");
    case 0x06:
        return QStringLiteral("slave device busy");
    case 0x08:
        return QStringLiteral("memory parity error");
    case 0x0A:
        return QStringLiteral("gateway path unavailable");
    case 0x0B:
        return QStringLiteral("gateway target device failed to respond");
    default:
        return QStringLiteral("unknown");
    }
}

QString RegisterWriteMeaning(uint16_t address, uint16_t value)
{
    // The whole-value commands are matched before the high-byte ones. For the others the high byte
    // picks the command and the low byte is the channel index; any high byte from SaveFoundBase up
    // is a found-device save whose device number is its distance from that base.
    if (address == Reg::Line1Command || address == Reg::Line2Command) {
        const int line = address == Reg::Line1Command ? 1 : 2;
        const int low = value & 0xFF;
        const int high = value >> 8;
        if (value == Cmd::FindNew)
            return QStringLiteral("find new, line %1").arg(line);
        if (value == Cmd::FindNewAll)
            return QStringLiteral("find new all, line %1").arg(line);
        if (value == Cmd::FindAll)
            return QStringLiteral("find all, line %1").arg(line);
        if (high == (Cmd::SaveNewDevice >> 8))
            return QStringLiteral("save new device to channel %1").arg(ChannelShown(low));
        if (high == (Cmd::DeleteChannel >> 8))
            return QStringLiteral("delete channel %1").arg(ChannelShown(low));
        if (high >= Cmd::SaveFoundBase)
            return QStringLiteral("save found device %1 to channel %2")
                .arg(high - Cmd::SaveFoundBase)
                .arg(ChannelShown(low));
        return QStringLiteral("unknown command, line %1").arg(line);
    }
    switch (address) {
    case Reg::Rs485Address:
        return QStringLiteral("RS485 address");
    case Reg::Rs485Baud:
        return QStringLiteral("RS485 baud rate");
    case Reg::Rs232Address:
        return QStringLiteral("RS232 address");
    case Reg::Rs232Baud:
        return QStringLiteral("RS232 baud rate");
    case Reg::Rs485StopBits:
        return QStringLiteral("RS485 stop bits");
    case Reg::Rs485Parity:
        return QStringLiteral("RS485 parity");
    case Reg::Rs232StopBits:
        return QStringLiteral("RS232 stop bits");
    case Reg::Rs232Parity:
        return QStringLiteral("RS232 parity");
    case Reg::Rs485Delay:
        return QStringLiteral("RS485 response delay");
    case Reg::Rs232Delay:
        return QStringLiteral("RS232 response delay");
    case Reg::PowerControl:
        return QStringLiteral("1-Wire power control");
    default:
        return QString();
    }
}

TFrameInfo DecodeRequest(const QByteArray& b)
{
    if (b.size() < 4)
        return Noise();
    // The verdict is taken first, but a frame with a bad CRC is still decoded by its fields and
    // only prefixed at the end.
    TFrameInfo info {CrcOk(b) ? TCrcVerdict::Ok : TCrcVerdict::Bad, false, QString()};
    const uint8_t function = Byte(b, 1);
    const int size = b.size();
    // Read and single write requests are exactly eight bytes; a multiple write carries at least a
    // byte count after the count of registers.
    if (function == 0x03 && size == 8) {
        info.Text = QStringLiteral("Read %1 from %2").arg(Registers(Word(b, 4))).arg(Word(b, 2));
    } else if (function == 0x06 && size == 8) {
        const uint16_t address = Word(b, 2);
        const uint16_t value = Word(b, 4);
        info.Text = QStringLiteral("Write %1 to %2").arg(Hex4(value)).arg(address);
        const QString meaning = RegisterWriteMeaning(address, value);
        if (!meaning.isEmpty())
            info.Text += QStringLiteral(" (%1)").arg(meaning);
    } else if (function == 0x10 && size >= 9) {
        const uint16_t address = Word(b, 2);
        const int count = Word(b, 4);
        // Four registers starting at a record boundary inside the channel table are a ROM code
        // write; the record index is the address divided by the record size.
        if (count == 4 && address % Reg::ChannelRecordSize == 0 && address < ChannelCount * Reg::ChannelRecordSize)
            info.Text
                = QStringLiteral("Write ROM code to channel %1").arg(ChannelShown(address / Reg::ChannelRecordSize));
        else if (address == Reg::FirmwareErase && count == 1 && size >= 11)
            info.Text = QStringLiteral("Erase firmware page %1").arg(Word(b, 7));
        else if (address == Reg::FirmwareProgram && size >= 11)
            info.Text = QStringLiteral("Write firmware block at offset %1").arg(Hex4(Word(b, 7)));
        else
            info.Text = QStringLiteral("Write %1 from %2").arg(Registers(count)).arg(address);
    } else {
        info.Text = QStringLiteral("Function %1, %2 bytes").arg(function).arg(size);
    }
    // Slave address 0 is a broadcast.
    if (b[0] == 0)
        info.Text = QStringLiteral("Broadcast: ") + info.Text;
    if (info.Crc == TCrcVerdict::Bad) {
        info.Error = true;
        info.Text = QStringLiteral("Bad CRC: ") + info.Text;
    }
    return info;
}

TFrameInfo DecodeReply(const QByteArray& b, const QByteArray& request)
{
    if (b.size() < 4)
        return Noise();
    // A frame whose CRC holds is taken as it stands; the repair attempts below run only when it
    // fails.
    if (CrcOk(b))
        return DecodeValidReply(b, request);

    // Some RS485 adapters hand back the request before the reply.
    if (request.size() >= 4 && b.size() > request.size() && b.startsWith(request)) {
        TFrameInfo rest = DecodeReply(b.mid(request.size()), request);
        rest.Text = QStringLiteral("Echo of the request, then ") + rest.Text;
        return rest;
    }
    // Line noise before a good frame: the frame is found by its CRC and the slave's address.
    const int expected = ExpectedReplyLength(request);
    // Each start from 1 is tried while four bytes remain. When the reply length is known, only a
    // tail of exactly that length is tried, unless its function carries the exception bit: for a
    // 25-byte read reply received as 27 bytes, only skip 2 qualifies.
    for (int skip = 1; skip + 4 <= b.size(); ++skip) {
        const QByteArray tail = b.mid(skip);
        if (expected > 0 && tail.size() != expected && !(Byte(tail, 1) & 0x80))
            continue;
        if (request.size() >= 2 && Byte(tail, 0) != Byte(request, 0))
            continue;
        if (CrcOk(tail)) {
            TFrameInfo info = DecodeValidReply(tail, request);
            // Even a good frame found this way is an error, since bytes outside it came over the
            // line.
            info.Error = true;
            info.Text = (skip == 1 ? QStringLiteral("1 byte outside a frame, then %1")
                                   : QStringLiteral("%1 bytes outside a frame, then %2").arg(skip))
                            .arg(info.Text);
            return info;
        }
    }
    // A frame of ours by its first bytes, only damaged or cut short.
    const bool looksLikeReply
        = request.size() < 2 || (Byte(b, 0) == Byte(request, 0) && (Byte(b, 1) & 0x7F) == Byte(request, 1));
    if (!looksLikeReply)
        return Noise();
    // Called short only when the expected length is known and the frame is no exception; otherwise
    // it is just a bad CRC.
    if (expected > 0 && b.size() < expected && !(Byte(b, 1) & 0x80))
        return {TCrcVerdict::Bad, true, QStringLiteral("Short reply (%1 of %2 bytes)").arg(b.size()).arg(expected)};
    return {TCrcVerdict::Bad, true, QStringLiteral("Bad CRC")};
}

TFrameInfo DecodeTraffic(TTrafficKind kind, const QByteArray& bytes, const QByteArray& request)
{
    switch (kind) {
    case TTrafficKind::Sent:
        return DecodeRequest(bytes);
    case TTrafficKind::Received:
        return DecodeReply(bytes, request);
    case TTrafficKind::Timeout:
        break;
    }
    // Reached only for a timeout, which has no bytes to decode.
    return {TCrcVerdict::None, true, QStringLiteral("No reply (timeout)")};
}
