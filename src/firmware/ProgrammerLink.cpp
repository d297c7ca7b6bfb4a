/*
 * Drives a firmware upload over Modbus RTU on its own serial port. It builds read (0x03) and
 * write-multiple (0x10) frames and moves an upload run forward from a timer tick. Each tick reads
 * whatever reply arrived and checks its CRC. If the last request was answered and a run is active,
 * the tick performs one run step: clear pages from FirstPage to LastPage, send the image in
 * BlockBytes blocks, then complete. Otherwise it sends a version poll, and BackOff steps the run
 * back so the unanswered request is sent again. The window sees the state only through FView and
 * the OnChanged callback.
 */
#include "firmware/ProgrammerLink.h"

#include "platform/AfComPort.h"
#include "comm/Crc.h"
#include "platform/Dialogs.h"
#include "firmware/FirmwareImage.h"
#include "platform/TrafficTap.h"
#include "gateway/VersionFormat.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace {
constexpr uint16_t VersionRegister = 1000;
constexpr uint16_t VersionRegisterCount = 120;
constexpr uint16_t ProgramBlockRegister = 1375;
constexpr uint16_t ClearPageRegister = 1376;
// Used to wrap the elapsed run time into one day.
constexpr qint64 MsPerDay = 24LL * 60 * 60 * 1000;

// Words go out high byte first: 1000 becomes 0x03 0xE8.
void AppendWord(QByteArray& frame, int value)
{
    frame.append(static_cast<char>((value >> 8) & 0xFF));
    frame.append(static_cast<char>(value & 0xFF));
}

// CRC_tx: the CRC of everything before it, low byte first.
void CRC_tx(QByteArray& frame)
{
    AppendModbusCrc(frame);
}
} // namespace

QByteArray BuildVersionPoll(uint8_t slave)
{
    // Eight bytes: the slave, 0x03, register 0x03E8, count 0x0078 and the CRC.
    QByteArray frame;
    frame.append(static_cast<char>(slave));
    frame.append(char(0x03));
    AppendWord(frame, VersionRegister);
    AppendWord(frame, VersionRegisterCount);
    CRC_tx(frame);
    return frame;
}

QByteArray BuildClearPage(uint8_t slave, int page)
{
    // Writes the page number into the single register ClearPageRegister; with its byte count of 2
    // and the CRC the frame is 11 bytes.
    QByteArray frame;
    frame.append(static_cast<char>(slave));
    frame.append(char(0x10));
    AppendWord(frame, ClearPageRegister);
    AppendWord(frame, 1);
    frame.append(char(2));
    AppendWord(frame, page);
    CRC_tx(frame);
    return frame;
}

QByteArray BuildProgramBlock(uint8_t slave, const TFirmwareImage& image, int sourceOffset, int targetOffset)
{
    // The first register carries the target offset and the rest carry the data. For example, a
    // 64-byte block would need 33 registers and a byte count of 66.
    constexpr int Words = 1 + TProgrammerLink::BlockBytes / 2;
    QByteArray frame;
    frame.reserve(9 + TProgrammerLink::BlockBytes);
    frame.append(static_cast<char>(slave));
    frame.append(char(0x10));
    AppendWord(frame, ProgramBlockRegister);
    AppendWord(frame, Words);
    frame.append(static_cast<char>(2 * Words));
    // Only the low 16 bits of the target offset go out.
    AppendWord(frame, targetOffset & 0xFFFF);
    for (int i = 0; i < TProgrammerLink::BlockBytes; ++i)
        frame.append(static_cast<char>(image.At(sourceOffset + i)));
    CRC_tx(frame);
    return frame;
}

TProgrammerLink::TProgrammerLink(TFirmwareImage& image, QObject* parent)
    : QObject(parent)
    , FImage(image)
    , AfComPort1(new TAfComPort(this, QStringLiteral("AfComPort1")))
    , Timer1(new QTimer(this))
    , FClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The window never sets the line format: the upload always runs 8N1.
    AfComPort1->SetParity(TAfParity::None);
    AfComPort1->SetStopBits(TAfStopBits::One);
    // Setting TimeoutCountLinkLost makes ShowClosedStatus show the red error text once the port is
    // found closed.
    connect(AfComPort1, &TAfComPort::PortLost, this, [this] {
        // The adapter went away: reported as a failed link, as a read error would be.
        FTimeoutCount = TimeoutCountLinkLost;
    });
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(FPollTickMs);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // The optional guard decides how each tick's work is wrapped; without one the tick runs
        // directly.
        if (FTickGuard)
            FTickGuard([this] { Timer1Timer(); });
        else
            Timer1Timer();
    });
}

