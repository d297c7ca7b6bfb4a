/*
 * Shows one gateway channel in a fixed-size panel and keeps every widget write to the minimum a
 * poll needs. UpdateFromRecord stores each incoming record, then either clears the box or decodes
 * the record into texts, hints, help cursors and a box colour. Each hint and cursor change goes
 * through a TShownHelp that remembers the last value. The ROM code label switches between the
 * device's code and a user description, and its click either edits the description here or hands
 * the box to the owner's handler. The glyph icons on the buttons are drawn once at run time and
 * shared by every box.
 */
#include "ui/widgets/FrameSensorBox.h"

#include "gateway/SensorDecode.h"
#include "platform/Dialogs.h"
#include "platform/widgets/ControlHint.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/PaintPacer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace {
// Raised only by the counting constructor; BoxCounter reads it, so boxes built with an explicit
// number leave it unchanged.
int GBoxCounter = 0;

// shown holds the cursor state this code last set, so a repeated call with the same help flag
// costs no cursor change.
void SetHelpCursor(QWidget* control, bool& shown, bool help)
{
    if (shown == help)
        return;
    shown = help;
    if (help)
        control->setCursor(Qt::WhatsThisCursor);
    else
        control->unsetCursor();
}

// QLabel::clear() repaints even an empty label, and free positions are cleared on every
// poll of their block.
void ClearLabel(QLabel* label)
{
    if (!label->text().isEmpty())
        label->clear();
}

// Skips the palette copy when the window colour is already set and background filling is already
// on, since either alone would not show the colour.
void SetBackground(QWidget* control, const QColor& colour)
{
    if (control->palette().color(QPalette::Window) == colour && control->autoFillBackground())
        return;
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, colour);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

// Every value label is 17 px high, centred, in the form font, on a white filled background.
QLabel* ValueLabel(QWidget* parent, const QString& name, int x, int y, int width)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(x, y, width, 17);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(FormFont(false));
    SetBackground(label, ToColor(ClWhite));
    return label;
}

// Buttons take no focus, so clicking one leaves keyboard focus where it was; all sit on the top
// row at y 2 with an 11 px icon.
QToolButton* GlyphButton(QWidget* parent, const QString& name, TGlyph glyph, int x, int width)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setGeometry(x, 2, width, 17);
    button->setIcon(GlyphIcon(glyph));
    button->setIconSize(QSize(11, 11));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

// Remembers whether the press was a left button, so that a release only counts as a click when it
// completes a left press.
void TClickLabel::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press, a left release and a release point inside the label; dragging
    // out before releasing cancels it. FPressed is cleared on every release, so a later release
    // without a new press never clicks.
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

namespace {
// Draws on a transparent 11 by 11 pixmap, the size GlyphButton gives the icons, so the button face
// shows through around the strokes.
QIcon DrawGlyphIcon(TGlyph glyph)
{
    QPixmap pixmap(11, 11);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case TGlyph::SaveNew: {
        // A downward arrow into a tray: store the found device here.
        painter.setPen(QPen(QColor(0, 128, 0), 1.6));
        painter.drawLine(QPointF(5.5, 0.5), QPointF(5.5, 7));
        painter.drawLine(QPointF(2.5, 4), QPointF(5.5, 7));
        painter.drawLine(QPointF(8.5, 4), QPointF(5.5, 7));
        painter.drawLine(QPointF(0.5, 10), QPointF(10.5, 10));
        break;
    }
    case TGlyph::DescrSwitch: {
        // Two opposed arrows: swap the ROM code for the description and back.
        painter.setPen(QPen(QColor(0, 0, 128), 1.2));
        painter.drawLine(QPointF(1, 3), QPointF(10, 3));
        painter.drawLine(QPointF(7, 0.5), QPointF(10, 3));
        painter.drawLine(QPointF(1, 8), QPointF(10, 8));
        painter.drawLine(QPointF(1, 8), QPointF(4, 10.5));
        break;
    }
    case TGlyph::Delete: {
        painter.setPen(QPen(QColor(200, 0, 0), 1.8));
        painter.drawLine(QPointF(1.5, 1.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 1.5), QPointF(1.5, 9.5));
        break;
    }
    case TGlyph::AddNew: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 150, 0));
        painter.drawEllipse(QRectF(0, 0, 11, 11));
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(5.5, 2.5), QPointF(5.5, 8.5));
        painter.drawLine(QPointF(2.5, 5.5), QPointF(8.5, 5.5));
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

