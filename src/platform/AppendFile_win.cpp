#include "platform/AppendFile.h"

#ifdef Q_OS_WIN

#include <QFileInfo>

// Windows keeps a file that is open from being deleted, and so its folder too; what
// remains to tell is whether the path still names a file at all.

TAppendFile::~TAppendFile()
{
    Close();
}

bool TAppendFile::Create(const QString& path, QString& reason)
{
    Close();
    FFile.setFileName(path);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        reason = FFile.errorString();
        return false;
    }
    FPath = path;
    return true;
}

void TAppendFile::Close()
{
    FFile.close();
}

bool TAppendFile::IsOpen() const
{
    return FFile.isOpen();
}

bool TAppendFile::Write(const QByteArray& bytes, QString& reason)
{
    if (FFile.write(bytes) == bytes.size())
        return true;
    reason = FFile.errorString();
    return false;
}

QString TAppendFile::Gone() const
{
    if (!FFile.isOpen() || QFileInfo::exists(FPath))
        return QString();
    return QStringLiteral("The file is no longer there.");
}

#endif
