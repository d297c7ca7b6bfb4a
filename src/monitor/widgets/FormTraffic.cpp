/*
 * A top-level window that shows the traffic log through TTrafficModel and a QSortFilterProxyModel
 * that filters on the model's ErrorRole. A 500 ms timer runs only while the window is shown and
 * calls Refresh. Refresh syncs the model only when it lags the log, and keeps the list at its end
 * if the user was there. Pause, Clear and the error filter change the log or the proxy, then the
 * count label. Copy and Save map the proxy rows back to model rows and write tab-separated lines
 * under the column headers. Every handler runs through Guarded.
 */
#include "monitor/widgets/FormTraffic.h"

#include "platform/widgets/LinkoraApplication.h"
#include "monitor/MonitorFiles.h"
#include "monitor/TrafficLog.h"
#include "monitor/TrafficModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Twice a second is as fast as anyone reads a list; every refresh lays out the rows' texts anew.
constexpr int RefreshMs = 500;

// Creates a button owned by parent, with its object name, caption and tooltip taken from Latin-1
// text.
QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* hint)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(hint));
    return b;
}
} // namespace

TFormTraffic::TFormTraffic(TTrafficLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , FLog(log)
    , FModel(new TTrafficModel(log, this))
    , FProxy(new QSortFilterProxyModel(this))
    , FRefresh(new QTimer(this))
{
    setObjectName(QStringLiteral("Form_Traffic"));
    setWindowTitle(QStringLiteral("Traffic monitor"));
    resize(1100, 560);

    FProxy->setSourceModel(FModel);
    // The filter reads ErrorRole, not the displayed text, from column 0, the proxy's default key
    // column; CheckBox_ErrorsOnlyClick sets the string it is matched against.
    FProxy->setFilterRole(TTrafficModel::ErrorRole);

    Button_Pause = Button(this, "Button_Pause", "Pause", "Stop recording the traffic; the list stays as it is");
    Button_Clear = Button(this, "Button_Clear", "Clear", "Empty the list");
    CheckBox_ErrorsOnly = new QCheckBox(QStringLiteral("Errors only"), this);
    CheckBox_ErrorsOnly->setObjectName(QStringLiteral("CheckBox_ErrorsOnly"));
    CheckBox_ErrorsOnly->setToolTip(QStringLiteral("Show only timeouts, bad CRCs, exceptions and stray bytes"));
    Button_Copy = Button(this, "Button_Copy", "Copy", "Copy the selected rows as text (Ctrl+C)");
    Button_Save = Button(this, "Button_Save", "Save...", "Save the rows shown to a text file");
    Label_Count = new QLabel(this);
    Label_Count->setObjectName(QStringLiteral("Label_Count"));

    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setModel(FProxy);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setWordWrap(false);
    Table->verticalHeader()->hide();
    // Each row is one text line plus 4 px high, so more entries fit in the window.
    Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    Table->horizontalHeader()->setStretchLastSection(true);
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setStyleHint(QFont::Monospace);
    // The monospace font takes the window font's size in whichever unit it was set; pixelSize is
    // -1 when the font was sized in points.
    if (font().pixelSize() > 0)
        mono.setPixelSize(font().pixelSize());
    else
        mono.setPointSizeF(font().pointSizeF());
    Table->setFont(mono);
    // Column widths are counted in digit widths of that font: 14 digits hold a time like
    // "12:34:56.789" (12 characters) with some room to spare.
    const int digit = QFontMetrics(mono).horizontalAdvance(QLatin1Char('0'));
    Table->setColumnWidth(TTrafficModel::ColTime, 14 * digit);
    // The port as chosen: "COM3", "ttyUSB0", a path, or the simulated gateway's name.
    Table->setColumnWidth(TTrafficModel::ColSource, 20 * digit);
    Table->setColumnWidth(TTrafficModel::ColDirection, 5 * digit);
    Table->setColumnWidth(TTrafficModel::ColLength, 8 * digit);
    Table->setColumnWidth(TTrafficModel::ColCrc, 5 * digit);
    Table->setColumnWidth(TTrafficModel::ColText, 64 * digit);

    auto* bar = new QHBoxLayout;
    bar->addWidget(Button_Pause);
    bar->addWidget(Button_Clear);
    bar->addWidget(CheckBox_ErrorsOnly);
    bar->addStretch(1);
    bar->addWidget(Label_Count);
    bar->addWidget(Button_Copy);
    bar->addWidget(Button_Save);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(Table, 1);

    connect(Button_Pause, &QPushButton::clicked, this, [this] { Guarded([this] { Button_PauseClick(); }); });
    connect(Button_Clear, &QPushButton::clicked, this, [this] { Guarded([this] { Button_ClearClick(); }); });
    connect(
        CheckBox_ErrorsOnly, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckBox_ErrorsOnlyClick(); }); });
    connect(Button_Save, &QPushButton::clicked, this, [this] { Guarded([this] { Button_SaveClick(); }); });
    connect(Button_Copy, &QPushButton::clicked, this, [this] { Guarded([this] { Button_CopyClick(); }); });
    // Ctrl+C on the table copies exactly as the button does, through the same guarded handler.
    auto* copy = new QShortcut(QKeySequence::Copy, Table);
    connect(copy, &QShortcut::activated, this, [this] { Guarded([this] { Button_CopyClick(); }); });

    FRefresh->setInterval(RefreshMs);
    // The timer is only set up here; showEvent starts it and hideEvent stops it.
    connect(FRefresh, &QTimer::timeout, this, [this] { Guarded([this] { Refresh(); }); });
    UpdateCount();
}

