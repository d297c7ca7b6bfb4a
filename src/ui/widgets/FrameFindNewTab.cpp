/*
 * Builds the fixed-size search window of one line: a caption bar with a Close button, the Find
 * New, Find New All and Find All buttons, a white field for a newly found ROM code, a status strip
 * for the last command and its status, and 20 row frames in two columns of ten. The constructor
 * chosen decides how the rows get their numbers, Build lays everything out with absolute geometry,
 * and it ends with ClearSearch so a new tab starts empty. ShowService refills the three labels
 * from a line's service registers, and AddRowsTo lets an owner gather the rows of several tabs
 * into one list.
 */
#include "ui/widgets/FrameFindNewTab.h"

#include "gateway/DeviceSearch.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/FrameSensorNewBox.h"
#include "platform/widgets/HouseLook.h"
#include "gateway/SensorDecode.h"
#include "platform/widgets/ControlHint.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Plain child widget in a solid colour: autoFillBackground makes the Window role paint the whole
// rectangle, and its text is forced black.
QWidget* FilledPanel(QWidget* parent, const char* name, const QColor& colour, const QRect& geometry)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(geometry);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(p);
    return panel;
}

// Push button at a fixed geometry with the form font and a hover hint.
QPushButton* Button(QWidget* parent, const char* name, const char* text, const QRect& geometry, const char* hint)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(FormFont());
    SetControlHint(button, QString::fromLatin1(hint));
    return button;
}

// Label 15 pixels high at a fixed position; the what's-this cursor marks it as one that carries a
// hint.
QLabel* HelpLabel(QWidget* parent, const char* name, const QPoint& at, int width, const char* hint)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(at.x(), at.y(), width, 15);
    label->setFont(FormFont());
    label->setCursor(Qt::WhatsThisCursor);
    SetControlHint(label, QString::fromLatin1(hint));
    return label;
}

// Line of the first row number: rows 1..20 belong to line 1, 21..40 to line 2.
int LineOfRow(int rowNumber)
{
    // Integer division: row 20 gives 19 / 20 + 1 = 1 and row 21 gives 20 / 20 + 1 = 2.
    return (rowNumber - 1) / TFrame_FindNewTab::RowsPerLine + 1;
}
} // namespace

TFrame_FindNewTab::TFrame_FindNewTab(QWidget* parent)
    : QFrame(parent)
{
    // FLineNumber stays 0 here, so Build works the line out from the first row's number.
    Build(0);
}

TFrame_FindNewTab::TFrame_FindNewTab(int lineNumber, QWidget* parent)
    : QFrame(parent)
    , FLineNumber(lineNumber)
{
    Build((lineNumber - 1) * RowsPerLine + 1);
}

// firstRowNumber 0: the rows count themselves on the program-wide counter.
void TFrame_FindNewTab::Build(int firstRowNumber)
{
    setFixedSize(TabWidth, TabHeight);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, ToColor(ClBtnFace));
    setPalette(face);

    FRowList.reserve(RowsPerLine);
    for (int i = 0; i < RowsPerLine; ++i) {
        auto* row
            = firstRowNumber > 0 ? new TFrame_SensorNewBox(firstRowNumber + i, this) : new TFrame_SensorNewBox(this);
        row->setObjectName(QStringLiteral("Frame_SensorNewBox%1").arg(i + 1));
        // Rows 0 to 9 fill the left column at x 2 and rows 10 to 19 the right one at x 256, 38
        // pixels apart from y 136: row 9 sits at 136 + 9 * 38 = 478 and row 10 starts again at
        // 136.
        row->move(i < 10 ? 2 : 256, 136 + (i % 10) * 38);
        FRowList.push_back(row);
    }
    // Only the counter constructor leaves the line at 0; the rows have to exist first, because the
    // line comes from the first row's number.
    if (FLineNumber == 0)
        FLineNumber = LineOfRow(FRowList.front()->RowNumber());

    Panel1 = FilledPanel(this, "Panel1", ToColor(ClHotLight), QRect(2, 2, 508, 28));
    // Created after FLineNumber is resolved, since the caption text is built from it.
    Label_Caption = new QLabel(FindNewTabCaption(FLineNumber), Panel1);
    Label_Caption->setObjectName(QStringLiteral("Label_Caption"));
    Label_Caption->setFont(FormFont(true, 15));
    QPalette white = Label_Caption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label_Caption->setPalette(white);
    Label_Caption->move(6, 6);
    // The label has no size of its own, so it is fitted to the caption text.
    Label_Caption->adjustSize();
    Button_Close = Button(Panel1, "Button_Close", "Close", QRect(438, 4, 67, 19), FindNewHints::Close);

    Button_FindNew = Button(this, "Button_FindNew", "Find New", QRect(8, 40, 75, 25), FindNewHints::FindNew);
    Panel_FindNew = FilledPanel(this, "Panel_FindNew", Qt::white, QRect(88, 42, 215, 21));
    // A plain box frame laid over the whole white panel draws its outline.
    auto* border = new QFrame(Panel_FindNew);
    border->setFrameStyle(QFrame::Box | QFrame::Plain);
    border->setGeometry(0, 0, 215, 21);
    Label_NewROMCode = HelpLabel(Panel_FindNew, "Label_NewROMCode", QPoint(4, 3), 207, FindNewHints::NewRomCode);
    Panel_FindNew->setCursor(Qt::WhatsThisCursor);

    Bevel2 = new QFrame(this);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel2->setGeometry(8, 74, 497, 2);

    Button_FindNewAll
        = Button(this, "Button_FindNewAll", "Find New All", QRect(8, 84, 75, 25), FindNewHints::FindNewAll);
    Button_FindAll = Button(this, "Button_FindAll", "Find All", QRect(86, 84, 75, 25), FindNewHints::FindAll);

    Panel2 = FilledPanel(this, "Panel2", Qt::white, QRect(2, 636, 508, 25));
    Label_Command = HelpLabel(Panel2, "Label_Command", QPoint(8, 6), 180, FindNewHints::Command);
    // To the panel's right edge: the longest status text needs nearly all of it.
    Label_Status = HelpLabel(Panel2, "Label_Status", QPoint(196, 6), 508 - 196, FindNewHints::Status);

    // Last step, after every label and row exists, since it touches all of them.
    ClearSearch();
}

void TFrame_FindNewTab::ClearServiceLabels()
{
    Label_NewROMCode->clear();
    Label_Command->clear();
    Label_Status->clear();
}

void TFrame_FindNewTab::ClearSearch()
{
    ClearServiceLabels();
    for (TFrame_SensorNewBox* row : FRowList)
        row->ClearRow();
}

void TFrame_FindNewTab::AddRowsTo(QList<TFrame_SensorNewBox*>& list) const
{
    // The contains check stops a second call from adding the same rows twice.
    for (TFrame_SensorNewBox* row : FRowList)
        if (!list.contains(row))
            list.append(row);
}

void TFrame_FindNewTab::ShowService(const TLineService& service)
{
    // Each call rebuilds all three texts from the service registers.
    Label_NewROMCode->setText(NewRomCodeLabelText(service.NewRom));
    Label_Command->setText(CommandLabelText(service.Command));
    Label_Status->setText(StatusLabelText(service.Status));
}
