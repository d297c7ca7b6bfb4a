#pragma once
// One running instance per version: a lock file and a local socket, both named with
// the instance name in the user's runtime folder. A second start of the same version
// asks the first to come forward and ends; another version neither blocks nor is
// brought forward, because the version is part of the name.

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QWidget;

class TOneProgramInstance
{
public:
    explicit TOneProgramInstance(const QString& instanceName);
    ~TOneProgramInstance();

    // True when this process is now the instance; works before the application object exists.
    bool TryAcquire();
    // Tells the running instance to come forward; false when it could not be reached in time.
    bool NotifyRunning(int timeoutMs) const;
    // Starts answering later starts (needs the application object); onRaise runs for each.
    bool Listen(std::function<void()> onRaise);
    void StopListening();

    QString LockPath() const;
    QString SocketPath() const;

private:
    QString FName;
    QString FFolder;
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLocalServer> FServer;
};

// Program entry: false when another instance of this version runs (it has been asked
// to come forward); the caller then ends with exit code 0.
bool CheckOneInstance();
// Called first thing when the main window is created: later starts restore and raise it.
// Does nothing in a process that did not take the instance (tests, a second window).
void HookMainWindow(QWidget* mainWindow);
void UnhookMainWindow(QWidget* mainWindow);
// Restores a minimised window and brings it to the front.
void BringToFront(QWidget* window);
