#include "recorder/CSVFileRecorder.h"

#include "platform/RegionalText.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <stdexcept>

QChar CSVSeparator()
{
    return DecimalSeparator() == QLatin1String(".") ? QLatin1Char(',') : QLatin1Char(';');
}

QString CSVField(const QString& field, QChar separator)
{
    bool quote = false;
    for (const QChar c : field) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('"') || c == separator) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CSVLine(const QStringList& fields, QChar separator)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString& field : fields)
        out << CSVField(field, separator);
    return out.join(separator);
}

TCSVFileRecorder::TCSVFileRecorder(const QString& fileName, const QString& fallbackFolder)
{
    SetFileName(fileName);
    FFile.setFileName(FFileName);
    // A device or a FIFO is never opened: the open could block, or truncate the device.
    const QString refusal = SaveRefusal(FFileName);
    if (!refusal.isEmpty() || !FFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FFailureReason = refusal.isEmpty() ? FFile.errorString() : refusal;
        const QString folder = fallbackFolder.isEmpty() ? QCoreApplication::applicationDirPath() : fallbackFolder;
        SetFileName(QDir(folder).filePath(QString::fromLatin1(FallbackName)));
        FFile.setFileName(FFileName);
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                         .arg(QDir::toNativeSeparators(FFileName), FFile.errorString())
                                         .toStdString());
        FUsedFallback = true;
    }
    FSeparator = CSVSeparator();
}

TCSVFileRecorder::~TCSVFileRecorder() = default;

void TCSVFileRecorder::WriteLine(const QStringList& fields)
{
    const QByteArray bytes = EncodeSystemText(CSVLine(fields, FSeparator) + QStringLiteral("\r\n"));
    if (FFile.write(bytes) != bytes.size() || !FFile.flush())
        throw std::runtime_error(QStringLiteral("Cannot write to file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(FFileName), FFile.errorString())
                                     .toStdString());
}

void TCSVFileRecorder::WriteLinePadded(const QStringList& fields, int count)
{
    QStringList padded = fields.mid(0, count);
    while (padded.size() < count)
        padded << QString();
    WriteLine(padded);
}