TProgrammerLink::~TProgrammerLink()
{
    // This object's slots are disconnected from the port first, so no port signal reaches the link
    // while it is being destroyed.
    disconnect(AfComPort1, nullptr, this, nullptr);
    AfComPort1->Close();
}

void TProgrammerLink::SetTickOverride(int runMs, int pollMs)
{
    // A zero or negative value restores the built-in interval.
    FRunTickMs = runMs > 0 ? runMs : RunTickMs;
    FPollTickMs = pollMs > 0 ? pollMs : PollTickMs;
}

int TProgrammerLink::TickInterval() const
{
    return Timer1->interval();
}

void TProgrammerLink::SetTickInterval(int ms)
{
    // QTimer::start restarts the countdown, so the timer is touched only when the interval really
    // changes or it is idle. Calling this every tick with the same value therefore never delays
    // the next tick.
    if (Timer1->interval() != ms || !Timer1->isActive()) {
        const bool active = Timer1->isActive();
        Timer1->setInterval(ms);
        if (active)
            Timer1->start();
    }
}

void TProgrammerLink::SetLinkBaudRate(qint32 rate)
{
    AfComPort1->SetBaudRate(rate);
    // A rate of 0 leaves the interval alone. Otherwise the interval is 4800000 divided by the
    // rate, but never below PollTickMs; at 9600 Bd that is 500 ms.
    if (rate != 0)
        SetTickInterval(std::max(4800000 / rate, static_cast<qint32>(PollTickMs)));
}

void TProgrammerLink::CheckBox1Click(bool checked)
{
    if (!checked) {
        FView.Connected = false;
        AfComPort1->Close();
        Changed();
        return;
    }
    FView.Connected = true;
    try {
        AfComPort1->Open();
    } catch (...) {
        // A failed open leaves the view showing the link as down before the exception continues to
        // the caller.
        FView.Connected = false;
        Changed();
        throw;
    }
    // Anything the line still held belongs to no request of this link.
    AfComPort1->PurgeRx();
    // The reply buffer, timeout count and request state start fresh for the new connection.
    FReplyCount = 0;
    FTimeoutCount = 0;
    FRequestState = TRequestState::None;
    // A run frozen by unticking does not resume: what the gateway holds is unknown now.
    FRunStep = TRunStep::Idle;
    FView.StatusText.clear();
    FView.StatusColour = TStatusColour::Black;
    FView.VersionText.clear();
    Changed();
}

void TProgrammerLink::Timer1Timer()
{
    Tick();
    Changed();
}

void TProgrammerLink::Tick()
{
    // The port may have been closed by a read error, a lost adapter or the completed run.
    if (!AfComPort1->Active()) {
        FView.Connected = false;
        ShowClosedStatus();
        return;
    }
    FView.Connected = true;

    ReadReply();
    // Any reply with a valid CRC marks the request answered, whatever request it belongs to.
    if (FReplyCount >= 2 && CRC_rx()) {
        FRequestState = TRequestState::Answered;
        if (FVersionPending)
            Rec03();
    }
    // A reply must arrive whole between two ticks; a part of one is dropped with it.
    FReplyCount = 0;

    // With state None, where the last send found the port closed, the status text is left as it
    // was.
    if (FRequestState == TRequestState::Answered) {
        ShowLinkStatus(TRequestState::Answered);
    } else if (FRequestState == TRequestState::Waiting) {
        ShowLinkStatus(TRequestState::Waiting);
        TrafficTap::Report(TTrafficKind::Timeout, AfComPort1->PortName(), nullptr, 0);
        // Timeouts are counted only up to TimeoutCountLimit.
        if (FTimeoutCount < TimeoutCountLimit)
            ++FTimeoutCount;
    }

    // A run step follows only an answered request. An unanswered one is resent through the poll
    // that follows and through BackOff.
    if (FRunStep != TRunStep::Idle && FRequestState == TRequestState::Answered) {
        SetTickInterval(FRunTickMs);
        PerformRunStep();
        return;
    }
    SetTickInterval(FPollTickMs);
    // While idle, every tick sends a fresh version poll.
    Send03();
    BackOff();
}

void TProgrammerLink::ReadReply()
{
    try {
        const TrafficTap::TReadBatch oneReading; // the traffic monitor lists what was read as one piece
        while (AfComPort1->InCount() > 0) {
            uint8_t b = 0;
            AfComPort1->ReadData(&b, 1);
            // Replies longer than ReplyCountLimit keep overwriting the last slot, so FReply never
            // overflows.
            if (FReplyCount < ReplyCountLimit)
                FReply[FReplyCount++] = b;
            else
                FReply[ReplyCountLimit - 1] = b;
        }
    } catch (const EAfComPortError&) {
        AfComPort1->Close();
        FTimeoutCount = TimeoutCountLinkLost;
    }
}

