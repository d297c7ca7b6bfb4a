#pragma once
// The trend window: the temperatures of the channels over time, one curve per channel,
// with a list to show or hide each, a time span that follows the newest samples until
// the user zooms or pans, hover read-out, picture and CSV export.

#include "monitor/TrendCsv.h"

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QCPGraph;
class QCustomPlot;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPushButton;
class QTimer;
class QWheelEvent;
class TTrendStore;

class TFormTrends : public QWidget
{
    Q_OBJECT
public:
    // Positions of ComboBox_Range.
    enum TSpan { Span1Min, Span10Min, Span1Hour, SpanAll };

    explicit TFormTrends(const TTrendStore& store, QWidget* parent = nullptr);

    // Names a channel (sequence number 1..40): "Ch 0" or its description.
    void SetLabelSource(std::function<QString(int)> source) { FLabelSource = std::move(source); }

    QCustomPlot* Plot = nullptr;
    QListWidget* ListWidget_Channels = nullptr;
    QComboBox* ComboBox_Range = nullptr;
    QPushButton* Button_Follow = nullptr;
    QPushButton* Button_SavePicture = nullptr;
    QPushButton* Button_ExportCsv = nullptr;
    QLabel* Label_Hover = nullptr;

    // Redraws from the store now (the window does so itself while shown).
    void Refresh();
    bool Following() const { return FFollow; }
    // The time range shown, in milliseconds since the epoch.
    qint64 ShownFromMs() const;
    qint64 ShownToMs() const;
    // The shown channels with their labels, in channel order.
    QVector<TTrendColumn> ShownColumns() const;
    QString ChannelLabel(int channel) const;
    // The hover read-out for a position in the plot's pixels; empty when no curve is near.
    QString HoverText(const QPoint& pos) const;

    void Button_FollowClick();
    void ComboBox_RangeChange();
    void Button_SavePictureClick();
    void Button_ExportCsvClick();
    // The user moved the time axis: stop following the newest samples.
    void UserMovedRange();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildCurves();
    void Rebuild();
    void UpdateLabels();
    void PlotMouseMove(QMouseEvent* event);
    qint64 SpanMs() const;

    const TTrendStore& FStore;
    std::function<QString(int)> FLabelSource;
    std::vector<QCPGraph*> FGraphs; // channel n at n - 1
    QStringList FLabels;
    std::vector<bool> FHasData; // per channel, as the list shows it
    QTimer* FRefresh;
    bool FFollow = true;
    bool FBuilding = false;
    quint64 FDrawnRevision = ~quint64(0);
    std::vector<TTrendPoint> FPoints; // scratch
};
