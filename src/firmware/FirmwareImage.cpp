/*
 * Keeps one firmware image in a 200002-byte heap buffer preset to 0xFF, plus the loaded file's
 * path and a hex dump of its bytes. LoadBytes is the only code that fills the buffer, and both
 * ReadFrom and LoadBytes clear the image first. OpenFirmwareFile drives the user's open: it asks
 * for a path, reads it through ReadUserFile or a test's opener, and maps each read status to a
 * message. It then either keeps, clears or replaces the image, and returns true only when the
 * image changed.
 */
#include "firmware/FirmwareImage.h"

#include "platform/Dialogs.h"
#include "platform/SafeFile.h"

#include <QIODevice>
#include <algorithm>

TFirmwareImage::TFirmwareImage()
    : FBuffer(std::make_unique<std::array<uint8_t, BufferSize>>())
{
    FBuffer->fill(0xFF);
}

uint8_t TFirmwareImage::At(int offset) const
{
    // The bound is the loaded length, not the buffer. With a 300-byte image, At(300) returns 0xFF
    // even though the buffer holds 200002 bytes.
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
    // A sequential device cannot announce a size, so -1 is passed as its expected size.
    const TFileRead read = ReadDeviceBytes(device, path, device.isSequential() ? -1 : device.size(), MaxLength);
    switch (read.Status) {
    case TFileRead::Ok:
        return LoadBytes(read.Bytes, path);
    case TFileRead::TooLarge:
        Clear();
        return TReadResult::TooLong;
    default:
        Clear();
        return TReadResult::ReadError;
    }
}

TFirmwareImage::TReadResult TFirmwareImage::LoadBytes(const QByteArray& bytes, const QString& path)
{
    Clear();
    // Clear has already run, so a rejected image leaves nothing loaded rather than the previous
    // file.
    if (bytes.size() > MaxLength)
        return TReadResult::TooLong;
    static const char Digits[] = "0123456789ABCDEF";
    // Three characters per byte: the byte 0x3A becomes "3A ".
    FDumpText.reserve(3 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        (*FBuffer)[static_cast<size_t>(FLength++)] = b;
        FDumpText += QLatin1Char(Digits[b >> 4]);
        FDumpText += QLatin1Char(Digits[b & 0x0F]);
        FDumpText += QLatin1Char(' ');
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
    // Constructed on the first call and kept for the rest of the run.
    static TFirmwareImage image;
    return image;
}

namespace {
// The file through the opener a test put in place: its announced size is what it must deliver.
TFileRead ReadThroughOpener(const TFirmwareFileOpener& opener, const QString& path)
{
    const std::unique_ptr<QIODevice> device = opener(path);
    // A null device and one that failed to open both report OpenFailed, with the quoted path in
    // the message.
    if (!device || !device->isOpen()) {
        TFileRead failed;
        failed.Status = TFileRead::OpenFailed;
        failed.Message = QStringLiteral("Cannot open file %1.").arg(QuotedPath(path));
        return failed;
    }
    return ReadDeviceBytes(*device, path, device->size(), TFirmwareImage::MaxLength);
}
} // namespace

bool OpenFirmwareFile(TFirmwareImage& image, const TFirmwareFileOpener& opener)
{
    const QString path
        = Dialogs().OpenFileName(QStringLiteral("Open File"), QStringLiteral("Binary files (*.bin)|*.BIN"), QString());
    if (path.isEmpty())
        return false;
    const TFileRead read = opener ? ReadThroughOpener(opener, path) : ReadUserFile(path, TFirmwareImage::MaxLength);
    // Built for every status but shown only by the warnings below.
    const QString accessError = QStringLiteral("File access error. ") + read.Message;
    switch (read.Status) {
    case TFileRead::Ok:
        break;
    case TFileRead::NoName:
    case TFileRead::Missing:
        Dialogs().Information(QStringLiteral("File does not exist. There is no file %1.").arg(QuotedPath(path)));
        return false;
    case TFileRead::NotRegular:
        if (read.Kind == TFileKind::Folder)
            Dialogs().Information(QStringLiteral("File does not exist. %1 is a folder.").arg(QuotedPath(path)));
        else
            Dialogs().Warning(accessError);
        return false;
    case TFileRead::OpenFailed:
        Dialogs().Warning(accessError);
        return false;
    case TFileRead::TooLarge:
        Dialogs().Warning(TooLargeText(path));
        // Larger than it said it was: it grew while it was read, and what was loaded is gone.
        if (read.Size >= 0 && read.Size <= TFirmwareImage::MaxLength) {
            image.Clear();
            return true;
        }
        // Otherwise the size was already too large before reading, so the current image is
        // untouched and false is returned.
        return false;
    case TFileRead::ReadFailed:
    case TFileRead::Short:
        // Never keep a mix of two files, nor the earlier one the user meant to replace.
        image.Clear();
        Dialogs().Warning(accessError);
        return true;
    }
    // An empty file is refused before the reload question, and the current image is kept.
    if (read.Bytes.isEmpty()) {
        Dialogs().Warning(QStringLiteral("%1 is empty.").arg(path));
        return false;
    }
    // Letter case counts: the same file under another spelling is loaded without asking.
    if (path == image.FileName()
        && !Dialogs().ConfirmYesNo(QStringLiteral("%1 is already open. Do you want to reload it?").arg(path)))
        return false;
    image.LoadBytes(read.Bytes, path);
    return true;
}

QString FirmwarePathText(const TFirmwareImage& image)
{
    // The view stays empty while no file is loaded, including after a failed load cleared the
    // image.
    if (image.FileName().isEmpty())
        return {};
    return QStringLiteral("Open file:\n") + image.FileName();
}
