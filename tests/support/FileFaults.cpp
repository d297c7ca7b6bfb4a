/*
 * Lets tests cause file-system faults and bound calls that may block. A scoped limit swaps the
 * process's file-size limit and its SIGXFSZ action, then puts both back. Two deadline helpers free
 * a thread stuck on a FIFO by opening that FIFO from another thread: one runs the call on a worker
 * thread, and the other watches the test's own thread.
 */
#include "FileFaults.h"

#include <QFile>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Holds the limit and the signal action that were in force before the constructor changed them.
// The header only declares this type, so no POSIX types appear there.
struct TFileSizeLimit::TSaved
{
#ifdef Q_OS_UNIX
    struct rlimit Limit
    {
    };
    struct sigaction Action
    {
    };
#endif
};

TFileSizeLimit::TFileSizeLimit(qint64 bytes)
    : FSaved(new TSaved)
{
#ifdef Q_OS_UNIX
    if (::getrlimit(RLIMIT_FSIZE, &FSaved->Limit) != 0)
        return;
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGXFSZ is ignored before the limit is lowered. Otherwise the first write past the limit
    // would kill the process instead of failing with EFBIG.
    if (::sigaction(SIGXFSZ, &ignore, &FSaved->Action) != 0)
        return;
    struct rlimit limited = FSaved->Limit;
    // Only the soft limit changes and the saved hard limit stays, so the destructor can raise the
    // soft limit back.
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    // If the limit cannot be set, the old signal action is put back at once and FActive stays
    // false.
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        ::sigaction(SIGXFSZ, &FSaved->Action, nullptr);
        return;
    }
    FActive = true;
#else
    Q_UNUSED(bytes);
#endif
}

TFileSizeLimit::~TFileSizeLimit()
{
#ifdef Q_OS_UNIX
    // Restores only after full success. Each earlier exit from the constructor either changed
    // nothing or undid its own change.
    if (FActive) {
        ::setrlimit(RLIMIT_FSIZE, &FSaved->Limit);
        ::sigaction(SIGXFSZ, &FSaved->Action, nullptr);
    }
#endif
    delete FSaved;
}

bool MakeFifo(const QString& path)
{
#ifdef Q_OS_UNIX
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {
void ReleaseFifo(const QString& path)
{
#ifdef Q_OS_UNIX
    // Opened for reading and writing, a FIFO never blocks: both a blocked reader's and a
    // blocked writer's open return, and a read sees the end once it is closed again.
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(path);
#endif
}
} // namespace

TFifoWatchdog::TFifoWatchdog(const QString& path, int ms)
{
    FThread = std::thread([this, path, ms] {
        std::unique_lock<std::mutex> lock(FMutex);
        // The predicate covers a stop that is signalled before the wait starts, and spurious
        // wakeups. Only a real timeout marks FFired and frees the FIFO.
        if (FStop.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStopped; }))
            return;
        FFired = true;
        ReleaseFifo(path);
    });
}

TFifoWatchdog::~TFifoWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Set under the mutex, so the waiting thread cannot miss it between checking the predicate
        // and going to sleep.
        FStopped = true;
    }
    FStop.notify_all();
    // The thread captures this, so it must end before the members it uses are destroyed.
    FThread.join();
}

bool FinishesWithin(int ms, const std::function<void()>& fn, const QString& release)
{
    // Shared with the worker by copy, so the flag outlives whichever side finishes last.
    const auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([fn, done] {
        fn();
        *done = true;
    });
    // Checks every 5 ms until the worker ends or limit ms pass. For example, ms 200 gives about 40
    // checks.
    const auto waitFor = [&](int limit) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        while (!*done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done->load();
    };
    if (waitFor(ms)) {
        worker.join();
        return true;
    }
    // Opening the FIFO frees the worker, which then gets 10 s more. Joining a worker that is still
    // blocked would hang, so the run ends instead.
    ReleaseFifo(release);
    if (!waitFor(10000))
        qFatal("a call blocked past its deadline and could not be set free");
    worker.join();
    return false;
}
