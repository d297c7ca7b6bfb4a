#pragma once
// File-system faults made on purpose inside a test's own temporary folder, for any user,
// root included: a disk that stops taking data, a FIFO where a file is expected, and a
// deadline for calls that could block on one.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// While it lives, every write past `bytes` into any file of this process fails with
// EFBIG, as writes fail on a full disk (RLIMIT_FSIZE, with SIGXFSZ ignored so the
// process is not killed). Both are put back on destruction.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(qint64 bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    // False when the limit could not be set; the test must then fail, not pass.
    bool IsActive() const { return FActive; }

private:
    bool FActive = false;
    struct TSaved;
    TSaved* FSaved;
};

// A FIFO (named pipe) at path; false when it could not be made.
bool MakeFifo(const QString& path);
// The whole file, or an empty array when it cannot be read.
QByteArray FileBytes(const QString& path);
// Runs fn on a thread of its own and says whether it ended within ms milliseconds. A call
// that blocks in opening or reading the FIFO `release` is set free afterwards, so a
// fault fails the test instead of hanging it; one that stays stuck aborts the test run.
bool FinishesWithin(int ms, const std::function<void()>& fn, const QString& release = QString());

// For calls that must stay on the test's own thread (windows): should the FIFO at path
// still block that thread after ms milliseconds, the watchdog sets it free and Fired()
// tells the test that it hung.
class TFifoWatchdog
{
public:
    TFifoWatchdog(const QString& path, int ms);
    ~TFifoWatchdog();
    TFifoWatchdog(const TFifoWatchdog&) = delete;
    TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;
    bool Fired() const { return FFired; }

private:
    std::mutex FMutex;
    std::condition_variable FStop;
    bool FStopped = false;
    std::atomic<bool> FFired {false};
    std::thread FThread;
};

// A device that says it holds `announced` bytes and ends early, without a read error.
class TShortDevice : public QIODevice
{
public:
    TShortDevice(qint64 delivered, qint64 announced, bool sequential = true)
        : FLeft(delivered)
        , FAnnounced(announced)
        , FSequential(sequential)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return FAnnounced; }
    bool isSequential() const override { return FSequential; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin(max, FLeft);
        std::fill_n(data, n, '\x33');
        FLeft -= n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 FLeft;
    qint64 FAnnounced;
    bool FSequential;
};