bool TProgrammerLink::CRC_rx() const
{
    return FReplyCount >= 0 && ModbusCrcHolds(FReply, static_cast<size_t>(FReplyCount));
}

void TProgrammerLink::Rec03()
{
    // Only a read reply carries the version; a late write reply or an exception that
    // happens to arrive while a poll is pending leaves the label for the next poll.
    if (FReplyCount < 7 || FReply[1] != 0x03)
        return;
    // The version word is bytes 3 and 4, high byte first: 0x01 0x02 gives 258.
    FView.VersionText = QStringLiteral("Gateway FW version: %1").arg(FormatVersion(FReply[3] * 256 + FReply[4]));
    FVersionPending = false;
}

void TProgrammerLink::ShowLinkStatus(TRequestState state)
{
    if (state == TRequestState::Answered) {
        FView.StatusText = QStringLiteral("Communication OK");
        FView.StatusColour = TStatusColour::Green;
    } else if (state == TRequestState::Waiting) {
        FView.StatusText = QStringLiteral("Timeout");
        FView.StatusColour = TStatusColour::Red;
    }
}

void TProgrammerLink::ShowClosedStatus()
{
    // Below TimeoutCountLinkLost the closing counts as ordinary; at it, the error text is shown in
    // red.
    if (FTimeoutCount < TimeoutCountLinkLost) {
        FView.StatusText = QStringLiteral("Disconnected");
        FView.StatusColour = TStatusColour::Black;
    } else {
        FView.StatusText = QStringLiteral("Communication error - disconnected");
        FView.StatusColour = TStatusColour::Red;
    }
}

void TProgrammerLink::PerformRunStep()
{
    switch (FRunStep) {
    case TRunStep::Idle:
        return;
    case TRunStep::Clearing:
        send16_maz();
        // The page just sent is the one before this increment. The gauge stops counting at
        // PagesToClear even if BackOff makes pages go out again.
        ++FClearPage;
        FView.GaugeProgress = FGaugeCount;
        if (FGaugeCount < PagesToClear)
            ++FGaugeCount;
        // Once LastPage has been sent, LoadStart waits for its reply before any block goes out.
        if (FClearPage > LastPage) {
            FRunStep = TRunStep::LoadStart;
            FView.GaugeProgress = PagesToClear + 1;
            FView.ProgressText = QStringLiteral("Memory erased. (%1)").arg(ElapsedText());
        }
        return;
    case TRunStep::LoadStart:
        // Page 62's reply is in: the erase is complete.
        StartLoading();
        return;
    case TRunStep::Programming:
        send16();
        FView.GaugeProgress = FGaugeCount;
        if (FGaugeCount < 1000)
            ++FGaugeCount;
        // The run ends once the target offset has passed the image. For example, with 64-byte
        // blocks and a 100-byte image, the offset goes to 64 and then 128, which is past 100.
        if (FTargetOffset > FImage.Length())
            FRunStep = TRunStep::LastBlockSent;
        return;
    case TRunStep::LastBlockSent:
        // Its reply is in: only now is the whole image in the gateway.
        CompleteRun();
        return;
    }
}

void TProgrammerLink::BackOff()
{
    // The request this tick found unanswered may never have reached the gateway:
    // step back to it, so that it goes out again once the gateway answers.
    switch (FRunStep) {
    case TRunStep::Idle:
        return;
    case TRunStep::Clearing:
        // The run never steps back below FirstPage.
        FClearPage = std::max(FClearPage - 1, static_cast<int>(FirstPage));
        return;
    case TRunStep::LoadStart:
        // An unanswered last page sends the run back to clearing that page again.
        FRunStep = TRunStep::Clearing;
        FClearPage = LastPage;
        FView.ProgressText = QStringLiteral("Clearing memory...");
        return;
    case TRunStep::Programming:
    case TRunStep::LastBlockSent:
        FRunStep = TRunStep::Programming;
        // Both offsets step back one block, never below 0, so the block whose reply never came is
        // sent again.
        FSourceOffset = std::max(FSourceOffset - BlockBytes, 0);
        FTargetOffset = std::max(FTargetOffset - BlockBytes, 0);
        return;
    }
}

void TProgrammerLink::Send(const QByteArray& request)
{
    // On a closed port the state stays None, so the next tick counts no timeout for a request that
    // never went out.
    FRequestState = TRequestState::None;
    if (!AfComPort1->Active())
        return;
    AfComPort1->WriteData(request.constData(), static_cast<int>(request.size()));
    FRequestState = TRequestState::Waiting;
}

void TProgrammerLink::Send03()
{
    Send(BuildVersionPoll(FSlaveAddress));
    // The version is expected only from a poll that was really written.
    if (FRequestState == TRequestState::Waiting)
        FVersionPending = true;
}

void TProgrammerLink::send16_maz()
{
    Send(BuildClearPage(FSlaveAddress, FClearPage));
}

