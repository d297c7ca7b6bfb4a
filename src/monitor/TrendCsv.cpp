/*
 * Builds the trend CSV in memory. Each column's samples in the range are found by binary search,
 * and their times are merged into one sorted list without duplicates. One line is then written per
 * time, with one cursor per column stepping forward in turn. Each channel's times never go
 * backwards, so every cursor only moves ahead and the export reads each sample once.
 */
#include "monitor/TrendCsv.h"

#include "recorder/CSVFileRecorder.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <vector>

QChar CsvSeparatorFor(const QLocale& locale)
{
    // A locale whose decimal point is a comma, such as German, gets ';', so a value like "21,5"
    // stays one field.
    return locale.decimalPoint() == QStringLiteral(".") ? QLatin1Char(',') : QLatin1Char(';');
}

namespace {
QString Line(const QStringList& fields, QChar separator)
{
    return CSVLine(fields, separator) + QStringLiteral("\r\n");
}
} // namespace

QString TrendCsv(
    const TTrendStore& store, const QVector<TTrendColumn>& columns, qint64 fromMs, qint64 toMs, const QLocale& locale)
{
    const QChar sep = CsvSeparatorFor(locale);
    QLocale numbers = locale;
    // Without group separators, a value such as 1234.5 cannot put a separator character into its
    // field.
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList header {QStringLiteral("time")};
    for (const TTrendColumn& c : columns)
        header << c.Label + QStringLiteral(" [\u00B0C]");
    QString out = Line(header, sep);

    // Each column's index range, then the rows in the order of their times.
    const int n = columns.size();
    std::vector<int> pos(static_cast<size_t>(n)), end(static_cast<size_t>(n));
    std::vector<qint64> times;
    for (int k = 0; k < n; ++k) {
        const int ch = columns[k].Channel;
        pos[static_cast<size_t>(k)] = store.LowerBound(ch, fromMs);
        // Using toMs + 1 makes the range inclusive, so a sample at exactly toMs is kept.
        end[static_cast<size_t>(k)] = store.LowerBound(ch, toMs + 1);
        for (int i = pos[static_cast<size_t>(k)]; i < end[static_cast<size_t>(k)]; ++i)
            times.push_back(store.Time(ch, i));
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    QStringList fields;
    for (const qint64 t : times) {
        fields.clear();
        fields << QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("d.M.yyyy H:mm:ss.zzz"));
        for (int k = 0; k < n; ++k) {
            const int ch = columns[k].Channel;
            int& i = pos[static_cast<size_t>(k)];
            QString cell;
            // Samples of one channel at one time (a clock set back) share a row; the last counts.
            bool have = false;
            float v = 0;
            while (i < end[static_cast<size_t>(k)] && store.Time(ch, i) == t) {
                v = store.Value(ch, i);
                have = true;
                ++i;
            }
            // A NaN marks a gap; a gap and a column with no sample at this time both give an empty
            // cell.
            if (have && !std::isnan(v))
                cell = numbers.toString(static_cast<double>(v), 'f', 1);
            fields << cell;
        }
        out += Line(fields, sep);
    }
    return out;
}
