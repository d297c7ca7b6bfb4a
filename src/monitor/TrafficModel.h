#pragma once
// The traffic log as table rows for the monitor window. Rows are decoded only when a
// view asks for them, and the model follows the log only when told (Sync), so a
// hidden window costs nothing.

#include "monitor/FrameDecode.h"
#include "monitor/TrafficLog.h"

#include <QAbstractTableModel>
#include <QStringList>

class TTrafficModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum TColumn { ColTime, ColSource, ColDirection, ColLength, ColCrc, ColText, ColBytes, ColumnCount };
    static constexpr int ErrorRole = Qt::UserRole + 1;
    // Bytes of a frame the list shows in its cell.
    static constexpr int ShownBytes = 32;

    explicit TTrafficModel(TTrafficLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Catches up with the log: drops the rows it lost, refreshes rewritten rows, adds new ones.
    void Sync();
    bool InSync() const;

    // The cells of one row as shown, and all of them as one tab-separated line.
    QStringList RowTexts(int row) const;
    QString RowLine(int row) const;
    TFrameInfo Info(int row) const;

private:
    const TTrafficEntry& Entry(int row) const;

    // Views ask for a row's cells one after another: the row's reading is kept for them.
    mutable quint64 FInfoSeq = UINT64_MAX;
    mutable TFrameInfo FInfo;

    TTrafficLog& FLog;
    quint64 FFirst = 0; // log number of row 0
    quint64 FEnd = 0; // log number after the last row
};

// "12:34:56.789"
QString TrafficTimeText(qint64 timeMs);
// "TX", "RX", or "--" for a timeout.
QString TrafficDirectionText(TTrafficKind kind);
