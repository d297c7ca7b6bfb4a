#pragma once
// Small helpers the benchmarks share.

#include <QByteArray>
#include <QFile>
#include <QString>

// Resident memory of this process in kB, or -1 where /proc does not tell.
inline long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
