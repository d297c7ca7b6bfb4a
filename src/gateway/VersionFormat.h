#pragma once
// The gateway's version words as the user reads them: the main window's labels, the
// gateway settings and the firmware update all show them alike.

#include <QString>
#include <cstdint>

// A version word such as 109 as "V1.09"; the minor part is the value modulo 100.
QString FormatVersion(int32_t value);
