#pragma once
// The trend window's CSV export: one row per poll cycle of the chosen channels in a
// time range (a cycle's samples share its time), in the recorder's manner: "," between fields when the decimal
// separator is a point, ";" otherwise, and a field with a blank, a control character, a double quote or the separator
// quoted with its inner quotes doubled.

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
// (one poll cycle) in [fromMs, toMs], the local time as "d.M.yyyy H:mm:ss.zzz" and each
// column's value with one decimal (empty where the column has no valid sample in that
// cycle: its block failed, or the channel was in error). Lines end with CR LF.
QString TrendCsv(
    const TTrendStore& store, const QVector<TTrendColumn>& columns, qint64 fromMs, qint64 toMs, const QLocale& locale);
