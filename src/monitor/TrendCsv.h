#pragma once
// The trend window's CSV export: one row per sampling time of the chosen channels in a
// time range, in the recorder's manner: "," between fields when the decimal separator is
// a point, ";" otherwise, and a field with a blank, a control character, a double quote
// or the separator quoted with its inner quotes doubled.

#include "monitor/TrendStore.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

struct TTrendColumn
{
    int Channel = 0; // sequence number 1..40
    QString Label; // "Ch 0" or the description
};

// The recorder's choice of separator for a locale's decimal separator; the fields are
// quoted by the recorder's own rule (CSVField).
QChar CsvSeparatorFor(const QLocale& locale);

// Header "time", then "<label> [°C]" per column; then one line per distinct sample time
// in [fromMs, toMs], the local time as "d.M.yyyy H:mm:ss.zzz" and each column's value with
// one decimal (empty where the column has no sample at that time or a gap). Lines end
// with CR LF.
QString TrendCsv(
    const TTrendStore& store, const QVector<TTrendColumn>& columns, qint64 fromMs, qint64 toMs, const QLocale& locale);
