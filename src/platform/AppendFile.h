#pragma once
// A file that stays open for a long time and grows line by line (the recorder's log).
// Each write reaches the system at once, and a failed one says why in the system's own
// words. The file also tells when its path no longer leads to it: writes into a file
// that was deleted, or whose folder was, succeed and are lost.

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QFile>
#endif

// How Create treats a file that is already there.
enum class TAppendMode {
    Replace, // emptied: the program's recorder starts every log anew
    New, // refused: a log that must never overwrite an earlier one
    Continue, // kept, and written at its end
};

class TAppendFile
{
public:
    TAppendFile() = default;
    ~TAppendFile();
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    // Creates the file anew (an existing one as mode says); false with the reason.
    bool Create(const QString& path, QString& reason, TAppendMode mode = TAppendMode::Replace);
    // Writes to the process's standard output, which is neither closed nor looked after.
    void OpenStandardOutput();
    void Close();
    bool IsOpen() const;
    // Writes all the bytes; false with the reason.
    bool Write(const QByteArray& bytes, QString& reason);
    // Empty while the path still leads to the open file; otherwise what became of it.
    QString Gone() const;

private:
    QString FPath;
#ifdef Q_OS_WIN
    QFile FFile;
#else
    int FFd = -1;
#endif
    bool FStandardOutput = false;
};
