#pragma once
// The file dialogs of the file commands with the checks every command makes after
// them: the name check, the overwrite question or the missing-file message, and the
// dialog again after a refusal, until the user chooses a usable name or cancels.

#include <QString>

// The path with "." and the extension added when its file name has no extension.
QString WithDefaultExtension(const QString& path, const QString& extension);

// A name to write to; empty when the user cancelled. A name typed without an
// extension gets the given one; an existing file is rewritten only after the user
// answered Yes to "... already exists. Do you want to rewrite it?".
QString ChooseSaveFileName(const QString& filter, const QString& extension);
// The name of an existing file to read; empty when the user cancelled.
QString ChooseOpenFileName(const QString& filter, const QString& extension);