void TProgrammerLink::send16()
{
    Send(BuildProgramBlock(FSlaveAddress, FImage, FSourceOffset, FTargetOffset));
    FSourceOffset += BlockBytes;
    FTargetOffset += BlockBytes;
}

void TProgrammerLink::Button_DelProgMemClick()
{
    if (!FView.Connected) {
        Dialogs().Information(QStringLiteral("Communication port is inactive."));
        return;
    }
    if (FImage.Length() < 1) {
        Dialogs().Error(QStringLiteral("No file selected."));
        return;
    }
    if (!Dialogs().ConfirmYesNo(QStringLiteral("Program the device memory?")))
        return;
    FView.AbortEnabled = true;
    StartRun();
    Changed();
}

void TProgrammerLink::StartRun()
{
    FRunStep = TRunStep::Clearing;
    FClearPage = FirstPage;
    FView.GaugeProgress = 0;
    // One gauge step per block, plus the cleared pages, plus two steps for the stage changes.
    FView.GaugeMax = FImage.Length() / BlockBytes + PagesToClear + 2;
    FView.GaugeVisible = true;
    FGaugeCount = 0;
    FRunStart = FClock();
    FView.ProgressText = QStringLiteral("Clearing memory...");
    FView.OpenFileEnabled = false;
    FRunActive = true;
    // No request is sent here; the run's first step waits for a tick that finds the previous
    // request answered.
    SetTickInterval(FRunTickMs);
}

void TProgrammerLink::StartLoading()
{
    FView.ProgressText = QStringLiteral("Loading program \"%1\"...").arg(QFileInfo(FImage.FileName()).fileName());
    FSourceOffset = 0;
    FTargetOffset = 0;
    FRunStep = TRunStep::Programming;
}

void TProgrammerLink::CompleteRun()
{
    FView.GaugeProgress = FView.GaugeMax;
    FView.AbortEnabled = false;
    FView.ProgressText = QStringLiteral("Memory programming done. (%1)").arg(ElapsedText());
    // The timer is stopped while the message is shown and the link closes, and it is restarted
    // only if it was running before.
    const bool ticking = Timer1->isActive();
    Timer1->stop();
    FRunActive = false;
    Changed();
    Dialogs().Information(
        QStringLiteral("Memory programming done. Restart the device to complete the firmware update.\n"
                       "(The PGM switch must be in the ON position during restart.)"));
    // The link closes because the work is done: the timeouts the run rode out must not
    // make the closed link read "Communication error" under a successful update.
    FTimeoutCount = 0;
    CheckBox1Click(false);
    // CheckBox1Click(false) only closes the port, so the run is ended here.
    FRunStep = TRunStep::Idle;
    if (ticking)
        Timer1->start();
    FView.OpenFileEnabled = true;
}

void TProgrammerLink::ResetRun()
{
    FRunStep = TRunStep::Idle;
    FView.GaugeProgress = 0;
    FView.GaugeVisible = false;
    FView.ProgressText.clear();
    FView.OpenFileEnabled = true;
    FView.AbortEnabled = false;
    FRunActive = false;
}

void TProgrammerLink::Button_AbortClick()
{
    // With no run active, the button does nothing and asks nothing.
    if (!FRunActive)
        return;
    if (!Dialogs().ConfirmYesNo(QStringLiteral("Cancel programming?")))
        return;
    // The port stays open, so the next tick goes back to version polling.
    ResetRun();
    Changed();
}

void TProgrammerLink::FormShow()
{
    FView.VersionText.clear();
    FView.StatusText.clear();
    FView.StatusColour = TStatusColour::Black;
    Changed();
}

bool TProgrammerLink::FormCloseQuery(bool& wasConnected)
{
    // False keeps the window open, and happens only when the user declines to cancel a run.
    // wasConnected tells the caller whether the link was open before closing.
    wasConnected = false;
    if (FRunActive && !Dialogs().ConfirmYesNo(QStringLiteral("Cancel programming?")))
        return false;
    ResetRun();
    wasConnected = FView.Connected;
    if (wasConnected)
        CheckBox1Click(false);
    Changed();
    return true;
}

QString TProgrammerLink::ElapsedText() const
{
    // The time is wrapped into one day, and a negative difference is moved into range: -5000 ms
    // becomes 86395000 ms.
    qint64 ms = (FClock() - FRunStart) % MsPerDay;
    if (ms < 0)
        ms += MsPerDay;
    // "%.f" prints no decimals, so 12345 ms shows as "12 s".
    return QString::asprintf("%.f s", static_cast<double>(ms) / 1000.0);
}

void TProgrammerLink::Changed()
{
    // Without a callback, changes to the view go unreported.
    if (OnChanged)
        OnChanged();
}
