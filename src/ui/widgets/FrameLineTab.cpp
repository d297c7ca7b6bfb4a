/*
 * Builds one line's tab: a caption that shows the line's name or its state, an "Add New" tool
 * button and 20 sensor boxes in two columns, with the frame behind them painted in a colour that
 * follows the state. Lines built with the default constructor are numbered by a file-wide counter.
 * The other methods fan out to every box: resetting them, swapping their edit and
 * description-switch buttons, assigning descriptions from backup rows, and collecting backup rows
 * and log records in box order.
 */
#include "ui/widgets/FrameLineTab.h"

#include "platform/widgets/ControlHint.h"
#include "platform/widgets/HouseLook.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace {
// Counts the lines built by the default constructor.
int GLineCounter = 0;
} // namespace

int TFrame_LineTab::LineCounter()
{
    return GLineCounter;
}

TFrame_LineTab::TFrame_LineTab(QWidget* parent)
    : QFrame(parent)
    , FLineNumber(static_cast<uint8_t>(++GLineCounter))
{
    Build(0);
}

TFrame_LineTab::TFrame_LineTab(int lineNumber, QWidget* parent)
    : QFrame(parent)
    , FLineNumber(static_cast<uint8_t>(lineNumber))
{
    Build((lineNumber - 1) * BoxesPerLine + 1);
}

// firstBoxNumber 0: the boxes count themselves on the program-wide counter.
void TFrame_LineTab::Build(int firstBoxNumber)
{
    setFixedSize(TabWidth, TabHeight);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // The name is worked out once here; the caption methods reuse it.
    FLineName = ::LineName(FLineNumber);

    Label_Caption = new QLabel(this);
    Label_Caption->setObjectName(QStringLiteral("Label_Caption"));
    Label_Caption->move(8, 8);
    Label_Caption->setFont(FormFont(true, 15));
    QPalette white = Label_Caption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label_Caption->setPalette(white);

    SpeedButton_AddNew = new QToolButton(this);
    SpeedButton_AddNew->setObjectName(QStringLiteral("SpeedButton_AddNew"));
    SpeedButton_AddNew->setGeometry(436, 6, 71, 19);
    SpeedButton_AddNew->setText(QStringLiteral("Add New"));
    SpeedButton_AddNew->setIcon(GlyphIcon(TGlyph::AddNew));
    SpeedButton_AddNew->setIconSize(QSize(11, 11));
    SpeedButton_AddNew->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButton_AddNew->setFont(FormFont());
    SpeedButton_AddNew->setCursor(Qt::PointingHandCursor);
    connect(SpeedButton_AddNew, &QToolButton::clicked, this, [this] { SpeedButton_AddNewClick(); });

    FBoxList.reserve(BoxesPerLine);
    for (int i = 0; i < BoxesPerLine; ++i) {
        auto* box = firstBoxNumber > 0 ? new TFrame_SensorBox(firstBoxNumber + i, this) : new TFrame_SensorBox(this);
        box->setObjectName(QStringLiteral("Frame_SensorBox%1").arg(i + 1));
        // Boxes 0 to 9 go in the left column at x 2 and 10 to 19 in the right at x 256, each
        // BoxHeight below the one before, starting at y 30.
        box->move(i < 10 ? 2 : 256, 30 + (i % 10) * TFrame_SensorBox::BoxHeight);
        FBoxList.push_back(box);
    }

    // Starts in the normal view: edit buttons hidden, description switches shown.
    SetAddNewMode(false);
    SetControlHint(SpeedButton_AddNew, AddNewHint());
    // Needs Label_Caption and every box already built, since it sets the caption and resets each
    // box.
    ResetLine();
}

// Painted, not set as a palette, so that the boxes never inherit the line's colour.
void TFrame_LineTab::SetFrameColour(const QColor& colour)
{
    // An equal colour skips the repaint; a default QColor is invalid, so the first call always
    // paints.
    if (colour == FColour)
        return;
    FColour = colour;
    update();
}

void TFrame_LineTab::paintEvent(QPaintEvent* event)
{
    {
        // The block ends this painter before QFrame::paintEvent opens its own to draw the raised
        // border over the fill.
        QPainter painter(this);
        painter.fillRect(rect(), FColour);
    }
    QFrame::paintEvent(event);
}

void TFrame_LineTab::ShowLineState(int code)
{
    // Every channel block read brings the state again; the caption is laid out anew only
    // when the state moves.
    if (code == FShownState)
        return;
    FShownState = code;
    Label_Caption->setText(LineStateCaption(FLineName, code));
    Label_Caption->adjustSize();
    SetFrameColour(ToColor(LineStateColour(code)));
}

void TFrame_LineTab::ShowLineName()
{
    // Resetting the remembered state makes the next ShowLineState redraw even if the code matches
    // the one shown before.
    FShownState = NoState;
    Label_Caption->setText(FLineName);
    Label_Caption->adjustSize();
    SetFrameColour(ToColor(ClHotLight));
}

void TFrame_LineTab::ResetLine()
{
    ShowLineName();
    for (TFrame_SensorBox* box : FBoxList)
        box->ResetBox();
}

void TFrame_LineTab::SetAddNewMode(bool addNew)
{
    // The two buttons swap: add-new mode shows Edit and hides the description switch, the normal
    // view does the opposite.
    for (TFrame_SensorBox* box : FBoxList) {
        box->SpeedButton_Edit->setVisible(addNew);
        box->SpeedButton_DescrSwitch->setVisible(!addNew);
    }
}

void TFrame_LineTab::SetShowDescriptions(bool show)
{
    for (TFrame_SensorBox* box : FBoxList)
        box->SetShowDescription(show);
}

void TFrame_LineTab::ClearDescriptions()
{
    for (TFrame_SensorBox* box : FBoxList)
        box->SetDescription(QString());
}

void TFrame_LineTab::AssignDescriptions(const TDynamicBackupArray& rows, int lastIndex)
{
    // lastIndex has to lie within 0..19; anything else leaves every description unchanged.
    if (lastIndex < 0 || static_cast<size_t>(lastIndex) + 1 > FBoxList.size())
        return;
    // The row array may be shorter than its caller claims; never read past it.
    const size_t count = std::min(static_cast<size_t>(lastIndex) + 1, rows.size());
    // Rows are matched by position and applied only where the row's number equals the box's
    // channel, so with lastIndex 5 and 3 rows only boxes 0 to 2 are checked.
    for (size_t i = 0; i < count; ++i)
        if (FBoxList[i]->ChannelNumber() == rows[i].Number)
            FBoxList[i]->SetDescription(rows[i].Description);
}

void TFrame_LineTab::AppendBackupRows(TDynamicBackupArray& rows) const
{
    // One row per box in box order, so each call appends 20 rows.
    for (const TFrame_SensorBox* box : FBoxList)
        rows.push_back(BackupRow(box->ChannelNumber(), box->ROMCodeText(), box->Description()));
}

void TFrame_LineTab::AppendLogRecords(TDynamicLogArray& records) const
{
    for (const TFrame_SensorBox* box : FBoxList)
        records.push_back(box->Record());
}

void TFrame_LineTab::AddBoxesTo(QList<TFrame_SensorBox*>& list) const
{
    // Skips boxes already in the list, so repeated calls add each box once.
    for (TFrame_SensorBox* box : FBoxList)
        if (!list.contains(box))
            list.append(box);
}

void TFrame_LineTab::SpeedButton_AddNewClick()
{
    SetAddNewMode(true);
    // Stays disabled until the owner enables it again when the search window closes.
    SpeedButton_AddNew->setEnabled(false);
}
