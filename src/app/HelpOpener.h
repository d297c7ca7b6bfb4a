#pragma once
// The user manual travels inside the program as a resource. On request it is written
// into a folder of the program's own under the user's application-data folder and
// handed to the desktop, which opens it in the associated viewer. The folder is
// created at start-up and removed, with whatever lies in it, at the end.

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

// A resource that is missing or empty; the application-wide handler shows the text.
class EResourceError : public std::runtime_error
{
public:
    explicit EResourceError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// A manual file that could not be written.
class EHelpFileError : public std::runtime_error
{
public:
    explicit EHelpFileError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

namespace HelpManual {
inline constexpr char FileName[] = "LINKORATool_AppManualEN";
inline constexpr char ResourceName[] = "AppManual_EN";
inline constexpr char ResourceType[] = "text";
// Windows opens the MHTML archive; Linux desktops do not, so there the same manual
// is one HTML file with its pictures inlined.
#ifdef Q_OS_WIN
inline constexpr char DefaultExtension[] = ".mht";
#else
inline constexpr char DefaultExtension[] = ".html";
#endif
} // namespace HelpManual

// The user's application-data folder: %APPDATA% on Windows, the XDG data home elsewhere.
QString GetAppDataPath();

// The bytes of the embedded resource of that name and type (letter case does not matter).
QByteArray LoadResourceText(const QString& name, const QString& type);

class THelpOpener
{
public:
    // Hands a file to the desktop; returns whether the desktop accepted it.
    using TOpener = std::function<bool(const QString& path)>;

    // Creates the program folder and the help folder under appDataPath; failures
    // are left for OpenManual to report.
    explicit THelpOpener(const QString& appDataPath = GetAppDataPath());
    ~THelpOpener();
    THelpOpener(const THelpOpener&) = delete;
    THelpOpener& operator=(const THelpOpener&) = delete;

    QString ProgramFolder() const { return FProgramFolder; }
    QString HelpFolder() const { return FHelpFolder; }

    // The seam through which files reach the desktop; tests put a recorder here.
    void SetOpener(TOpener opener) { FOpener = std::move(opener); }

    // Writes the resource (plus CR LF) as fileName in the help folder, replacing an
    // older copy, and opens it. A name without extension gets defaultExtension.
    bool OpenManual(const QString& fileName, const QString& resourceName, const QString& defaultExtension);
    // Path the manual of that name is written to.
    QString ManualPath(const QString& fileName, const QString& defaultExtension) const;
    bool OpenFile(const QString& path);

    // Deletes a folder and everything in it, depth first. A symbolic link (or
    // junction) is removed as a link: what it points to is never entered.
    // Read-only files stay, and so do the folders holding them; nothing is reported.
    static void DeleteFolder(const QString& path);

private:
    QString FProgramFolder;
    QString FHelpFolder;
    TOpener FOpener;
};

// The one opener of the program's run: set by the program's start-up, used by the menu.
THelpOpener* HelpOpener();
void SetHelpOpener(THelpOpener* opener);
