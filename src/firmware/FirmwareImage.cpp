#include "firmware/FirmwareImage.h"

#include "platform/Dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

TFirmwareImage::TFirmwareImage()
    : FBuffer(std::make_unique<std::array<uint8_t, BufferSize>>())
{
    FBuffer->fill(0xFF);
}

uint8_t TFirmwareImage::At(int offset) const
{
    if (offset < 0 || offset >= FLength)
        return 0xFF;
    return (*FBuffer)[static_cast<size_t>(offset)];
}

void TFirmwareImage::Clear()
{
    FLength = 0;
    FBuffer->fill(0xFF);
    FFileName.clear();
    FDumpText.clear();
}

TFirmwareImage::TReadResult TFirmwareImage::ReadFrom(QIODevice& device, const QString& path)
{
    Clear();
    FDumpText.reserve(3 * MaxLength);
    static const char Digits[] = "0123456789ABCDEF";
    char chunk[4096];
    for (;;) {
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got < 0) {
            Clear();
            return TReadResult::ReadError;
        }
        if (got == 0)
            break;
        // The file may have grown since its size was checked: never past the limit.
        if (FLength + got > MaxLength) {
            Clear();
            return TReadResult::TooLong;
        }
        for (qint64 i = 0; i < got; ++i) {
            const auto b = static_cast<uint8_t>(chunk[i]);
            (*FBuffer)[static_cast<size_t>(FLength++)] = b;
            FDumpText += QLatin1Char(Digits[b >> 4]);
            FDumpText += QLatin1Char(Digits[b & 0x0F]);
            FDumpText += QLatin1Char(' ');
        }
    }
    // A device that stopped short of its announced size failed part-way.
    if (!device.isSequential() && device.size() != FLength) {
        Clear();
        return TReadResult::ReadError;
    }
    FFileName = path;
    return TReadResult::Loaded;
}

namespace {
QString TooLargeText(const QString& path)
{
    return QStringLiteral("%1 is too large: the gateway takes a firmware image of at most %2 bytes (64 KiB).")
        .arg(path)
        .arg(TFirmwareImage::MaxLength);
}
} // namespace

TFirmwareImage& FirmwareImage()
{
    static TFirmwareImage image;
    return image;
}

bool OpenFirmwareFile(TFirmwareImage& image, const TFirmwareFileOpener& opener)
{
    const QString path
        = Dialogs().OpenFileName(QStringLiteral("Open File"), QStringLiteral("Binary files (*.bin)|*.BIN"), QString());
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        Dialogs().Information(QStringLiteral("File does not exist."));
        return false;
    }
    std::unique_ptr<QIODevice> device;
    if (opener) {
        device = opener(path);
    } else {
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::ReadOnly))
            device = std::move(file);
    }
    if (!device || !device->isOpen()) {
        Dialogs().Warning(QStringLiteral("File access error."));
        return false;
    }
    if (device->size() == 0) {
        Dialogs().Warning(QStringLiteral("%1 is empty.").arg(path));
        return false;
    }
    if (device->size() > TFirmwareImage::MaxLength) {
        Dialogs().Warning(TooLargeText(path));
        return false;
    }
    // Letter case counts: the same file under another spelling is loaded without asking.
    if (path == image.FileName()
        && !Dialogs().ConfirmYesNo(QStringLiteral("%1 is already open. Do you want to reload it?").arg(path)))
        return false;

    switch (image.ReadFrom(*device, path)) {
    case TFirmwareImage::TReadResult::Loaded:
        return true;
    case TFirmwareImage::TReadResult::TooLong:
        Dialogs().Warning(TooLargeText(path));
        return true;
    case TFirmwareImage::TReadResult::ReadError:
        Dialogs().Warning(QStringLiteral("File access error."));
        return true;
    }
    return true;
}

QString FirmwarePathText(const TFirmwareImage& image)
{
    if (image.FileName().isEmpty())
        return {};
    return QStringLiteral("Open file:\n") + image.FileName();
}
