/*
 * Builds and prints byte frames for the tests: hex text to bytes and back, and frames completed
 * with the CRC that AppendModbusCrc adds.
 */
#include "TestSupport.h"

#include "comm/Crc.h"

QByteArray Hex(const char* text)
{
    // Spaces are dropped before decoding, so "0103" and "01 03" give the same two bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString ToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray WithCrc(const QByteArray& frame)
{
    QByteArray out = frame;
    AppendModbusCrc(out);
    return out;
}

QByteArray ReadReply(uint8_t slave, const QVector<uint16_t>& words)
{
    QByteArray f;
    f.append(static_cast<char>(slave));
    f.append(static_cast<char>(0x03));
    // The count byte is twice the number of words. Each word goes high byte first, so 0x1234 is
    // appended as 12 then 34.
    f.append(static_cast<char>(words.size() * 2));
    for (const uint16_t w : words) {
        f.append(static_cast<char>(w >> 8));
        f.append(static_cast<char>(w & 0xFF));
    }
    return WithCrc(f);
}
