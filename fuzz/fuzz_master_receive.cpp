// Feeds arbitrary byte streams to the receive path of the Modbus master, as a gateway
// (or line noise) would, interleaved with poll ticks and the user's writes, and checks
// that the master keeps its buffers, its block cycle and its counters consistent.
//
// The input is a sequence of operations; the first byte of each selects one:
//   0 tick, 1 deliver events, 2 raw bytes from the slave, 3 a function 03 reply
//   (possibly damaged, behind fill bytes, or an exception instead), 4 DataReceived with an
//   arbitrary count, 5 queued writes, 6 block / interval / address changes, 7 a
//   multi-register write, 8 close or reopen, 9 a gateway command, 10 polling paused or
//   resumed (as the configuration import does).

#include "comm/Crc.h"
#include "platform/Dialogs.h"
#include "gateway/GWYKomunikator.h"
#include "platform/VirtualLink.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
const QString LinkName = QStringLiteral("FUZZ");


// Answers every dialog with no, cancel or an empty name, so nothing the input triggers waits on a
// user.
class TSilentDialogs final : public IDialogService
{
public:
    void Information(const QString&) override { }
    bool WarningYesNo(const QString&) override { return false; }
    bool ConfirmOkCancel(const QString&) override { return false; }
    void Error(const QString&) override { }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// Reads the fuzz input front to back. Past the end, Byte returns 0, so an input that stops midway
// through an operation finishes it with zero fields.
class TReader
{
public:
    TReader(const uint8_t* data, size_t size)
        : FData(data)
        , FSize(size)
    {
    }
    bool Done() const { return FPos >= FSize; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    uint16_t Word()
    {
        // Read in its own statement, because two Byte() calls in one expression would run in an
        // unspecified order. Bytes 0x34 then 0x12 give 0x1234.
        const uint16_t lo = Byte();
        return static_cast<uint16_t>(lo | (Byte() << 8));
    }
    QByteArray Bytes(size_t n)
    {
        // Clipped to what is left: with 10 bytes remaining, a request for 600 yields 10.
        n = std::min(n, FSize - FPos);
        const QByteArray out(reinterpret_cast<const char*>(FData + FPos), static_cast<int>(n));
        FPos += n;
        return out;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

bool IsBlockStart(uint16_t address)
{
    return std::find(BlockStart.begin(), BlockStart.end(), address) != BlockStart.end();
}

bool CrcHolds(const uint8_t* data, int len)
{
    // A negative length fails instead of turning into a huge size_t.
    return len >= 0 && ModbusCrcHolds(data, static_cast<size_t>(len));
}

QByteArray Reply(TReader& in)
{
    // 0..125 data words. The frame is the address from the input, function 03, the byte count, the
    // words high byte first, and the CRC.
    const int words = in.Byte() % 126;
    QByteArray f;
    f.append(static_cast<char>(in.Byte()));
    f.append(static_cast<char>(0x03));
    f.append(static_cast<char>(words * 2));
    for (int i = 0; i < words; ++i) {
        const uint16_t w = in.Word();
        f.append(static_cast<char>(w >> 8));
        f.append(static_cast<char>(w & 0xFF));
    }
    AppendModbusCrc(f);
    // Damage selection: 0 leaves the frame whole, 1 chops its tail, 2 appends trailing bytes, 3
    // flips one bit, 4 puts 1..8 zero bytes in front, 5 turns it into an exception reply.
    switch (in.Byte() % 6) {
    case 4:
        f.prepend(QByteArray(1 + in.Byte() % 8, '\0'));
        break;
    case 5: {
        // Keeps the address, sets function 0x83 and adds one exception code byte and a fresh CRC.
        f = f.left(2);
        f[1] = static_cast<char>(0x83);
        f.append(static_cast<char>(in.Byte()));
        AppendModbusCrc(f);
        break;
    }
    case 1:
        // At most the whole frame is chopped, so the slave may end up sending nothing.
        f.chop(std::min<int>(in.Byte(), f.size()));
        break;
    case 2:
        f.append(in.Bytes(in.Byte()));
        break;
    case 3:
        if (!f.isEmpty()) {
            // The bit can land anywhere, CRC bytes included: for a 7-byte frame, word 10 hits byte
            // 3.
            const int at = in.Word() % f.size();
            f[at] = static_cast<char>(f[at] ^ (1 << (in.Byte() % 8)));
        }
        break;
    default:
        break;
    }
    return f;
}

void CheckState(const TGWYKomunikator& kom)
{
    FUZZ_CHECK(kom.FRx.Len <= TFrameBuffer::Capacity);
    FUZZ_CHECK(kom.FTx.Len <= TFrameBuffer::Capacity);
    FUZZ_CHECK(kom.BlockIndex() < BlockStart.size());
    FUZZ_CHECK(IsBlockStart(kom.GetBlockAddress()));
    FUZZ_CHECK(kom.QueuedWrites() >= 0 && kom.QueuedWrites() <= TModbusKomunikator::MaxQueuedWrites);
    FUZZ_CHECK(kom.State() == msPoll || kom.State() == msWrite || kom.State() == msPause);
    const TCounterValues v = kom.Counters().Values();
    FUZZ_CHECK(v.Tx >= 0 && v.Tx <= TPocitadlo::CounterLimit);
    FUZZ_CHECK(v.Rx >= 0 && v.Err >= 0);
    // Every valid reply and every error belongs to one counted request.
    FUZZ_CHECK(v.Rx + v.Err <= v.Tx);
    // The timer interval must be the write interval, the pause interval, or the current poll
    // interval.
    const int interval = kom.Timer()->interval();
    FUZZ_CHECK(interval == TModbusKomunikator::WriteIntervalMs || interval == TModbusKomunikator::PauseIntervalMs
        || interval == kom.PollInterval());
}

void RunOne(TReader& in)
{
    // Each input gets a new link, so nothing one input sent reaches the next.
    auto link = std::make_shared<TVirtualLink>();
    TVirtualLink::Register(LinkName, link);
    {
        TAfComPort port;
        TGWYKomunikator kom(&port);
        kom.SetOnBlock([&kom] {
            // Only a whole reply to a read of 100 registers is ever handed on.
            FUZZ_CHECK(kom.FRx.Len == 205);
            FUZZ_CHECK(kom.CheckCrc());
            FUZZ_CHECK(kom.FRx.Data[1] == 0x03 && kom.FRx.Data[2] == 200);
            FUZZ_CHECK(IsBlockStart(kom.GetBlockAddress()));
            TRegisterBlock words;
            kom.GetReplyWords(words);
        });
        kom.FOnReceived = [](const TFrameBuffer& f) { FUZZ_CHECK(f.Len >= 1 && f.Len <= TFrameBuffer::Capacity); };
        kom.FOnSent = [](const TFrameBuffer& f) { FUZZ_CHECK(CrcHolds(f.Data, f.Len)); };
        // Polling on, its ticks driven from the input.
        kom.Open(LinkName);
        // With the timer stopped, wall-clock ticks cannot interleave, so an input replays the same
        // way each time.
        kom.Timer()->stop();

        while (!in.Done()) {
            switch (in.Byte() % 11) {
            case 0:
                kom.TimerTick();
                break;
            case 1:
                QCoreApplication::processEvents();
                break;
            case 2:
                link->Slave().Write(in.Bytes(in.Word() % 600));
                break;
            case 3:
                link->Slave().Write(Reply(in));
                break;
            case 4:
                // A word cast to int16_t reaches DataReceived as a negative count about half the
                // time.
                kom.DataReceived(nullptr, static_cast<int16_t>(in.Word()));
                break;
            case 5: {
                QVector<TRegWrite> writes(in.Byte() % 6);
                for (TRegWrite& w : writes)
                    w = TRegWrite {in.Word(), in.Word()};
                kom.QueueWrites(writes);
                break;
            }
            case 6: {
                const uint8_t what = in.Byte();
                if (what % 3 == 0)
                    kom.ForceNextBlock(in.Byte());
                else if (what % 3 == 1)
                    kom.SetPollInterval(1 + in.Word() % 5000);
                else
                    kom.SetSlaveAddress(in.Byte());
                break;
            }
            case 7: {
                QVector<uint16_t> values(in.Byte() % 130);
                for (uint16_t& v : values)
                    v = in.Word();
                kom.WriteRegisters(values, in.Word());
                break;
            }
            case 8:
                // Toggles the link between closed and open. The timer is stopped again, since
                // opening may restart it.
                if (kom.IsActive())
                    kom.Close();
                else
                    kom.Open(LinkName);
                kom.Timer()->stop();
                break;
            case 10:
                kom.SetTimerEnabled(in.Byte() % 2 == 0);
                kom.Timer()->stop();
                break;
            case 9: {
                const uint8_t which = in.Byte() % 6;
                // Sign-extended, so channel arguments range over -128..127 and negatives reach the
                // commands.
                const int a = static_cast<int8_t>(in.Byte());
                const int b = static_cast<int8_t>(in.Byte());
                if (which == 0)
                    kom.FindNew(a);
                else if (which == 1)
                    kom.SaveNewDevice(a);
                else if (which == 2)
                    kom.DeleteChannel(a);
                else if (which == 3)
                    kom.DeleteChannelNow(a);
                else if (which == 4)
                    kom.SaveFoundDevice(a, b);
                else
                    kom.WriteChannelRom({in.Word(), in.Word(), in.Word(), in.Word()}, a);
                break;
            }
            }
            // Invariants are checked after every operation. ReadAll then drains what the master
            // sent, so it cannot pile up on the slave side.
            CheckState(kom);
            link->Slave().ReadAll();
        }
        // Events still pending at the end of the input are delivered and checked once more.
        QCoreApplication::processEvents();
        CheckState(kom);
    }
    TVirtualLink::Unregister(LinkName);
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static, because QCoreApplication requires argc and argv to stay valid for its whole life.
    // The one application serves every input.
    static int argc = 1;
    static char name[] = "fuzz_master_receive";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static TSilentDialogs dialogs;
    (void)app;
    SetDialogs(&dialogs);
    // Discards Qt's log messages so the fuzzer's output is not flooded.
    qInstallMessageHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TReader in(data, size);
    RunOne(in);
    return 0;
}
