#include "ProgramWindow.h"

#include "ui/widgets/Startup.h"

std::unique_ptr<TMainForm> OpenWindowOnPort(const QString& port, int pollIntervalMs)
{
    const TStartupOptions options = ParseCommandLine({QStringLiteral("linkora-tool"), QStringLiteral("--port"), port,
        QStringLiteral("--poll-interval"), QString::number(pollIntervalMs)});
    if (!options.Error.isEmpty())
        return nullptr;
    auto form = CreateMainWindow(options, nullptr);
    form->show();
    return form;
}
