#include "gateway/VersionFormat.h"

namespace {
// Indexed by whether the minor part is below 10, so that 109 reads V1.09, not V1.9.
const char* const VersionFormats[2] = {"V%1.%2", "V%1.0%2"};
} // namespace

QString FormatVersion(int32_t value)
{
    const int32_t major = value / 100;
    const int32_t minor = value % 100;
    return QString::fromLatin1(VersionFormats[minor < 10 ? 1 : 0]).arg(major).arg(minor);
}
