#pragma once
// From the command line to a running main window.

#include <QString>
#include <QStringList>
#include <memory>

class QObject;
class TMainForm;

struct TStartupOptions
{
    // A serial port by name or path, listed even when the system does not list it.
    QString Port;
    // Run on the built-in simulated gateway and connect at once.
    bool Demo = false;
    // Poll interval in ms instead of the one the baud rate gives; 0 for the normal one.
    int PollIntervalMs = 0;
    // Print "shown <ms>" once the window is on screen and quit (start-up measurement).
    bool ReportShown = false;
    // Set when the command line could not be used; the text says why.
    QString Error;
    bool Help = false;
    bool Version = false;
};

TStartupOptions ParseCommandLine(const QStringList& arguments);
QString CommandLineHelp();
// "LINKORA Tool V1.09.3" and a line break, for --version.
QString VersionText();

// Creates the main window and applies the options: restores the saved settings
// (not in demo mode, which leaves the user's settings alone), selects the port and
// connects for the demo. demoParent owns the simulated gateway.
std::unique_ptr<TMainForm> CreateMainWindow(const TStartupOptions& options, QObject* demoParent);

// The program: start-up order, message loop, exit code.
int LinkoraMain(int argc, char** argv);
