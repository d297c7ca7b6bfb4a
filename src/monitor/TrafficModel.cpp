/*
 * Shows a TTrafficLog as a table whose rows are the log's sequence numbers from FFirst up to FEnd.
 * The model stores only these two numbers and a one-entry decode cache; each cell is formatted
 * when asked for, from the log's raw entries. Rows change only in Sync, which removes rows the log
 * dropped at the top, repaints rows it rewrote and inserts new ones, then calls MarkSeen. Between
 * Syncs, rowCount keeps to what the view was told, and Entry stands in for rows the log no longer
 * holds.
 */
#include "monitor/TrafficModel.h"

#include <QDateTime>
#include <QLatin1Char>
#include <algorithm>

QString TrafficTimeText(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString TrafficDirectionText(TTrafficKind kind)
{
    switch (kind) {
    case TTrafficKind::Sent:
        return QStringLiteral("TX");
    case TTrafficKind::Received:
        return QStringLiteral("RX");
    case TTrafficKind::Timeout:
        break;
    }
    return QStringLiteral("--");
}

TTrafficModel::TTrafficModel(TTrafficLog& log, QObject* parent)
    : QAbstractTableModel(parent)
    , FLog(log)
    , FFirst(log.FirstSeq())
    , FEnd(log.EndSeq())
{
    // The entries present at construction are already counted as rows, so earlier rewrites must
    // not make the first Sync repaint them.
    FLog.MarkSeen();
}

int TTrafficModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FEnd - FFirst);
}

int TTrafficModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TTrafficEntry& TTrafficModel::Entry(int row) const
{
    // Between two Syncs the log may have dropped rows a view still paints.
    static const TTrafficEntry gone {0, TTrafficKind::Received, QString(), QByteArray(), QByteArray()};
    const quint64 seq = FFirst + static_cast<quint64>(row);
    if (row < 0 || seq < FLog.FirstSeq() || seq >= FLog.EndSeq())
        return gone;
    return FLog.At(static_cast<int>(seq - FLog.FirstSeq()));
}

TFrameInfo TTrafficModel::Info(int row) const
{
    const quint64 seq = FFirst + static_cast<quint64>(row);
    // One decoded row is kept, because a row's CRC, text and error role each call Info. Decoding
    // is redone for a different row, or when the log has rewritten this row or an earlier one
    // since the last MarkSeen.
    if (seq != FInfoSeq || FLog.ChangedFrom() <= seq) {
        const TTrafficEntry& e = Entry(row);
        FInfo = DecodeTraffic(e.Kind, e.Bytes, e.Request);
        FInfoSeq = seq;
    }
    return FInfo;
}

QStringList TTrafficModel::RowTexts(int row) const
{
    const TTrafficEntry& e = Entry(row);
    const TFrameInfo info = Info(row);
    return {TrafficTimeText(e.TimeMs), e.Source, TrafficDirectionText(e.Kind),
        e.Kind == TTrafficKind::Timeout ? QString() : QString::number(e.Bytes.size()), CrcVerdictText(info.Crc),
        info.Text, HexBytes(e.Bytes)};
}

QString TTrafficModel::RowLine(int row) const
{
    return RowTexts(row).join(QLatin1Char('\t'));
}

QVariant TTrafficModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == ErrorRole)
        return Info(index.row()).Error;
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // Only the bytes and meaning cells have tooltips, since those are the ones that can be cut
        // or too long.
        if (role == Qt::ToolTipRole && index.column() != ColBytes && index.column() != ColText)
            return {};
        const TTrafficEntry& e = Entry(index.row());
        switch (index.column()) {
        case ColTime:
            return TrafficTimeText(e.TimeMs);
        case ColSource:
            return e.Source;
        case ColDirection:
            return TrafficDirectionText(e.Kind);
        case ColLength:
            return e.Kind == TTrafficKind::Timeout ? QString() : QString::number(e.Bytes.size());
        case ColCrc:
            return CrcVerdictText(Info(index.row()).Crc);
        case ColText:
            return Info(index.row()).Text;
        case ColBytes:
            // A long reply is laid out for every repaint of its row; the cell shows its start,
            // the tooltip, a copy and the saved file all of it.
            if (role == Qt::DisplayRole && e.Bytes.size() > ShownBytes)
                return HexBytes(e.Bytes.left(ShownBytes)) + QStringLiteral(" \u2026");
            return HexBytes(e.Bytes);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == ColLength)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[ColumnCount] = {"Time", "Port", "Dir", "Length", "CRC", "Meaning", "Bytes"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void TTrafficModel::Sync()
{
    // The rows may now map to other entries, so the decode cache is dropped.
    FInfoSeq = UINT64_MAX;
    const quint64 first = FLog.FirstSeq();
    const quint64 end = FLog.EndSeq();
    // Every shown row is gone. FFirst and FEnd are moved between begin and end, so rowCount
    // already reads 0 when the removal is announced; the assignment after the block covers the
    // case where no rows were shown.
    if (first >= FEnd) {
        // Nothing shown is kept any more (cleared, or more than the whole log went by).
        if (FEnd > FFirst) {
            beginRemoveRows({}, 0, static_cast<int>(FEnd - FFirst) - 1);
            FFirst = FEnd = first;
            endRemoveRows();
        }
        FFirst = FEnd = first;
    } else if (first > FFirst) {
        // With FFirst 0 and a log that now starts at 30, rows 0 to 29 are removed.
        beginRemoveRows({}, 0, static_cast<int>(first - FFirst) - 1);
        FFirst = first;
        endRemoveRows();
    }
    const quint64 changed = FLog.ChangedFrom();
    if (changed < FEnd) {
        // Rewritten entries before FFirst are no longer shown, so the repaint starts at the later
        // of the two.
        const quint64 from = std::max(changed, FFirst);
        if (from < FEnd)
            emit dataChanged(
                index(static_cast<int>(from - FFirst), 0), index(static_cast<int>(FEnd - FFirst) - 1, ColumnCount - 1));
    }
    if (end > FEnd) {
        // New entries are appended after FEnd; rows keep their sequence numbers.
        beginInsertRows({}, static_cast<int>(FEnd - FFirst), static_cast<int>(end - FFirst) - 1);
        FEnd = end;
        endInsertRows();
    }
    FLog.MarkSeen();
}

bool TTrafficModel::InSync() const
{
    // True when Sync would have nothing to do, so the caller can skip it.
    return FFirst == FLog.FirstSeq() && FEnd == FLog.EndSeq() && FLog.ChangedFrom() == UINT64_MAX;
}
