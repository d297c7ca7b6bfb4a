#pragma once
// The communicator the main window talks to: the polling master with the settings of
// the tool's own port and the gateway's command interface.

#include "ChannelRecord.h"
#include "GatewayMap.h"
#include "ModbusKomunikator.h"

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
    // c a channel index 0..39 counted over both lines.
    void FindNew(int L);
    void FindNewAll(int L);
    void FindAll(int L);
    void SaveNewDevice(int n);
    void DeleteChannel(int n);
    void DeleteChannelNow(int n);
    void SaveFoundDevice(int i, int c);
    void WriteChannelRom(const TRomWords& words, int n);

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
    void LineCommand(int L, uint16_t word);
    static bool ValidChannel(int n) { return n >= 1 && n <= ChannelCount; }
    static int CountValid(const std::vector<TChannelRecord>& records, int last);
    static QString ChannelList(const QVector<int>& numbers);
    void RunImport(const std::vector<TChannelRecord>& records, int last, const QString& fileName, IImportView& view,
        TImportResult& result);
    void VerifyChannels(const std::vector<TChannelRecord>& records, int last, TImportResult& result);
};
