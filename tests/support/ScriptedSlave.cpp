/*
 * Feeds a scripted Modbus slave from the virtual link's slave end. Incoming bytes are buffered and
 * split into frames by function code. Each frame is recorded, then answered with computed register
 * blocks, an echo, or the test's Responder. The master rig registers a link, opens its
 * communicator on it, and has it poll only when a test calls Tick.
 */
#include "ScriptedSlave.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

TScriptedSlave::TScriptedSlave(TVirtualLink& link, uint8_t address)
    : FLink(link)
    , FAddress(address)
{
    connect(&FLink.Slave(), &TVirtualEndpoint::ReadyRead, this, &TScriptedSlave::OnReadyRead);
}

uint16_t TScriptedSlave::Word(uint16_t start, int i)
{
    // For example, start 100 and i 2 give 102*31+7 = 3169. Large starts wrap to 16 bits.
    return static_cast<uint16_t>((start + i) * 31 + 7);
}

QVector<uint16_t> TScriptedSlave::Block(uint16_t start)
{
    QVector<uint16_t> words;
    // Always 100 words, whatever count the request asked for.
    for (int i = 0; i < 100; ++i)
        words << Word(start, i);
    return words;
}

QByteArray TScriptedSlave::BlockReply(uint16_t start) const
{
    return ReadReply(FAddress, Block(start));
}

void TScriptedSlave::OnReadyRead()
{
    FPending += FLink.Slave().ReadAll();
    // Frames follow each other without gaps here, so their length follows from the function code.
    while (FPending.size() >= 8) {
        const auto function = static_cast<uint8_t>(FPending[1]);
        int length = 0;
        if (function == 0x03 || function == 0x06)
            length = 8;
        else if (function == 0x10)
            length = 9 + static_cast<uint8_t>(FPending[6]);
        // An unknown function code leaves the rest unparseable, so the whole buffer goes to
        // Garbled.
        if (length == 0) {
            Garbled << FPending;
            FPending.clear();
            return;
        }
        // A partial frame waits in FPending for the next ReadyRead.
        if (FPending.size() < length)
            return;
        const QByteArray frame = FPending.left(length);
        FPending.remove(0, length);
        Requests << frame;
        Answer(frame);
    }
}

void TScriptedSlave::Answer(const QByteArray& request)
{
    const auto function = static_cast<uint8_t>(request[1]);
    const auto start
        = static_cast<uint16_t>((static_cast<uint8_t>(request[2]) << 8) | static_cast<uint8_t>(request[3]));
    // Read starts are recorded even when the slave is silent or a Responder answers.
    if (function == 0x03)
        ReadStarts << start;
    if (Silent)
        return;
    if (Responder) {
        FLink.Slave().Write(Responder(request));
        return;
    }
    // A 0x06 request is echoed. A 0x10 request is answered with its first six bytes (address,
    // function, start, count) and a new CRC.
    if (function == 0x03)
        FLink.Slave().Write(BlockReply(start));
    else if (function == 0x06)
        FLink.Slave().Write(request);
    else if (function == 0x10)
        FLink.Slave().Write(WithCrc(request.left(6)));
}

void PumpEvents()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

TMasterRig::TMasterRig(const QString& name)
    : Name(name)
    , Link(std::make_shared<TVirtualLink>())
    , Port(nullptr, QStringLiteral("AfComPort1"))
    , Kom(&Port)
{
    // The link must be in the registry under Name before Open hands that name to the communicator.
    TVirtualLink::Register(Name, Link);
    // Copies Len bytes from each sent frame's Data into Sent.
    Kom.FOnSent = [this](const TFrameBuffer& frame) {
        Sent << QByteArray(reinterpret_cast<const char*>(frame.Data), frame.Len);
    };
}

TMasterRig::~TMasterRig()
{
    // Closes the communicator before its link leaves the registry.
    Kom.Close();
    TVirtualLink::Unregister(Name);
}

void TMasterRig::Open()
{
    Kom.Open(Name);
    // Only the timer: the master still polls, its ticks just come from the test.
    Kom.Timer()->stop();
}

void TMasterRig::Tick()
{
    // Stands in for the stopped timer, then pumps events so the reply arrives before the test
    // checks.
    Kom.TimerTick();
    PumpEvents();
}