// One slot per TGlyph value, indexed by the enum's order; a null icon means the glyph has not been
// drawn yet.
std::array<QIcon, 4> GGlyphIcons;
} // namespace

// Drawn once and shared: a hundred and twenty buttons show the four glyphs.
QIcon GlyphIcon(TGlyph glyph)
{
    // at() checks the index against the four slots, so a glyph value beyond them throws rather
    // than reading past the array.
    QIcon& icon = GGlyphIcons.at(static_cast<size_t>(glyph));
    if (icon.isNull()) {
        icon = DrawGlyphIcon(glyph);
        // Pixmaps go with the application that drew them.
        static bool dropAtExit = false;
        if (!dropAtExit) {
            // Registered only once per application; the routine empties the cache and resets the
            // flag, so a later application draws the icons again and registers a new routine.
            qAddPostRoutine([] {
                GGlyphIcons = {};
                dropAtExit = false;
            });
            dropAtExit = true;
        }
    }
    return icon;
}

int TFrame_SensorBox::BoxCounter()
{
    return GBoxCounter;
}

// Pre-increment: the first box made this way gets number 1, the second 2, and so on.
TFrame_SensorBox::TFrame_SensorBox(QWidget* parent)
    : TFrame_SensorBox(++GBoxCounter, parent)
{
}

TFrame_SensorBox::TFrame_SensorBox(int number, QWidget* parent)
    : QFrame(parent)
    , FNumber(number)
{
    // Build must run first, since the steps below write to the labels and buttons it creates.
    // ClearTexts and the final SetShowDescription(false) leave the ROM code label showing the
    // empty ROM code text with its edit hint.
    Build();
    Label_Channel->setText(ChannelCaption(FNumber));
    ClearTexts();
    SetDescription(QString());
    SetShowDescription(false);
    SetControlHint(SpeedButton_Edit, SaveNewHint(FNumber));
    SetControlHint(SpeedButton_Delete, DeleteHint(FNumber));
}

void TFrame_SensorBox::Build()
{
    setFixedSize(BoxWidth, BoxHeight);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    FColour = ToColor(ClWhite);
    QPalette text = palette();
    text.setColor(QPalette::WindowText, ToColor(ClWindowText));
    setPalette(text);

    Label_Channel = new QLabel(this);
    Label_Channel->setObjectName(QStringLiteral("Label_Channel"));
    Label_Channel->setGeometry(4, 3, 34, 15);
    Label_Channel->setFont(FormFont(true));

    Label_ROMCode = new TClickLabel(this);
    Label_ROMCode->setObjectName(QStringLiteral("Label_ROMCode"));
    Label_ROMCode->setGeometry(38, 3, 176, 15);
    Label_ROMCode->setFont(FormFont(false));
    Label_ROMCode->setCursor(Qt::PointingHandCursor);
    // The button-face colour only shows while autoFillBackground is on, which SetShowDescription
    // turns on in description mode alone.
    QPalette face = Label_ROMCode->palette();
    face.setColor(QPalette::Window, ToColor(ClBtnFace));
    Label_ROMCode->setPalette(face);
    connect(Label_ROMCode, &TClickLabel::clicked, this, [this] { Label_ROMCodeClick(); });

    // The save-new button starts hidden; the description switch and delete buttons are visible
    // from the start.
    SpeedButton_Edit = GlyphButton(this, QStringLiteral("SpeedButton_Edit"), TGlyph::SaveNew, 216, 17);
    SpeedButton_Edit->hide();
    SpeedButton_DescrSwitch
        = GlyphButton(this, QStringLiteral("SpeedButton_DescrSwitch"), TGlyph::DescrSwitch, 219, 14);
    SpeedButton_Delete = GlyphButton(this, QStringLiteral("SpeedButton_Delete"), TGlyph::Delete, 234, 17);
    connect(SpeedButton_Edit, &QToolButton::clicked, this, [this] {
        if (FOnSaveNewClick)
            FOnSaveNewClick(this);
    });
    connect(SpeedButton_Delete, &QToolButton::clicked, this, [this] {
        if (FOnDeleteClick)
            FOnDeleteClick(this);
    });
    connect(SpeedButton_DescrSwitch, &QToolButton::clicked, this, [this] { SpeedButton_DescrSwitchClick(); });

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Bevel_TopRow"));
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    rule->setGeometry(2, 20, BoxWidth - 4, 2);

    // Four value labels sit 62 px apart on the row at y 23; the fifth value and the wide error
    // label share the row at y 42.
    Label_Value1 = ValueLabel(this, QStringLiteral("Label_Value1"), 4, 23, 60);
    Label_Value2 = ValueLabel(this, QStringLiteral("Label_Value2"), 66, 23, 60);
    Label_Value3 = ValueLabel(this, QStringLiteral("Label_Value3"), 128, 23, 60);
    Label_Value4 = ValueLabel(this, QStringLiteral("Label_Value4"), 190, 23, 60);
    Label_Value5 = ValueLabel(this, QStringLiteral("Label_Value5"), 4, 42, 60);
    Label_Error = ValueLabel(this, QStringLiteral("Label_Error"), 66, 42, 184);
    // The order here matches the index order of TFamilyView's value texts and hints and of
    // FValueShown.
    FValueLabels = {Label_Value1, Label_Value2, Label_Value3, Label_Value4, Label_Value5};
}

