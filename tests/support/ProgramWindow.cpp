/*
 * Opens the main window through the program's own command-line parsing and window factory, just as
 * the command-line options would.
 */
#include "ProgramWindow.h"

#include "ui/widgets/Startup.h"

#include <QCheckBox>
#include <QtTest>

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

void ClickCheckBox(QCheckBox* box)
{
    // Clicks 8 px in from the left edge, on the box itself.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}
