// The firmware upload of the Upgrade SW window: the programmer's own link to the
// gateway, a question before anything is erased, and a progress bar on a terminal.

#include "cli/CommandTable.h"

#include "firmware/FirmwareImage.h"
#include "firmware/ProgrammerLink.h"
#include "platform/AfComPort.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

// Each failure before the port is opened returns without touching the gateway; once
// CheckBox1Click(true) has opened the programmer's port, every later failure path calls
// CheckBox1Click(false) to close it again before returning.
int RunFirmware(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args)
{
    cli.Format = ParseFormat(parser, false);
    const TLinkOptions options = ParseLink(parser);
    TCliDialogs& dialogs = cli.Dialogs;
    TCliOutput& output = cli.Output;
    dialogs.AssumeYes = parser.isSet(QStringLiteral("yes"));
    // An empty first argument fails here, before any image is loaded or any port is opened.
    if (args[0].isEmpty())
        return cli.Fail(QStringLiteral("cannot read the firmware file: no file name was given"));
    // The absolute path is kept in the shared dialog state before the image is opened, so it does
    // not depend on a later change of directory.
    dialogs.FileName = QFileInfo(args[0]).absoluteFilePath();
    // Without a terminal nobody can be asked; say so before the port is touched.
    if (!dialogs.AssumeYes && !output.Terminal())
        throw TUsageError {QStringLiteral("the upload overwrites the gateway's firmware: add --yes to go on")};
    TFirmwareImage& image = FirmwareImage();
    // Clearing first means a length of zero below can only come from this file, not from an image
    // loaded before.
    image.Clear();
    OpenFirmwareFile(image);
    // The message is the last error if there is one, else the last note, else "cannot read" with
    // the name as typed.
    if (image.Length() == 0)
        return cli.Fail(dialogs.LastErrorOr(
            dialogs.Notes.isEmpty() ? QStringLiteral("cannot read %1").arg(args[0]) : dialogs.Notes.constLast()));

    // The session is prepared with the same options, but the upload goes through the programmer's
    // own link and port, set up from those options below.
    cli.Session.Prepare(options);
    TProgrammerLink link(image);
    link.Port()->SetPortName(options.Demo ? TGatewaySession::DemoPortName() : options.Port);
    link.Port()->SetParity(static_cast<TAfParity>(options.Parity));
    link.Port()->SetStopBits(options.StopBits == 1 ? TAfStopBits::Two : TAfStopBits::One);
    link.SetLinkBaudRate(options.BaudRate);
    link.SetSlaveAddress(options.Address);
    try {
        // Opens the link's port; a port error ends the command with the port's name and the
        // error's message.
        link.CheckBox1Click(true);
    } catch (const EAfComPortError& e) {
        return cli.Fail(QStringLiteral("cannot open %1: %2").arg(link.Port()->PortName(), e.Message()));
    }
    // Starts the link's periodic polling, which is what fills VersionText.
    link.Timer()->start();

    // Wait for the version poll to answer before anything is erased: a wrong port or
    // address ends here with nothing touched.
    {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        // --timeout wins when positive; otherwise 2000 ms plus eight poll ticks, so a tick of 250
        // ms gives 2000 + 8 × 250 = 4000 ms.
        const int limit = options.TimeoutMs > 0 ? options.TimeoutMs : 2000 + 8 * link.TickInterval();
        QTimer check;
        // The 5 ms check runs inside the local loop, so the link's own timer and port events keep
        // being handled while this code waits.
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!link.View().VersionText.isEmpty() || clock.elapsed() > limit)
                loop.quit();
        });
        check.start();
        loop.exec();
    }
    if (link.View().VersionText.isEmpty()) {
        link.CheckBox1Click(false);
        return cli.Fail(QStringLiteral("no reply from the gateway on %1 at address %2")
                            .arg(link.Port()->PortName())
                            .arg(options.Address));
    }
    // Only "y" or "yes", after trimming and in any case, goes on; an empty line or anything else
    // closes the port and fails with nothing written.
    if (!dialogs.AssumeYes) {
        // On a terminal the question is asked there.
        output.Out << "Program the device memory? [y/N] ";
        output.Out.flush();
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            link.CheckBox1Click(false);
            return cli.Fail(QStringLiteral("cancelled; nothing was written"));
        }
        // Kept in the shared dialog state, so the answer counts as given from here on.
        dialogs.AssumeYes = true;
    }
    // Erases and starts programming; RunActive false right after means the run never began.
    link.Button_DelProgMemClick();
    if (!link.RunActive())
        return cli.Fail(dialogs.LastErrorOr(QStringLiteral("the upload did not start")));

    bool lost = false;
    {
        QEventLoop loop;
        // A progress bar would break the JSON document on standard output.
        const bool bar = cli.Format != TFormat::Json;
        // Every change of the link's view redraws the bar and ends the loop when the run is over,
        // or when the link reports itself disconnected while the run is still active.
        link.OnChanged = [&] {
            const TProgrammerView& v = link.View();
            if (bar)
                output.Progress(v.GaugeProgress, v.GaugeMax, v.ProgressText);
            if (!link.RunActive())
                loop.quit();
            else if (!v.Connected) {
                lost = true;
                loop.quit();
            }
        };
        loop.exec();
        // Cleared before the loop and the flag it captures go out of scope, so a later change
        // cannot call into them.
        link.OnChanged = nullptr;
    }
    output.EndProgress();
    // A copy taken before the timer stops, so the result below is the one the loop ended on.
    const TProgrammerView view = link.View();
    link.Timer()->stop();
    // Success is only a progress text beginning "Memory programming done" on a link that was not
    // lost; otherwise the status text is reported, or the progress text when the status is empty.
    if (lost || !view.ProgressText.startsWith(QLatin1String("Memory programming done"))) {
        link.CheckBox1Click(false);
        return cli.Fail(QStringLiteral("the upload stopped: %1")
                            .arg(view.StatusText.isEmpty() ? view.ProgressText : view.StatusText));
    }
    if (cli.Format == TFormat::Json) {
        // The note is the last one, flattened to one line; with no notes, value() returns an empty
        // string.
        cli.PrintJson(QJsonObject {{QStringLiteral("file"), image.FileName()},
            {QStringLiteral("bytes"), image.Length()}, {QStringLiteral("result"), view.ProgressText},
            {QStringLiteral("note"), OneLine(dialogs.Notes.value(dialogs.Notes.size() - 1))}});
    } else {
        output.Out << view.ProgressText << "\n";
        if (!dialogs.Notes.isEmpty())
            output.Out << dialogs.Notes.constLast() << "\n";
    }
    return CliOk;
}
