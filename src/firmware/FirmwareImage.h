#pragma once
// The firmware image the upload sends: one fixed buffer for the program's whole run,
// preset to 0xFF so that a block running past the end of the image is padded with the
// erased-flash value, the loaded file's name and the dump text of its bytes.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

class TFirmwareImage
{
public:
    // Two bytes more than 200 000, as the buffer has always been sized.
    static constexpr int BufferSize = 200002;
    // The upload addresses the image with a 16-bit target offset: anything past
    // 64 KiB would wrap and overwrite the start of the new firmware.
    static constexpr int MaxLength = 65536;

    TFirmwareImage();
    TFirmwareImage(const TFirmwareImage&) = delete;
    TFirmwareImage& operator=(const TFirmwareImage&) = delete;

    // Number of bytes loaded; 0 while no image is loaded.
    int Length() const { return FLength; }
    // The byte for target offset `offset`; 0xFF past the image (and outside the buffer).
    uint8_t At(int offset) const;
    // Full path of the last file loaded without error; empty while none is loaded.
    const QString& FileName() const { return FFileName; }
    // Two upper-case hex digits and a blank per byte of the file.
    const QString& DumpText() const { return FDumpText; }

    // Forgets the image: length 0, every byte 0xFF, no file name, no dump.
    void Clear();

    enum class TReadResult { Loaded, ReadError, TooLong };
    // Reads the whole device into the buffer as the image of `path`. Anything but
    // Loaded leaves no image loaded, so a half-read file can never be uploaded.
    TReadResult ReadFrom(QIODevice& device, const QString& path);
    // Takes bytes already read as the image of `path`; TooLong leaves no image loaded.
    TReadResult LoadBytes(const QByteArray& bytes, const QString& path);

private:
    std::unique_ptr<std::array<uint8_t, BufferSize>> FBuffer;
    int FLength = 0;
    QString FFileName;
    QString FDumpText;
};

// The one image of the program.
TFirmwareImage& FirmwareImage();

// Opens a file for reading; tests put a device of their own in its place.
using TFirmwareFileOpener = std::function<std::unique_ptr<QIODevice>(const QString& path)>;

// "Open File" of the firmware update window: asks for a file, checks it (existence, a
// regular file, emptiness, size, reload question, in this order) and loads it. Every
// refusal names the file and the cause. Returns true when the image changed (loaded, or
// lost to a read error or a file that ended short), so its views need refreshing.
bool OpenFirmwareFile(TFirmwareImage& image, const TFirmwareFileOpener& opener = {});

// The path view's text after a successful load.
QString FirmwarePathText(const TFirmwareImage& image);
