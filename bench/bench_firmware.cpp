// Time to upload a 64 KiB firmware image at 115200 Bd to the built-in simulated gateway
// with wire-time emulation, with the window's own pace (300 ms per step, 500 ms per poll),
// compared with two floors:
//   the protocol's floor: one 300 ms tick per step, (31 pages + 342 blocks + 1) ticks;
//   the wire-time floor: the bytes of every request and reply at 10 bits per byte.
// Also checks that the gateway stored the image exactly.
//
// usage: bench_firmware [bytes] [baud]      (defaults: 65536, 115200)

#include "platform/AfComPort.h"
#include "sim/DemoGateway.h"
#include "platform/Dialogs.h"
#include "firmware/FirmwareImage.h"
#include "sim/GatewaySimulator.h"
#include "firmware/ProgrammerLink.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>

namespace {
// The benchmark answers "Yes" to "Program the device memory?" and notes the rest.
class TYesDialogs final : public IDialogService
{
public:
    void Information(const QString& text) override { Last = text; }
    bool WarningYesNo(const QString&) override { return true; }
    bool ConfirmOkCancel(const QString&) override { return true; }
    bool ConfirmYesNo(const QString&) override { return true; }
    void Error(const QString& text) override { Last = text; }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString Last;
};
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int length = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 65536;
    const int baud = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 115200;
    if (length < 1 || length > TFirmwareImage::MaxLength || baud < 300) {
        std::fprintf(stderr, "usage: bench_firmware [bytes 1..65536] [baud]\n");
        return 2;
    }
    TYesDialogs dialogs;
    SetDialogs(&dialogs);

    QObject owner;
    auto* simulator = qobject_cast<TGatewaySimulator*>(StartDemoGateway(&owner, QStringLiteral("bench")));
    simulator->SetWireTime(true);

    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator random(20261212);
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(random.bounded(256));
    TFirmwareImage image;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    image.ReadFrom(buffer, QStringLiteral("bench.bin"));

    TProgrammerLink link(image);
    link.Port()->SetPortName(QStringLiteral("bench"));
    link.SetLinkBaudRate(baud);
    link.CheckBox1Click(true);
    link.Timer()->start();

    // Wait for the first answered poll, as a user waits for "Communication OK".
    QElapsedTimer clock;
    clock.start();
    while (link.RequestState() != TRequestState::Answered && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // Unanswered ticks, counted as the status turns to "Timeout" on a tick.
    int unanswered = 0;
    link.OnChanged = [&] {
        if (link.RequestState() == TRequestState::Waiting && link.View().StatusText == QStringLiteral("Timeout")
            && link.RunStep() != TRunStep::Idle)
            ++unanswered;
    };
    clock.restart();
    link.Button_DelProgMemClick();
    while (link.RunActive() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = clock.elapsed() / 1000.0;

    const int blocks = length / 192 + 1;
    const int pages = 31;
    const double protocolFloor = 0.300 * (pages + blocks + 1);
    const double wireBytes = pages * (11.0 + 8.0) + blocks * (203.0 + 8.0);
    const double wireFloor = wireBytes * 10.0 / baud;
    const QByteArray stored = simulator->Model().FirmwareImage();
    const bool exact = stored.left(length) == bytes
        && stored.mid(length) == QByteArray(static_cast<int>(stored.size()) - length, '\xFF');

    std::printf("image              %d bytes, %d blocks of 192, %d pages, %d Bd\n", length, blocks, pages, baud);
    std::printf("upload time        %.2f s (%s)\n", seconds, link.RunActive() ? "NOT FINISHED" : "completed");
    std::printf("protocol floor     %.2f s  (300 ms x (%d + %d + 1))   ratio %.3f\n", protocolFloor, pages, blocks,
        seconds / protocolFloor);
    std::printf("wire-time floor    %.2f s  (%.0f bytes at 10 bits)     ratio %.1f\n", wireFloor, wireBytes,
        seconds / wireFloor);
    std::printf("unanswered ticks   %d\n", unanswered);
    std::printf("stored image       %s\n", exact ? "exact" : "DIFFERS");
    SetDialogs(nullptr);
    return exact && !link.RunActive() ? 0 : 1;
}
