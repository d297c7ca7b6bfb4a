#include "ShellOpen.h"

#include <QDesktopServices>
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
    return QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

void SetShellOpener(std::function<bool(const QString&)> opener)
{
    Opener() = std::move(opener);
}