// Painted rather than set as a palette: a palette change travels to every child label
// and would cost more than the rest of an update whenever the error state changes.
void TFrame_SensorBox::SetBoxColour(const QColor& colour)
{
    // Unchanged colour returns at once, so a poll that keeps the error state causes no repaint.
    if (colour == FColour)
        return;
    FColour = colour;
    update();
}

void TFrame_SensorBox::paintEvent(QPaintEvent* event)
{
    {
        // The painter is scoped so it ends before QFrame::paintEvent opens its own painter on the
        // same widget; filling first lets the frame's border be drawn over the colour.
        QPainter painter(this);
        painter.fillRect(rect(), FColour);
    }
    QFrame::paintEvent(event);
}

int TFrame_SensorBox::ChannelNumber() const
{
    return ChannelDisplayNumber(FNumber);
}

QString TFrame_SensorBox::ROMCodeText() const
{
    return RomCodeText(FRecord.ROMCode);
}

void TFrame_SensorBox::UpdateFromRecord(const TChannelRecord& record)
{
    // FRecord is stored before any early return, so Record(), which export and the line states
    // read, holds the newest data even when the box is frozen, ignored or already up to date.
    FRecord = record;
    // The gateway sends every channel again on each poll; a box that already shows the
    // record is left alone, so that an unchanged channel costs no widget any work.
    if (FShownRecord && *FShownRecord == record)
        return;
    // Ignore and Freeze return before FShownRecord is set, so a later copy of the same record is
    // weighed again rather than skipped as already shown.
    switch (UpdateActionFor(FRecord, FNumber)) {
    case TUpdateAction::Ignore:
    case TUpdateAction::Freeze:
        return;
    case TUpdateAction::Clear:
        ClearBox();
        break;
    case TUpdateAction::Show:
        ShowRecord();
        break;
    }
    // Set only after a clear or a show has really been applied; ClearTexts resets it, so the next
    // record after a clear is always applied.
    FShownRecord = record;
}

void TFrame_SensorBox::ShowRecord()
{
    // FROMCodeText must be set before SetShowDescription, which copies it into the label when the
    // ROM code is showing.
    const TSensorView view = DecodeSensorView(FRecord);
    FROMCodeText = view.ROMCodeText;
    SetShowDescription(FShowDescription);
    // A box that changes colour is painted whole at once; otherwise a changed reading
    // waits for the pacer, as the poll's other texts do.
    const QColor colour = ToColor(view.Colour);
    // For example, a channel going from no error to an error gets a new colour: paced is false,
    // the texts are set directly and the whole box repaints at once in the new colour.
    const bool paced = colour == FColour;
    ShowFamily(view.Family, paced);
    SetText(Label_Error, view.ErrorText, paced);
    MarkHelp(Label_Error, FErrorShown, view.ErrorHint, true);
    // The colour is set last, after all texts, so the repaint it triggers already shows the new
    // readings.
    SetBoxColour(colour);
}

void TFrame_SensorBox::SetText(QLabel* label, const QString& text, bool paced)
{
    if (paced)
        TPaintPacer::SetText(label, text);
    else
        label->setText(text);
}

