#pragma once
// The program's main window in this process, opened on a port as `linkora-tool --port`
// opens it, for the tests and benchmarks that drive the windows against a gateway.

#include "ui/widgets/MainForm.h"

#include <QString>
#include <memory>

class QCheckBox;

// Shown and not yet connected; empty when the command line was refused.
std::unique_ptr<TMainForm> OpenWindowOnPort(const QString& port, int pollIntervalMs);
// Clicks a check box on its box, as the user does.
void ClickCheckBox(QCheckBox* box);
