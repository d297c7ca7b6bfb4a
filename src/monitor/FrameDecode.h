#pragma once
// What the traffic monitor says about one entry: the bytes in hex, the CRC verdict and
// a line in words ("Read 100 registers from 1000", "Exception 02 (illegal data
// address)"). Plain functions of the bytes; a reply is read against the request it
// answers.

#include "platform/TrafficTap.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

enum class TCrcVerdict : uint8_t { None, Ok, Bad };

struct TFrameInfo
{
    TCrcVerdict Crc = TCrcVerdict::None;
    bool Error = false; // a timeout, a bad CRC, an exception or bytes that are no frame
    QString Text;
};

// "01 03 03 E8"
QString HexBytes(const QByteArray& bytes);
// "OK", "Bad", or empty when there is no frame to check.
QString CrcVerdictText(TCrcVerdict crc);
// "illegal data address" for 2; "unknown" for codes Modbus does not define.
QString ExceptionName(uint8_t code);
// What a single-register write means to the gateway: "find new, line 1", "RS485 baud
// rate"; empty where the register has no meaning of its own.
QString RegisterWriteMeaning(uint16_t address, uint16_t value);

TFrameInfo DecodeRequest(const QByteArray& frame);
TFrameInfo DecodeReply(const QByteArray& bytes, const QByteArray& request);
TFrameInfo DecodeTraffic(TTrafficKind kind, const QByteArray& bytes, const QByteArray& request);
