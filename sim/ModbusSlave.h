#pragma once
// The gateway's Modbus RTU slave: turns one request frame into its reply frame against
// the register model. Functions 03, 06 and 16; any other function gets exception 01.
// Requests to another address get no reply; broadcasts (address 0) are carried out
// without a reply.

#include <QByteArray>
#include <cstdint>

class TGatewayModel;

class TModbusSlave
{
public:
    explicit TModbusSlave(TGatewayModel& model, uint8_t address = 1)
        : FModel(model)
        , FAddress(address)
    {
    }

    void SetAddress(uint8_t address) { FAddress = address; }
    uint8_t Address() const { return FAddress; }

    // frame: a whole request with a correct CRC. Returns the reply with its CRC, or
    // nothing when the request must not be answered.
    QByteArray Handle(const QByteArray& frame);

    int Requests() const { return FRequests; }
    int Exceptions() const { return FExceptions; }
    int OtherAddress() const { return FOtherAddress; }

    static void AppendCrc(QByteArray& frame);

private:
    QByteArray Execute(const uint8_t* p, int length, bool broadcast);

    TGatewayModel& FModel;
    uint8_t FAddress;
    int FRequests = 0;
    int FExceptions = 0;
    int FOtherAddress = 0;
};
