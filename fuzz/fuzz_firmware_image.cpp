// Feeds arbitrary bytes to the firmware image loader. An image it takes holds exactly
// those bytes, padded with 0xFF, and its dump shows each of them; one it refuses (past
// 64 KiB) leaves no image at all, so nothing half-loaded can be uploaded.

#include "firmware/FirmwareImage.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFirmwareImage image;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto result = image.LoadBytes(bytes, QStringLiteral("fuzz.bin"));
    if (result != TFirmwareImage::TReadResult::Loaded) {
        FUZZ_CHECK(image.Length() == 0 && image.FileName().isEmpty() && image.DumpText().isEmpty());
        return 0;
    }
    FUZZ_CHECK(image.Length() == bytes.size());
    FUZZ_CHECK(image.DumpText().size() == 3 * bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        FUZZ_CHECK(image.At(i) == static_cast<uint8_t>(bytes[i]));
    FUZZ_CHECK(image.At(bytes.size()) == 0xFF);
    return 0;
}
