// The configuration import: the ROM codes of a backup file written into the gateway
// channel by channel, paced by the poll interval with polling stopped, then read back.

#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "gateway/GWYKomunikator.h"
#include "gateway/ImportView.h"
#include "platform/Wait.h"
#include "platform/AfComPort.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>

namespace {
constexpr int ImportGaugeMaximum = 40;

// Waits in short slices until done() or ms have passed; the events keep flowing.
template <typename F> void WaitUntil(int ms, F done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        Wait(static_cast<uint32_t>(std::min<qint64>(10, ms - waited.elapsed() + 1)));
}
} // namespace

void TGWYKomunikator::PurgeInput()
{
    if (IsActive())
        FPort->PurgeRx();
}

TImportResult TGWYKomunikator::WriteChannelsFromFile(
    const std::vector<TChannelRecord>& records, int lastIndex, const QString& fileName, IImportView& view)
{
    TImportResult result;
    const int last = std::min(lastIndex, static_cast<int>(records.size()) - 1);

    view.Begin(QStringLiteral("%1 - Import from file").arg(QString::fromLatin1(AppIdentificators::ApplicationName)),
        ImportGaugeMaximum);
    SetTimerEnabled(false);
    FReconnected = false;
    try {
        RunImport(records, last, fileName, view, result);
    } catch (...) {
        // A failure of the port must not leave polling stopped and the main window disabled.
        FOnBlock = FConsumerDuringImport ? FConsumerDuringImport : FOnBlock;
        FConsumerDuringImport = nullptr;
        FAwaitingReply = false;
        SetTimerEnabled(IsActive());
        view.Finish();
        throw;
    }
    FAwaitingReply = false;
    // Polling resumes unless the link stayed closed: a timer running on a closed port
    // would count timeouts under an unticked "Connected" box.
    SetTimerEnabled(FReconnected);
    ForceNextBlock(0);
    view.Finish();

    if (result.Stopped) {
        Dialogs().Error(QStringLiteral("Communication port is inactive. The import stopped after %1 of %2 channels.")
                            .arg(result.Written.size())
                            .arg(CountValid(records, last)));
    } else if (!result.Mismatched.isEmpty() || !result.Unread.isEmpty()) {
        QStringList lines;
        if (!result.Mismatched.isEmpty())
            lines << QStringLiteral("The gateway did not take the file's ROM code in channel %1.")
                         .arg(ChannelList(result.Mismatched));
        if (!result.Unread.isEmpty())
            lines << QStringLiteral("Channel %1 could not be read back to check it.").arg(ChannelList(result.Unread));
        Dialogs().Error(lines.join(QLatin1Char('\n')));
    } else {
        Dialogs().Information(QStringLiteral("Channels has been overwritten."));
    }
    return result;
}

void TGWYKomunikator::RunImport(const std::vector<TChannelRecord>& records, int last, const QString& fileName,
    IImportView& view, TImportResult& result)
{
    PurgeInput();
    for (int i = 0; i <= last; ++i) {
        const TChannelRecord& record = records[static_cast<size_t>(i)];
        const int n = record.Number;
        // A record of a channel never read (number 0) has nowhere to go: nothing is sent
        // for it and there is nothing to wait for.
        if (ValidChannel(n)) {
            // Once the port is gone every further write would be refused with its own box;
            // stop here and say once how far the import came.
            if (!IsActive()) {
                result.Stopped = true;
                break;
            }
            PurgeInput();
            DeleteChannelNow(n);
            Wait(static_cast<uint32_t>(FPollInterval));
            if (!LineUsable()) {
                result.Stopped = true;
                break;
            }
            WriteChannelRom(record.ROMCode, n);
            // A device that went away right after the delete takes the ROM code and loses
            // it; the system reports the loss only later. Such a channel is not written.
            if (!LineUsable()) {
                result.Stopped = true;
                break;
            }
            result.Written.append(n);
        }
        view.Step(i + 1,
            QStringLiteral("Writing channels from file %1... (Channel %2)").arg(fileName).arg(ChannelDisplayNumber(n)));
        if (ValidChannel(n))
            Wait(static_cast<uint32_t>(FPollInterval));
    }

    FReconnected = view.Reconnect();
    if (!result.Stopped && IsActive())
        VerifyChannels(records, last, result);
}

bool TGWYKomunikator::LineUsable() const
{
    return IsActive() && !FPort->WriteFailed();
}

int TGWYKomunikator::CountValid(const std::vector<TChannelRecord>& records, int last)
{
    int count = 0;
    for (int i = 0; i <= last; ++i)
        if (ValidChannel(records[static_cast<size_t>(i)].Number))
            ++count;
    return count;
}

QString TGWYKomunikator::ChannelList(const QVector<int>& numbers)
{
    QStringList texts;
    for (int n : numbers)
        texts << QString::number(ChannelDisplayNumber(n));
    return texts.join(QStringLiteral(", "));
}

void TGWYKomunikator::VerifyChannels(const std::vector<TChannelRecord>& records, int last, TImportResult& result)
{
    // The four channel blocks are read once each, polling still stopped; the block also
    // reaches the usual consumer, so the boxes show what the gateway now holds.
    std::array<TRegisterBlock, 4> blocks {};
    std::array<bool, 4> have {};
    const auto consumer = FOnBlock;
    FConsumerDuringImport = consumer;
    FOnBlock = [this, &blocks, &have, consumer] {
        const uint16_t at = GetBlockAddress();
        if (at < 400) {
            TRegisterBlock words;
            GetReplyWords(words);
            std::copy(words.begin(), words.end(), blocks[at / 100].begin());
            have[at / 100] = true;
        }
        if (consumer)
            consumer();
    };
    // A reply at the slowest rate takes about 200 ms on the wire; allow for a busy
    // gateway and a loaded machine, and one retry.
    const int patience = std::max(2 * FPollInterval, 1000);
    for (uint8_t b = 0; b < 4; ++b) {
        for (int attempt = 0; attempt < 2 && !have[b] && IsActive(); ++attempt) {
            FRequestedBlock = b;
            SendReadRequest(BlockStart[b]);
            FAwaitingReply = true;
            WaitUntil(patience, [&] { return have[b] || !IsActive(); });
        }
    }
    FAwaitingReply = false;
    FOnBlock = consumer;
    FConsumerDuringImport = nullptr;

    for (int i = 0; i <= last; ++i) {
        const TChannelRecord& r = records[static_cast<size_t>(i)];
        if (!ValidChannel(r.Number))
            continue;
        const int b = ChannelBlockIndex(r.Number);
        const int at = (r.Number - 1) % 10 * Reg::ChannelRecordSize;
        if (!have[static_cast<size_t>(b)]) {
            result.Unread.append(r.Number);
            continue;
        }
        const auto& w = blocks[static_cast<size_t>(b)];
        const TRomWords read {w[at], w[at + 1], w[at + 2], w[at + 3]};
        if (read != r.ROMCode)
            result.Mismatched.append(r.Number);
    }
}
