#pragma once
// Opens a file in the program the desktop associates with its type.

#include <QString>

bool OpenWithDesktop(const QString& path);
