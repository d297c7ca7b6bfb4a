#pragma once
// The firmware update window's own Modbus link and upload run, without widgets.
// One request at a time on a timer: a request goes out on one tick and its reply is
// judged on the next. A tick that finds the last request answered performs the run's
// next step (erase a page, program a block); one that finds it unanswered polls the
// version instead and moves the run back, so nothing unconfirmed is ever skipped.
// Tests call Timer1Timer() by hand; the window shows View() after every OnChanged.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
class TAfComPort;
class TFirmwareImage;

enum class TRequestState { None, Waiting, Answered };
// LoadStart: page 62 went out and waits for its reply; LastBlockSent: the same for the
// image's last block. Neither moves on before its reply has been seen.
enum class TRunStep { Idle, Clearing, LoadStart, Programming, LastBlockSent };
enum class TStatusColour { Black, Green, Red };

// What the window shows; everything in it is derived by TProgrammerLink.
struct TProgrammerView
{
    bool Connected = false;
    QString StatusText;
    TStatusColour StatusColour = TStatusColour::Black;
    QString VersionText;
    QString ProgressText;
    bool GaugeVisible = false;
    int GaugeMax = 100;
    int GaugeProgress = 0;
    bool OpenFileEnabled = true;
    bool AbortEnabled = false;
};

// The three requests, byte for byte (slave address first, CRC low byte last but one).
QByteArray BuildVersionPoll(uint8_t slave);
QByteArray BuildClearPage(uint8_t slave, int page);
// 192 image bytes from sourceOffset behind the low 16 bits of targetOffset.
QByteArray BuildProgramBlock(uint8_t slave, const TFirmwareImage& image, int sourceOffset, int targetOffset);

class TProgrammerLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReplyBufferSize = 251;
    static constexpr int ReplyCountLimit = 250;
    static constexpr int BlockBytes = 192;
    static constexpr int FirstPage = 32;
    static constexpr int LastPage = 62;
    static constexpr int PagesToClear = LastPage - FirstPage + 1;
    static constexpr int TimeoutCountLimit = 15;
    static constexpr int TimeoutCountLinkLost = 6;
    static constexpr int RunTickMs = 300;
    static constexpr int PollTickMs = 500;

    // The image is not owned; it outlives the link.
    explicit TProgrammerLink(TFirmwareImage& image, QObject* parent = nullptr);
    ~TProgrammerLink() override;

    TAfComPort* Port() const { return AfComPort1; }
    QTimer* Timer() const { return Timer1; }
    const TProgrammerView& View() const { return FView; }
    // Called after every change of View().
    std::function<void()> OnChanged;
    // Every timer tick runs through it, so that its errors reach the program's handler.
    void SetTickGuard(std::function<void(const std::function<void()>&)> guard) { FTickGuard = std::move(guard); }
    // Shorter ticks for tests and benchmarks; 0 keeps the normal 300 / 500 ms.
    void SetTickOverride(int runMs, int pollMs);
    // The clock of ElapsedText, in ms since the epoch; tests put a fixed one in.
    void SetClock(std::function<qint64()> clock) { FClock = std::move(clock); }

    void SetSlaveAddress(uint8_t address) { FSlaveAddress = address; }
    uint8_t SlaveAddress() const { return FSlaveAddress; }
    // The port's baud rate and the interval of the first tick (4 800 000 / rate ms, at least 500).
    void SetLinkBaudRate(qint32 rate);

    // "Connected" ticked or unticked: opens or closes the port. A failed open unticks
    // it again and throws the port's error on.
    void CheckBox1Click(bool checked);
    // One tick of Timer1.
    void Timer1Timer();
    // "Program Memory...": checks, asks, and starts (or restarts) a run.
    void Button_DelProgMemClick();
    // "Cancel": asks and abandons the run; nothing is sent.
    void Button_AbortClick();
    // Each showing of the window.
    void FormShow();
    // Closing the window. False: the user chose to go on with the run, the window stays.
    // Otherwise wasConnected tells whether the link was open; it is closed now.
    bool FormCloseQuery(bool& wasConnected);

    // Seconds since the run's start, as "42 s".
    QString ElapsedText() const;

    // The state, for the window's tests.
    TRequestState RequestState() const { return FRequestState; }
    TRunStep RunStep() const { return FRunStep; }
    bool RunActive() const { return FRunActive; }
    bool VersionPending() const { return FVersionPending; }
    int TimeoutCount() const { return FTimeoutCount; }
    int ClearPage() const { return FClearPage; }
    int SourceOffset() const { return FSourceOffset; }
    int TargetOffset() const { return FTargetOffset; }
    int GaugeCount() const { return FGaugeCount; }
    int TickInterval() const;

private:
    void Tick();
    void ReadReply();
    bool CRC_rx() const;
    void Rec03();
    void ShowLinkStatus(TRequestState state);
    void ShowClosedStatus();
    void SetTickInterval(int ms);
    void PerformRunStep();
    void BackOff();
    void Send(const QByteArray& request);
    void Send03();
    void send16_maz();
    void send16();
    void StartRun();
    void StartLoading();
    void CompleteRun();
    void ResetRun();
    void Changed();

    TFirmwareImage& FImage;
    TAfComPort* AfComPort1; // child of this
    QTimer* Timer1; // child of this
    TProgrammerView FView;
    std::function<void(const std::function<void()>&)> FTickGuard;
    std::function<qint64()> FClock;
    int FRunTickMs = RunTickMs;
    int FPollTickMs = PollTickMs;

    uint8_t FReply[ReplyBufferSize] {};
    int FReplyCount = 0;
    TRequestState FRequestState = TRequestState::None;
    int FTimeoutCount = 0;
    uint8_t FSlaveAddress = 1;
    TRunStep FRunStep = TRunStep::Idle;
    bool FRunActive = false;
    bool FVersionPending = false;
    int FClearPage = FirstPage;
    int FSourceOffset = 0;
    int FTargetOffset = 0;
    int FGaugeCount = 0;
    qint64 FRunStart = 0;
};
