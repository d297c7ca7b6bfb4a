#pragma once
// What the configuration import shows while it writes a file into the gateway. The main
// window supplies it on the progress dialog; tests supply a recorder.

#include <QString>

class IImportView
{
public:
    virtual ~IImportView() = default;
    // Disable the main window, show the progress dialog with caption, gauge maximum,
    // progress 0 and an empty text, centred on the main window, painted at once.
    virtual void Begin(const QString& caption, int maximum) = 0;
    // Progress position and text line, painted at once.
    virtual void Step(int position, const QString& text) = 0;
    // Tick the main window's "Connected" box: opens the link again if it was closed.
    // True when the box is ticked afterwards, so that polling may resume.
    virtual bool Reconnect() = 0;
    // Hide the progress dialog and enable the main window.
    virtual void Finish() = 0;
};
