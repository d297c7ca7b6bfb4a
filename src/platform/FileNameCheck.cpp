/*
 * Refuses any path containing a question mark, telling the user through the current dialog
 * service; every other path passes without a message.
 */
#include "platform/FileNameCheck.h"

#include "platform/Dialogs.h"

bool CheckFileName(const QString& path)
{
    if (!path.contains(QLatin1Char('?')))
        return true;
    Dialogs().Information(QStringLiteral("The file name %1 contains invalid characters.").arg(path) + QLatin1Char('\n')
        + QStringLiteral("Make sure the file name, including folder names, does not contain "
                         "diacritics or any special characters."));
    return false;
}