void TFormTraffic::showEvent(QShowEvent* event)
{
    // Syncing before the timer starts shows the current log at once, rather than after the first
    // 500 ms tick.
    Refresh();
    FRefresh->start();
    QWidget::showEvent(event);
    // The newest entries are what the user opened the window for; the view knows its
    // height only once laid out.
    QTimer::singleShot(0, Table, [this] { Table->scrollToBottom(); });
}

void TFormTraffic::hideEvent(QHideEvent* event)
{
    // A hidden window stops polling; the model stays behind the log until the next show, when
    // Refresh catches it up.
    FRefresh->stop();
    QWidget::hideEvent(event);
}

void TFormTraffic::Refresh()
{
    // Skipping a model already in sync avoids laying out every row's text again on each tick.
    if (FModel->InSync())
        return;
    QScrollBar* scroll = Table->verticalScrollBar();
    // This is read before Sync, which changes the maximum; the tolerance of 2 treats a view almost
    // at its end as following it.
    const bool atBottom = scroll->value() >= scroll->maximum() - 2;
    FModel->Sync();
    if (atBottom)
        Table->scrollToBottom();
    UpdateCount();
}

void TFormTraffic::UpdateCount()
{
    // The first number is the proxy's count, so with Errors only it counts just the error rows,
    // set against the log's limit.
    QString text = QStringLiteral("%1 of the last %2 entries").arg(FProxy->rowCount()).arg(FLog.Limit());
    if (FLog.Paused())
        text = QStringLiteral("Paused - ") + text;
    Label_Count->setText(text);
}

void TFormTraffic::Button_PauseClick()
{
    // The log holds the paused state; the caption and the label follow it.
    FLog.SetPaused(!FLog.Paused());
    Button_Pause->setText(FLog.Paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    UpdateCount();
}

void TFormTraffic::Button_ClearClick()
{
    FLog.Clear();
    // Syncing at once removes the rows without waiting for the timer.
    FModel->Sync();
    UpdateCount();
}

void TFormTraffic::CheckBox_ErrorsOnlyClick()
{
    // An empty fixed string accepts every row; "true" keeps rows whose ErrorRole value, converted
    // to text, contains it, which a true bool does.
    FProxy->setFilterFixedString(CheckBox_ErrorsOnly->isChecked() ? QStringLiteral("true") : QString());
    Table->scrollToBottom();
    UpdateCount();
}

QString TFormTraffic::ShownText(bool selectedOnly) const
{
    QStringList header;
    for (int c = 0; c < TTrafficModel::ColumnCount; ++c)
        header << FModel->headerData(c, Qt::Horizontal).toString();
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    QList<int> rows;
    if (selectedOnly) {
        const QModelIndexList selected = Table->selectionModel()->selectedRows();
        for (const QModelIndex& i : selected)
            rows << FProxy->mapToSource(i).row();
        // Sorting makes the text follow log order rather than the order in which the rows were
        // selected.
        std::sort(rows.begin(), rows.end());
    } else {
        for (int r = 0; r < FProxy->rowCount(); ++r)
            rows << FProxy->mapToSource(FProxy->index(r, 0)).row();
    }
    for (const int row : std::as_const(rows))
        text += FModel->RowLine(row) + QLatin1Char('\n');
    return text;
}

void TFormTraffic::Button_SaveClick()
{
    const QString name = AskSaveFileName(
        QStringLiteral("Save traffic"), QStringLiteral("Text files (*.txt)|*.txt"), QStringLiteral("txt"));
    if (name.isEmpty())
        return;
    // Syncing first makes the file include entries logged since the last tick.
    Refresh();
    SaveFileContents(name, ShownText(false).toUtf8());
}

void TFormTraffic::Button_CopyClick()
{
    // Without a selection the clipboard is left as it was.
    if (!Table->selectionModel()->hasSelection())
        return;
    QApplication::clipboard()->setText(ShownText(true));
}
