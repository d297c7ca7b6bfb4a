#pragma once
// Termination requests from outside (logout, systemctl, kill, a closed terminal, Ctrl+C)
// turned into an ordinary call on the UI thread, so that a program ends by its own
// way out: settings saved, link closed, files finished.

#include <QObject>
#include <functional>

// Calls onSignal on context's thread when SIGTERM, SIGHUP or SIGINT arrives; the signal
// itself only writes a byte, which is all a signal handler may safely do. Elsewhere than
// on Unix it does nothing. Installs once per process; later calls replace onSignal.
void CallOnTerminationSignals(QObject* context, std::function<void()> onSignal);
