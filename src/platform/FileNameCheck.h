#pragma once
// The check every file command runs on the path its file dialog returned.

#include <QString>

// True when the path may be used. A "?" anywhere in it marks a character that the
// system could not represent (a diacritic in a legacy code page): the user is told
// and false comes back, and the caller must touch no file.
bool CheckFileName(const QString& path);