// Hint and cursor are tracked separately in the same TShownHelp, so each is only changed when it
// differs from what was last set.
void TFrame_SensorBox::MarkHelp(QWidget* control, TShownHelp& shown, const QString& hint, bool help)
{
    SetControlHint(control, shown.Hint, hint, help);
    SetHelpCursor(control, shown.Cursor, help);
}

void TFrame_SensorBox::ShowFamily(const TFamilyView& view, bool paced)
{
    MarkHelp(Label_Channel, FChannelShown, view.FamilyHint, true);
    // Each value label gets its text and its hint from the same index of the view, so label i
    // always matches value i of the family.
    for (size_t i = 0; i < FValueLabels.size(); ++i) {
        SetText(FValueLabels[i], view.ValueTexts[i], paced);
        MarkHelp(FValueLabels[i], FValueShown[i], view.ValueHints[i], true);
    }
}

void TFrame_SensorBox::ClearTexts()
{
    // Dropping the shown record makes the next UpdateFromRecord apply its record even if it equals
    // the one shown before the clear.
    FShownRecord.reset();
    ClearLabel(Label_Error);
    FROMCodeText.clear();
    for (QLabel* label : FValueLabels)
        ClearLabel(label);
    // Refreshes the ROM code label, which would otherwise keep the old ROM code text in ROM code
    // mode.
    SetShowDescription(FShowDescription);
}

void TFrame_SensorBox::ClearBox()
{
    ClearTexts();
    SetBoxColour(ToColor(ClWhite));
    // help false removes the hint and restores the normal cursor on the channel, value and error
    // labels that ShowRecord marked.
    MarkHelp(Label_Channel, FChannelShown, QString(), false);
    for (size_t i = 0; i < FValueLabels.size(); ++i)
        MarkHelp(FValueLabels[i], FValueShown[i], QString(), false);
    MarkHelp(Label_Error, FErrorShown, QString(), false);
}

void TFrame_SensorBox::ResetBox()
{
    ClearBox();
    // Only the kept record's ROM code is zeroed; its other fields stay as last received, and
    // ROMCodeText then formats the zeroed code.
    FRecord.ROMCode = {0, 0, 0, 0};
}

void TFrame_SensorBox::SetDescription(const QString& text)
{
    // The description is stored as CutDescription returns it; in ROM code mode the label is not
    // touched and the stored text appears at the next switch.
    FDescription = CutDescription(text);
    if (FShowDescription)
        Label_ROMCode->setText(FDescription);
}

void TFrame_SensorBox::SetShowDescription(bool show)
{
    FShowDescription = show;
    // The label's text, hint and background all follow the mode, and the switch button's hint is
    // chosen for the current mode, so one call keeps all four consistent.
    if (show) {
        Label_ROMCode->setText(FDescription);
        SetControlHint(Label_ROMCode, FROMCodeHint, DescriptionEditHint());
    } else {
        Label_ROMCode->setText(FROMCodeText);
        SetControlHint(Label_ROMCode, FROMCodeHint, RomCodeEditHint());
    }
    Label_ROMCode->setAutoFillBackground(show);
    SetControlHint(SpeedButton_DescrSwitch, FDescrSwitchHint, DescrSwitchHint(show));
}

void TFrame_SensorBox::SetROMCodeClick(TBoxEvent handler)
{
    FOnROMCodeClick = std::move(handler);
}

void TFrame_SensorBox::SetSaveNewClick(TBoxEvent handler)
{
    FOnSaveNewClick = std::move(handler);
}

void TFrame_SensorBox::SetDeleteClick(TBoxEvent handler)
{
    FOnDeleteClick = std::move(handler);
}

void TFrame_SensorBox::SpeedButton_DescrSwitchClick()
{
    SetShowDescription(!FShowDescription);
}

void TFrame_SensorBox::Label_DescriptionClick()
{
    QString text = FDescription;
    // text starts as the current description, so the dialog opens with it filled in; the
    // description changes only when InputQuery returns true.
    if (Dialogs().InputQuery(DescriptionDialogCaption(FNumber), DescriptionDialogPrompt(), text))
        SetDescription(text);
}

void TFrame_SensorBox::Label_ROMCodeClick()
{
    // In description mode the click stays inside the box; in ROM code mode it goes to the owner,
    // and does nothing if no handler is set.
    if (FShowDescription)
        Label_DescriptionClick();
    else if (FOnROMCodeClick)
        FOnROMCodeClick(this);
}
