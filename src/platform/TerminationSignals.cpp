/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call of the stored function on the context's thread. The
 * handler writes one byte into one end of a socket pair, and a notifier on the other end reads it
 * and calls OnTermination.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_UNIX
int SignalPipe[2] = {-1, -1};
std::function<void()> OnTermination;

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[0], &byte, 1);
}
#endif
} // namespace

void CallOnTerminationSignals(QObject* context, std::function<void()> onSignal)
{
#ifdef Q_OS_UNIX
    OnTermination = std::move(onSignal);
    if (SignalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, context);
    // Reading the byte empties the socket, so the notifier does not fire again for the same
    // signal. The lambda reads the global, so a later replacement takes effect.
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(SignalPipe[1], &byte, 1);
        if (OnTermination)
            OnTermination();
    });
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are restarted instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#else
    Q_UNUSED(context);
    Q_UNUSED(onSignal);
#endif
}
