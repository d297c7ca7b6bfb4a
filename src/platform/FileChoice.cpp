#include "platform/FileChoice.h"

#include "platform/Dialogs.h"
#include "platform/FileNameCheck.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>

QString WithDefaultExtension(const QString& path, const QString& extension)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + extension;
}

QString ChooseSaveFileName(const QString& filter, const QString& extension)
{
    for (;;) {
        const QString chosen = Dialogs().SaveFileName(QStringLiteral("Save As"), filter, QString());
        if (chosen.isEmpty())
            return {};
        const QString path = WithDefaultExtension(chosen, extension);
        if (!CheckFileName(path))
            continue;
        if (QFileInfo::exists(path)
            && !Dialogs().WarningYesNo(
                QStringLiteral("%1 already exists. Do you want to rewrite it?").arg(QDir::toNativeSeparators(path))))
            continue;
        return path;
    }
}

QString ChooseOpenFileName(const QString& filter, const QString& extension)
{
    for (;;) {
        const QString chosen = Dialogs().OpenFileName(QStringLiteral("Open"), filter, QString());
        if (chosen.isEmpty())
            return {};
        // As the system's open dialog does: a name typed without an extension is tried
        // with the default one when it does not exist as typed.
        QString path = chosen;
        if (!QFileInfo::exists(path) && QFileInfo::exists(WithDefaultExtension(path, extension)))
            path = WithDefaultExtension(path, extension);
        if (!CheckFileName(path))
            continue;
        if (!QFileInfo(path).isFile()) {
            QString text = QStringLiteral("The file %1 does not exist.").arg(QDir::toNativeSeparators(path));
            // Something else under that name: say what, or the message would contradict the folder listing.
            if (const TFileKind kind = FileKindOf(path); kind != TFileKind::Missing)
                text += QStringLiteral(" It is %1, not a regular file.").arg(FileKindText(kind));
            Dialogs().Information(text);
            continue;
        }
        return path;
    }
}
