#include "platform/widgets/ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {
std::function<bool(const QString&)>& Opener()
{
    static std::function<bool(const QString&)> opener;
    return opener;
}
} // namespace

bool ShellOpen(const QString& target)
{
    if (Opener())
        return Opener()(target);
    // A file path is handed over as a file, so a name with '#' or '?' is not read as a web address.
    const QUrl url = QDir::isAbsolutePath(target) ? QUrl::fromLocalFile(target) : QUrl::fromUserInput(target);
    return QDesktopServices::openUrl(url);
}

void SetShellOpener(std::function<bool(const QString&)> opener)
{
    Opener() = std::move(opener);
}
