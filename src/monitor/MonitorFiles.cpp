/*
 * Asks for a path to save to and writes it through SaveFileSafely, telling the user when writing
 * fails. AskSaveFileName loops on its dialog until a name passes CheckFileName and any overwrite
 * is confirmed, or until the user cancels.
 */
#include "monitor/MonitorFiles.h"

#include "platform/Dialogs.h"
#include "platform/FileNameCheck.h"
#include "platform/SafeFile.h"

#include <QFileInfo>

QString AskSaveFileName(const QString& caption, const QString& filter, const QString& extension)
{
    for (;;) {
        QString name = Dialogs().SaveFileName(caption, filter, QString());
        if (name.isEmpty())
            return QString();
        // The extension is added before the checks, so the name check and the overwrite question
        // concern the file actually written.
        if (QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + extension;
        if (!CheckFileName(name))
            continue;
        if (QFileInfo::exists(name)
            && !Dialogs().WarningYesNo(QStringLiteral("%1 already exists. Do you want to rewrite it?").arg(name)))
            continue;
        return name;
    }
}

bool SaveFileContents(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    const TSaveResult saved = SaveFileSafely(path, write);
    if (!saved.Ok)
        Dialogs().Error(QStringLiteral("Error writing file %1. %2").arg(path, saved.Cause));
    return saved.Ok;
}

bool SaveFileContents(const QString& path, const QByteArray& contents)
{
    // A short write counts as a failure.
    return SaveFileContents(path, [&](QIODevice& d) { return d.write(contents) == contents.size(); });
}
