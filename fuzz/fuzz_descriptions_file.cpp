// Feeds arbitrary bytes (any text, any 8-bit code page) to the descriptions file reader.
// A file it takes gives each line table exactly its 20 rows, numbered as the tables
// number them; one it refuses gives nothing.

#include "gateway/DescriptionsFile.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const TDescriptionRows rows = DescriptionsFromBytes(bytes);
    if (!rows.Valid) {
        FUZZ_CHECK(rows.Line1.empty() && rows.Line2.empty());
        return 0;
    }
    FUZZ_CHECK(rows.Line1.size() == 20 && rows.Line2.size() == 20);
    for (int i = 0; i < 20; ++i) {
        FUZZ_CHECK(rows.Line1[static_cast<size_t>(i)].Number == i);
        FUZZ_CHECK(rows.Line2[static_cast<size_t>(i)].Number == 20 + i);
        FUZZ_CHECK(!rows.Line1[static_cast<size_t>(i)].Description.contains(QLatin1Char('\t')));
        FUZZ_CHECK(!rows.Line2[static_cast<size_t>(i)].Description.contains(QLatin1Char('\n')));
    }
    return 0;
}
