#pragma once
// File chores of the trend and traffic windows, in the program's manner: the save
// dialog reopens after a refused name or an overwrite answered No, and a file is
// replaced only once its new content is complete.

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// Asks for a file to write; empty when the user cancelled. A name without an
// extension gets extension (without the dot).
QString AskSaveFileName(const QString& caption, const QString& filter, const QString& extension);
// Writes through a temporary file beside the target; on failure the user is told and
// the previous file stays as it was.
bool SaveFileContents(const QString& path, const std::function<bool(QIODevice&)>& write);
bool SaveFileContents(const QString& path, const QByteArray& contents);
