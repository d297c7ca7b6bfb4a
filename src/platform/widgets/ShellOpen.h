#pragma once
// Asks the desktop to "open" a target: a web address, a mailto: link or a file.

#include <QString>
#include <functional>

// False when the desktop could not open it; nothing is shown to the user.
bool ShellOpen(const QString& target);
// Replaces the desktop for tests; nullptr goes back to it.
void SetShellOpener(std::function<bool(const QString&)> opener);
