#pragma once
// Removing a folder of the program's own with everything in it, and writing a file into
// such a folder, without ever reaching outside it: a link is removed as a link and never
// entered or written through, even when it takes a folder's place while the removal runs,
// and a file system mounted inside the folder is left alone.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Deletes the folder and everything in it, depth first. A symbolic link (or junction)
// is removed as a link. Read-only files stay, and so do the folders holding them.
// Nothing is reported.
void RemoveFolderTree(const QString& path);

#ifndef Q_OS_WIN
// The same, entering only folders on the file system with this device number: the
// seam through which a test stands in for a mount inside the folder.
void RemoveFolderTreeOnDevice(const QString& path, quint64 device);
#endif

// Writes bytes as the file name in folder, replacing an older file of that name only
// once the new one is complete. Refuses a folder that is a symbolic link, and never
// writes through a link. False with the reason.
bool WriteFileInFolder(const QString& folder, const QString& name, const QByteArray& bytes, QString& reason);
