#pragma once
// The program's main window in this process, opened on a port as `linkora-tool --port`
// opens it, for the tests and benchmarks that drive the windows against a gateway.

#include "ui/widgets/MainForm.h"

#include <QString>
#include <memory>

// Shown and not yet connected; empty when the command line was refused.
std::unique_ptr<TMainForm> OpenWindowOnPort(const QString& port, int pollIntervalMs);
