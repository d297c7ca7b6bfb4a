#pragma once
// The communicator the main window talks to: the polling master with the settings of
// the tool's own port and the gateway's command interface.

#include "gateway/ChannelRecord.h"
#include "gateway/GatewayMap.h"
#include "comm/ModbusKomunikator.h"

#include <QVector>
#include <vector>

class IImportView;

// How a configuration import ended. Channel lists hold sequence numbers 1..40.
struct TImportResult
{
    QVector<int> Written; // channels whose ROM code was sent, in file order
    QVector<int> Mismatched; // read back with another ROM code than the file's
    QVector<int> Unread; // their block could not be read back
    bool Stopped = false; // the port closed part-way
};

class TGWYKomunikator : public TModbusKomunikator
{
public:
    explicit TGWYKomunikator(TAfComPort* port, QObject* parent = nullptr);

    // Settings of the tool's own link, by list position.
    void SetBaudIndex(int position);
    void SetParity(uint8_t position);
    void SetStopBits(uint8_t position);
    uint8_t Parity() const { return FParity; }
    uint8_t StopBits() const { return FStopBits; }

    // Gateway commands. L is the line index (0 or 1), n a channel sequence number 1..40,
    // c a channel index 0..39 counted over both lines, i a found-device index 0..127.
    // The queued commands are refused, and the user told why, when the port is closed,
    // another batch is still queued or the link is in its timeout state; a refused
    // command sends nothing, not even the read of the block that would show its result.
    TWriteRefusal FindNew(int L);
    TWriteRefusal FindNewAll(int L);
    TWriteRefusal FindAll(int L);
    TWriteRefusal SaveNewDevice(int n);
    TWriteRefusal DeleteChannel(int n);
    TWriteRefusal SaveFoundDevice(int i, int c);
    // Sent at once, for the configuration import, which reports nothing per channel.
    void DeleteChannelNow(int n);
    void WriteChannelRom(const TRomWords& words, int n);
    // A ROM code the user typed for channel n: written at once like WriteChannelRom, but
    // refused and reported also in the timeout state, where it would most likely be lost.
    TWriteRefusal EnterChannelRom(const TRomWords& words, int n);

    // Writes the ROM codes of records[0..lastIndex] into the gateway channel by channel,
    // one poll interval between steps, with polling stopped and the progress shown on
    // view; then reads the channels back and tells the user how it went.
    TImportResult WriteChannelsFromFile(
        const std::vector<TChannelRecord>& records, int lastIndex, const QString& fileName, IImportView& view);
    // Discards whatever is waiting in the port's input.
    void PurgeInput();

protected:
    uint8_t FParity = 0;
    uint8_t FStopBits = 0;
    // The block consumer while the import reads the channels back in its stead.
    std::function<void()> FConsumerDuringImport;
    bool FReconnected = false;

private:
    TWriteRefusal LineCommand(int L, uint16_t word);
    // Queues one command word and asks for the block that shows its result, or reports the refusal.
    TWriteRefusal QueueCommand(uint16_t word, uint16_t address, uint8_t nextBlock);
    static bool ValidChannel(int n) { return n >= 1 && n <= ChannelCount; }
    static int CountValid(const std::vector<TChannelRecord>& records, int last);
    static QString ChannelList(const QVector<int>& numbers);
    void RunImport(const std::vector<TChannelRecord>& records, int last, const QString& fileName, IImportView& view,
        TImportResult& result);
    void VerifyChannels(const std::vector<TChannelRecord>& records, int last, TImportResult& result);
    // The port is open and no write since the opening was lost.
    bool LineUsable() const;
};
