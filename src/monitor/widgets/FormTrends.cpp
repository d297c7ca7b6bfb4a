// The plot header first: see there.
#include "monitor/widgets/QCustomPlotInclude.h"

#include "monitor/widgets/FormTrends.h"

#include "platform/widgets/LinkoraApplication.h"
#include "monitor/MonitorFiles.h"
#include "monitor/TrendStore.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Refresh runs this often while the window is shown, but it only redraws when the store's revision
// has moved since the last drawing.
constexpr int RefreshMs = 500;
// Span in milliseconds for each ComboBox_Range position, in TSpan order; the 0 for SpanAll makes
// Rebuild start the axis at the first stored sample.
constexpr qint64 SpanMsOf[] = {60'000, 600'000, 3'600'000, 0};
// Furthest horizontal distance, in pixels, between the pointer and a sample for the hover read-out
// to name it.
constexpr int HoverPixels = 12;

QColor CurveColour(int channel)
{
    // Twenty well-spread hues for line 1; line 2 takes the hues in between, darker, so that
    // channel k and k + 20 differ. Dashed curves would tell them apart better but draw
    // several times slower.
    const int k = (channel - 1) % 20;
    const bool line2 = channel > 20;
    const int hue = ((k * 7 % 20) * 18 + (line2 ? 9 : 0)) % 360;
    return QColor::fromHsv(hue, 230, line2 ? (k % 2 ? 120 : 170) : (k % 2 ? 160 : 215));
}

// A 16x10 legend icon for the channel list: a 2-pixel line in the curve's colour across a
// transparent background.
QPixmap Swatch(const QColor& colour)
{
    QPixmap p(16, 10);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(QPen(colour, 2));
    painter.drawLine(0, 5, 16, 5);
    return p;
}
} // namespace

// Qt::Window makes this a top-level window even though it has a parent. The refresh timer is
// created here but only started in showEvent.
TFormTrends::TFormTrends(const TTrendStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , FStore(store)
    , FRefresh(new QTimer(this))
{
    setObjectName(QStringLiteral("Form_Trends"));
    setWindowTitle(QStringLiteral("Trends"));
    resize(1000, 560);

    ComboBox_Range = new QComboBox(this);
    ComboBox_Range->setObjectName(QStringLiteral("ComboBox_Range"));
    ComboBox_Range->addItems(
        {QStringLiteral("1 min"), QStringLiteral("10 min"), QStringLiteral("1 h"), QStringLiteral("All")});
    ComboBox_Range->setCurrentIndex(Span10Min);
    ComboBox_Range->setToolTip(QStringLiteral("Time span shown while following the newest samples"));
    Button_Follow = new QPushButton(QStringLiteral("Follow"), this);
    Button_Follow->setObjectName(QStringLiteral("Button_Follow"));
    Button_Follow->setToolTip(QStringLiteral("Follow the newest samples again after zooming or panning"));
    // Enabled only while the window is not following; UserMovedRange turns it on.
    Button_Follow->setEnabled(false);
    Button_SavePicture = new QPushButton(QStringLiteral("Save picture..."), this);
    Button_SavePicture->setObjectName(QStringLiteral("Button_SavePicture"));
    Button_ExportCsv = new QPushButton(QStringLiteral("Export CSV..."), this);
    Button_ExportCsv->setObjectName(QStringLiteral("Button_ExportCsv"));
    Button_ExportCsv->setToolTip(QStringLiteral("Save the shown channels over the shown time span"));
    Label_Hover = new QLabel(this);
    Label_Hover->setObjectName(QStringLiteral("Label_Hover"));

    ListWidget_Channels = new QListWidget(this);
    ListWidget_Channels->setObjectName(QStringLiteral("ListWidget_Channels"));
    ListWidget_Channels->setFixedWidth(190);
    ListWidget_Channels->setToolTip(QStringLiteral("Tick the channels to plot"));

    Plot = new QCustomPlot(this);
    Plot->setObjectName(QStringLiteral("Plot"));
    Plot->setNotAntialiasedElements(QCP::aeAll);
    Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Drag and zoom act on the time axis only, because Rebuild sets the y range from the data
    // itself.
    Plot->axisRect()->setRangeDrag(Qt::Horizontal);
    Plot->axisRect()->setRangeZoom(Qt::Horizontal);
    // The x keys are seconds since the epoch, since Rebuild divides milliseconds by 1000.
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    Plot->xAxis->setTicker(ticker);
    Plot->yAxis->setLabel(QStringLiteral("\u00B0C"));
    // This needs Plot and ListWidget_Channels to exist already, because it adds a graph and a list
    // row for each channel.
    BuildCurves();

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Span:"), this));
    bar->addWidget(ComboBox_Range);
    bar->addWidget(Button_Follow);
    bar->addStretch(1);
    bar->addWidget(Button_SavePicture);
    bar->addWidget(Button_ExportCsv);
    auto* body = new QHBoxLayout;
    body->addWidget(ListWidget_Channels);
    body->addWidget(Plot, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(body, 1);
    layout->addWidget(Label_Hover);

    // activated fires only on a user's choice, so setCurrentIndex above does not trigger
    // ComboBox_RangeChange.
    connect(ComboBox_Range, qOverload<int>(&QComboBox::activated), this,
        [this] { Guarded([this] { ComboBox_RangeChange(); }); });
    connect(Button_Follow, &QPushButton::clicked, this, [this] { Guarded([this] { Button_FollowClick(); }); });
    connect(
        Button_SavePicture, &QPushButton::clicked, this, [this] { Guarded([this] { Button_SavePictureClick(); }); });
    connect(Button_ExportCsv, &QPushButton::clicked, this, [this] { Guarded([this] { Button_ExportCsvClick(); }); });
    // List row r is channel r + 1. The store's revision does not change when a curve is shown or
    // hidden, so FDrawnRevision is invalidated to force a rebuild. While hidden, the redraw is
    // left to showEvent.
    connect(ListWidget_Channels, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int channel = ListWidget_Channels->row(item) + 1;
        FGraphs[static_cast<size_t>(channel - 1)]->setVisible(item->checkState() == Qt::Checked);
        FDrawnRevision = ~quint64(0);
        if (isVisible())
            Refresh();
    });
    // Zoom and drag are the user's: the plot stops following. A range set by the
    // window itself passes neither of these.
    connect(Plot, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) { UserMovedRange(); });
    connect(Plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { PlotMouseMove(e); });
    // rangeChanged also fires for the window's own setRange inside Rebuild; FBuilding stops that
    // from recursing. A user's drag or zoom rebuilds the points for the new span.
    connect(Plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!FBuilding) {
            FDrawnRevision = ~quint64(0);
            Rebuild();
        }
    });

    FRefresh->setInterval(RefreshMs);
    connect(FRefresh, &QTimer::timeout, this, [this] { Guarded([this] { Refresh(); }); });
}

