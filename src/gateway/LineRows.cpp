/*
 * Builds the plain rows and the line-state texts and colours the line tables use, each from its
 * arguments alone with no shared state; the state caption and the state colour agree that only
 * codes 1 and 2 are faults.
 */
#include "gateway/LineRows.h"

TBackupData BackupRow(int displayNumber, const QString& romCodeText, const QString& description)
{
    TBackupData row;
    // The cast keeps only the low eight bits, while NumberText below is made from the full int.
    row.Number = static_cast<uint8_t>(displayNumber);
    row.NumberText = QString::number(displayNumber);
    row.ROMCode = romCodeText;
    row.Description = description;
    return row;
}

QString LineName(int lineNumber)
{
    return QStringLiteral("LINE ") + QString::number(lineNumber);
}

QString LineStateCaption(const QString& lineName, int code)
{
    const char* state = "OK";
    if (code == 1)
        state = "Line in high";
    else if (code == 2)
        state = "Short circuit";
    return lineName + QStringLiteral(" - ") + QLatin1String(state);
}

TRgb LineStateColour(int code)
{
    return code == 1 || code == 2 ? ClLineFault : ClHotLight;
}

QString AddNewHint()
{
    return QStringLiteral("Add a new device|Opens a window that allows you to find and assign devices.");
}
