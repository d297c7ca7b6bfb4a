#include "platform/AppendFile.h"

#ifdef Q_OS_WIN

#include <QFileInfo>
#include <cstdio>

// Windows keeps a file that is open from being deleted, and so its folder too; what
// remains to tell is whether the path still names a file at all.

TAppendFile::~TAppendFile()
{
    Close();
}

bool TAppendFile::Create(const QString& path, QString& reason, TAppendMode mode)
{
    Close();
    FFile.setFileName(path);
    const QIODevice::OpenMode how = mode == TAppendMode::Replace ? QIODevice::Truncate
        : mode == TAppendMode::New                               ? QIODevice::NewOnly
                                                                 : QIODevice::Append;
    if (!FFile.open(QIODevice::WriteOnly | how | QIODevice::Unbuffered)) {
        reason = FFile.errorString();
        return false;
    }
    FPath = path;
    return true;
}

void TAppendFile::OpenStandardOutput()
{
    Close();
    FFile.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    FStandardOutput = true;
    FPath.clear();
}

void TAppendFile::Close()
{
    FFile.close();
    FStandardOutput = false;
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
    if (!FFile.isOpen() || FStandardOutput || QFileInfo::exists(FPath))
        return QString();
    return QStringLiteral("The file is no longer there.");
}

#endif