// One graph and one list row per channel, in channel order, so FGraphs[n - 1] and row n - 1 both
// belong to channel n. All start checked, and UpdateLabels fills in the text.
void TFormTrends::BuildCurves()
{
    for (int n = 1; n <= TTrendStore::Channels; ++n) {
        QCPGraph* g = Plot->addGraph();
        g->setPen(QPen(CurveColour(n), 1, Qt::SolidLine));
        g->setAdaptiveSampling(false); // the window hands over at most two points per pixel
        FGraphs.push_back(g);
        auto* item = new QListWidgetItem(QIcon(Swatch(CurveColour(n))), QString(), ListWidget_Channels);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    UpdateLabels();
}

QString TFormTrends::ChannelLabel(int channel) const
{
    const QString label = FLabelSource ? FLabelSource(channel) : QString();
    // With no label source, or an empty label from it, the channel falls back to "Ch " plus its
    // display number.
    return label.isEmpty() ? QStringLiteral("Ch %1").arg(ChannelDisplayNumber(channel)) : label;
}

void TFormTrends::UpdateLabels()
{
    QStringList labels;
    std::vector<bool> hasData;
    for (int n = 1; n <= TTrendStore::Channels; ++n) {
        labels << ChannelLabel(n);
        hasData.push_back(FStore.Count(n) > 0);
    }
    // Runs on every Refresh, so the list is only touched when a label or a channel's data presence
    // has changed.
    if (labels == FLabels && hasData == FHasData)
        return;
    FLabels = labels;
    FHasData = hasData;
    // Channels without a thermometer stay in the list, greyed, so that the list keeps its order.
    const QSignalBlocker block(ListWidget_Channels);
    const QPalette& palette = ListWidget_Channels->palette();
    for (int n = 1; n <= TTrendStore::Channels; ++n) {
        QListWidgetItem* item = ListWidget_Channels->item(n - 1);
        item->setText(labels[n - 1]);
        item->setForeground(
            palette.color(hasData[static_cast<size_t>(n - 1)] ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        FGraphs[static_cast<size_t>(n - 1)]->setName(labels[n - 1]);
    }
}

void TFormTrends::showEvent(QShowEvent* event)
{
    // Forces a full rebuild on showing, even if the store has not changed, because visibility or
    // size may have changed while hidden.
    FDrawnRevision = ~quint64(0);
    Refresh();
    FRefresh->start();
    QWidget::showEvent(event);
}

void TFormTrends::hideEvent(QHideEvent* event)
{
    FRefresh->stop();
    QWidget::hideEvent(event);
}

qint64 TFormTrends::SpanMs() const
{
    // The clamp keeps an index of -1 (no current item) inside SpanMsOf.
    const int i = std::clamp(ComboBox_Range->currentIndex(), 0, 3);
    return SpanMsOf[i];
}

void TFormTrends::Refresh()
{
    UpdateLabels();
    if (FStore.Revision() == FDrawnRevision)
        return;
    Rebuild();
}

void TFormTrends::Rebuild()
{
    // Set for the whole rebuild so that the rangeChanged handler ignores this function's own
    // setRange.
    FBuilding = true;
    FDrawnRevision = FStore.Revision();
    qint64 first = 0, last = 0;
    const bool any = FStore.TimeSpan(first, last);
    if (FFollow) {
        if (!any)
            first = last = QDateTime::currentMSecsSinceEpoch();
        const qint64 span = SpanMs();
        // Worked example: last = 1,000,000 ms and a 1 min span give 940,000..1,000,000. With
        // SpanAll and a single sample, first == last, so to becomes first + 1000 and the range is
        // still at least a second wide. With no samples, both ends are the current time.
        const qint64 from = span > 0 ? last - span : first;
        const qint64 to = std::max(last, from + 1000);
        Plot->xAxis->setRange(from / 1000.0, to / 1000.0);
    }
    const qint64 fromMs = ShownFromMs();
    const qint64 toMs = ShownToMs();
    // Two points (lowest, highest) for every two pixels: spikes and drop-outs stay, and a
    // day of 40 curves draws in a few milliseconds.
    const int columns = std::max(Plot->axisRect()->width() / 2, 50);

    double lo = 0, hi = 0;
    bool haveRange = false;
    QVector<QCPGraphData> data;
    for (int n = 1; n <= TTrendStore::Channels; ++n) {
        QCPGraph* g = FGraphs[static_cast<size_t>(n - 1)];
        if (!g->visible()) {
            // Hidden graphs are emptied so they neither draw nor widen the y range.
            g->data()->clear();
            continue;
        }
        TrendPointsForView(FStore, n, fromMs, toMs, columns, FPoints);
        data.resize(static_cast<int>(FPoints.size()));
        for (size_t i = 0; i < FPoints.size(); ++i) {
            data[static_cast<int>(i)] = QCPGraphData(FPoints[i].Key, FPoints[i].Value);
            const double v = FPoints[i].Value;
            // Keys are in seconds, so they are turned back into milliseconds for the comparison.
            // Points outside the shown range and NaN gaps are drawn but do not set the y range.
            const double key = FPoints[i].Key * 1000.0;
            if (std::isnan(v) || key < fromMs || key > toMs)
                continue;
            lo = haveRange ? std::min(lo, v) : v;
            hi = haveRange ? std::max(hi, v) : v;
            haveRange = true;
        }
        // The true tells QCustomPlot the points already come sorted by key, so it skips sorting
        // them.
        g->data()->set(data, true);
    }
    if (haveRange) {
        // The margin is 8 % of the spread but at least 0.5 °C. For example, 20..30 gives
        // 19.2..30.8, and a flat 21 gives 20.5..21.5.
        const double margin = std::max((hi - lo) * 0.08, 0.5);
        Plot->yAxis->setRange(lo - margin, hi + margin);
    }
    // A day or more needs the date beside the time.
    auto ticker = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(Plot->xAxis->ticker());
    if (ticker)
        ticker->setDateTimeFormat(
            toMs - fromMs > 86'400'000 ? QStringLiteral("d.M. HH:mm") : QStringLiteral("HH:mm:ss"));
    // A queued replot waits for the event loop, so several rebuilds in one turn draw once.
    Plot->replot(QCustomPlot::rpQueuedReplot);
    FBuilding = false;
}

qint64 TFormTrends::ShownFromMs() const
{
    // floor here and ceil in ShownToMs make the millisecond range cover the whole axis range.
    return static_cast<qint64>(std::floor(Plot->xAxis->range().lower * 1000.0));
}

qint64 TFormTrends::ShownToMs() const
{
    return static_cast<qint64>(std::ceil(Plot->xAxis->range().upper * 1000.0));
}

QVector<TTrendColumn> TFormTrends::ShownColumns() const
{
    QVector<TTrendColumn> columns;
    // Only channels that are visible and hold at least one sample are listed; the CSV export takes
    // exactly these.
    for (int n = 1; n <= TTrendStore::Channels; ++n)
        if (FGraphs[static_cast<size_t>(n - 1)]->visible() && FStore.Count(n) > 0)
            columns.push_back({n, ChannelLabel(n)});
    return columns;
}

void TFormTrends::UserMovedRange()
{
    // Only the first user move changes state; later ones find following already off.
    if (!FFollow)
        return;
    FFollow = false;
    Button_Follow->setEnabled(true);
}

void TFormTrends::Button_FollowClick()
{
    FFollow = true;
    Button_Follow->setEnabled(false);
    // The axis range changes even though the store's revision has not, so the rebuild is forced.
    FDrawnRevision = ~quint64(0);
    Rebuild();
}

void TFormTrends::ComboBox_RangeChange()
{
    // Choosing a span always resumes following, so the new span is laid at the newest samples.
    Button_FollowClick();
}

QString TFormTrends::HoverText(const QPoint& pos) const
{
    const double key = Plot->xAxis->pixelToCoord(pos.x());
    const qint64 ms = static_cast<qint64>(std::llround(key * 1000.0));
    int best = 0;
    int bestIndex = -1;
    // Starts just past HoverPixels, so a curve is only picked when it lies within about
    // HoverPixels vertically of the pointer.
    double bestDistance = HoverPixels + 1;
    for (int n = 1; n <= TTrendStore::Channels; ++n) {
        if (!FGraphs[static_cast<size_t>(n - 1)]->visible() || FStore.Count(n) == 0)
            continue;
        // The sample nearest in time, if it lies within reach of the pointer.
        int i = FStore.LowerBound(n, ms);
        // Step back one sample when i is past the end or the previous sample is nearer in time.
        // For example, with samples at 1000 and 2000, ms = 1400 and i = 1, 400 < 600, so i becomes
        // 0.
        if (i >= FStore.Count(n) || (i > 0 && ms - FStore.Time(n, i - 1) < FStore.Time(n, i) - ms))
            i = std::max(i - 1, 0);
        const double x = Plot->xAxis->coordToPixel(FStore.Time(n, i) / 1000.0);
        const float v = FStore.Value(n, i);
        if (std::abs(x - pos.x()) > HoverPixels || std::isnan(v))
            continue;
        const double d = std::abs(Plot->yAxis->coordToPixel(v) - pos.y());
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
            bestIndex = i;
        }
    }
    if (bestIndex < 0)
        return QString();
    const QString time
        = QDateTime::fromMSecsSinceEpoch(FStore.Time(best, bestIndex)).toString(QStringLiteral("d.M.yyyy H:mm:ss"));
    return QStringLiteral("%1   %2   %3 \u00B0C")
        .arg(ChannelLabel(best), time, QLocale().toString(static_cast<double>(FStore.Value(best, bestIndex)), 'f', 1));
}

void TFormTrends::PlotMouseMove(QMouseEvent* event)
{
    // A held left button means a drag is under way: it counts as the user moving the range, and no
    // read-out is shown during it.
    if (event->buttons() & Qt::LeftButton) {
        UserMovedRange();
        return;
    }
    const QString text = HoverText(event->pos());
    Label_Hover->setText(text);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, Plot);
}

void TFormTrends::Button_SavePictureClick()
{
    const QString name = AskSaveFileName(
        QStringLiteral("Save picture"), QStringLiteral("PNG images (*.png)|*.png"), QStringLiteral("png"));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    const QPixmap picture = Plot->toPixmap();
    SaveFileContents(name, [&](QIODevice& d) { return picture.save(&d, "PNG"); });
}

void TFormTrends::Button_ExportCsvClick()
{
    const QString name = AskSaveFileName(
        QStringLiteral("Export CSV"), QStringLiteral("CSV text files (*.csv)|*.CSV"), QStringLiteral("csv"));
    if (name.isEmpty())
        return;
    // The export covers exactly the shown channels and the shown time range, with numbers in the
    // current locale.
    SaveFileContents(name, TrendCsv(FStore, ShownColumns(), ShownFromMs(), ShownToMs(), QLocale()).toUtf8());
}
