/*
 * Builds one port's panel of serial settings: four read-only lists (baud rate, address, parity,
 * stop bits) and a delay spin box in milliseconds. Values from the gateway go through
 * ShowRegister, while a user change marks its control through a "Tag" property; a marked control
 * ignores polled values until ClearChangedMarks or ClearValues resets it, and Edits reports each
 * control's row or delay together with its mark. FillLists fills the lists for one port, and
 * ShowRegister turns a register value into a row of them. A "KeptRow" property holds the selection
 * while a value outside the list leaves a box empty.
 */
#include "ui/widgets/FramePortServiceRegs.h"
#include "platform/widgets/HouseLook.h"

#include "gateway/GatewayMap.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVariant>
#include <cmath>

namespace {
// Dynamic property names: the mark is 1 after a user change and 0 otherwise.
const char* const TagProperty = "Tag";
const char* const KeptRowProperty = "KeptRow";

QFont PanelFont(bool bold = false)
{
    return FormFont(bold);
}

// Caption label at x 6 and box at x 66; the label sits 3 pixels lower to line up with the 21-pixel
// box. Only the box is returned, the label belongs to the parent.
QComboBox* ValueBox(QWidget* parent, const char* name, const char* caption, int y)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setGeometry(6, y + 3, 58, 16);
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    box->setMaxVisibleItems(16);
    box->setGeometry(66, y, 78, 21);
    return box;
}
} // namespace

// Such as 150.0 showing as "150"; other values go to the base class, which formats them with the
// box's decimals.
QString TDelaySpinEdit::textFromValue(double value) const
{
    // Whole milliseconds without a decimal part; a typed fraction as typed.
    if (value == std::trunc(value))
        return locale().toString(static_cast<int>(value));
    return QDoubleSpinBox::textFromValue(value);
}

// A null control counts as unmarked.
int ChangedMark(const QWidget* control)
{
    return control ? control->property(TagProperty).toInt() : 0;
}

void SetChangedMark(QWidget* control, int mark)
{
    if (control)
        control->setProperty(TagProperty, mark);
}

// An open popup counts as the user choosing, so ShowRegister leaves the box alone then.
bool ListOpen(const QComboBox* box)
{
    return box->view() && box->view()->isVisible();
}

void ShowRowUnmarked(QComboBox* box, uint16_t row)
{
    // Blocked so that a polled value never reaches the change handler, which would mark the box as
    // edited.
    const QSignalBlocker quiet(box);
    if (row >= box->count()) {
        // Nothing in the list stands for the value: the text goes. A read-only box shows
        // its current row's text, so the row is put aside and kept as the selected row.
        const int keep = SelectedRow(box);
        box->setCurrentIndex(-1);
        box->setProperty(KeptRowProperty, keep);
        return;
    }
    // A value in range ends any kept row.
    box->setProperty(KeptRowProperty, QVariant());
    box->setCurrentIndex(row);
}

int SelectedRow(const QComboBox* box)
{
    const QVariant kept = box->property(KeptRowProperty);
    // The kept row wins, because currentIndex is -1 while the box is empty.
    return kept.isValid() ? kept.toInt() : box->currentIndex();
}

TFrame_PortServiceRegs::TFrame_PortServiceRegs(QWidget* parent)
    : QFrame(parent)
{
    setFont(PanelFont());
    resize(PanelWidth, PanelHeight);

    Label_Caption = new QLabel(this);
    Label_Caption->setObjectName(QStringLiteral("Label_Caption"));
    Label_Caption->setFont(PanelFont(true));
    Label_Caption->setGeometry(6, 4, 138, 16);

    // The four lists are stacked 25 pixels apart.
    ComboBox_BaudRate = ValueBox(this, "ComboBox_BaudRate", "Baud rate:", 24);
    ComboBox_Addr = ValueBox(this, "ComboBox_Addr", "Address:", 49);
    Cb_Parity = ValueBox(this, "Cb_Parity", "Parity:", 74);
    Cb_Stopbits = ValueBox(this, "Cb_Stopbits", "Stopbits:", 99);

    auto* delayCaption = new QLabel(QStringLiteral("Delay:"), this);
    delayCaption->setGeometry(6, 127, 58, 16);
    SpEdit_Delay = new TDelaySpinEdit(this);
    SpEdit_Delay->setObjectName(QStringLiteral("SpEdit_Delay"));
    SpEdit_Delay->setRange(0, DelayMaximum);
    SpEdit_Delay->setSingleStep(DelayStep);
    SpEdit_Delay->setSuffix(QStringLiteral(" ms"));
    SpEdit_Delay->setDecimals(0);
    SpEdit_Delay->setGeometry(66, 124, 78, 21);

    // All five controls share one handler, which gets the control that changed.
    for (QComboBox* box : {ComboBox_BaudRate, ComboBox_Addr, Cb_Parity, Cb_Stopbits})
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { ComboBox_BaudRateChange(box); });
    connect(SpEdit_Delay, &QDoubleSpinBox::valueChanged, this, [this] { ComboBox_BaudRateChange(SpEdit_Delay); });
    ClearChangedMarks();
}

void TFrame_PortServiceRegs::SetDelayFractions(bool fractions)
{
    // Changing decimals can round the value and emit valueChanged, which would mark the box.
    const QSignalBlocker quiet(SpEdit_Delay);
    SpEdit_Delay->setDecimals(fractions ? 1 : 0);
}

void TFrame_PortServiceRegs::FillLists(int portIndex)
{
    FPortIndex = portIndex;
    // Each list is rebuilt for this port, with signals blocked so refilling marks nothing; index
    // -1 leaves it empty until a register arrives.
    const auto fill = [portIndex](QComboBox* box, void (*builder)(QStringList&, int)) {
        QStringList rows;
        builder(rows, portIndex);
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(rows);
        box->setCurrentIndex(-1);
    };
    fill(ComboBox_BaudRate, FillBaudRateList);
    fill(ComboBox_Addr, FillAddressList);
    fill(Cb_Parity, FillParityList);
    fill(Cb_Stopbits, FillStopBitsList);
}

void TFrame_PortServiceRegs::ComboBox_BaudRateChange(QWidget* sender)
{
    // A user choice marks the control and drops any kept row, since the box now shows what was
    // picked.
    SetChangedMark(sender, 1);
    if (auto* box = qobject_cast<QComboBox*>(sender))
        box->setProperty(KeptRowProperty, QVariant());
    if (OnValueChange)
        OnValueChange(sender);
}

void TFrame_PortServiceRegs::ClearValues()
{
    for (QComboBox* box : {ComboBox_BaudRate, ComboBox_Addr, Cb_Parity, Cb_Stopbits}) {
        box->setCurrentIndex(-1);
        box->setProperty(KeptRowProperty, QVariant());
        SetChangedMark(box, 0);
    }
    // ShowRegister may have raised the maximum for a large gateway value; this restores the normal
    // range.
    SpEdit_Delay->setMaximum(DelayMaximum);
    // Not blocked, so the change handler runs and OnValueChange hears it; the mark it sets is
    // reset to 0 on the next line.
    SpEdit_Delay->setValue(0);
    SetChangedMark(SpEdit_Delay, 0);
}

void TFrame_PortServiceRegs::ClearChangedMarks()
{
    for (QWidget* control : {static_cast<QWidget*>(ComboBox_BaudRate), static_cast<QWidget*>(ComboBox_Addr),
             static_cast<QWidget*>(Cb_Parity), static_cast<QWidget*>(Cb_Stopbits), static_cast<QWidget*>(SpEdit_Delay)})
        SetChangedMark(control, 0);
}

QWidget* TFrame_PortServiceRegs::Control(TPortSetting setting) const
{
    switch (setting) {
    case TPortSetting::Address:
        return ComboBox_Addr;
    case TPortSetting::BaudRate:
        return ComboBox_BaudRate;
    case TPortSetting::Parity:
        return Cb_Parity;
    case TPortSetting::StopBits:
        return Cb_Stopbits;
    case TPortSetting::Delay:
        return SpEdit_Delay;
    }
    return nullptr;
}

void TFrame_PortServiceRegs::ShowRegister(TPortSetting setting, uint16_t value)
{
    QWidget* control = Control(setting);
    // A marked control keeps the user's edit over any polled value.
    if (ChangedMark(control) > 0)
        return;
    if (setting == TPortSetting::Delay) {
        // An equal value changes nothing.
        if (SpEdit_Delay->value() == value)
            return;
        const QSignalBlocker quiet(SpEdit_Delay);
        // The gateway may hold more than the list offers; show what it holds, not 200.
        SpEdit_Delay->setMaximum(std::max<double>(DelayMaximum, value));
        SpEdit_Delay->setValue(value);
        return;
    }
    auto* box = static_cast<QComboBox*>(control);
    // A row at or past the list's end means no item stands for the value, and ShowRowUnmarked then
    // empties the box.
    const uint16_t row = PortSettingRow(setting, value);
    // Compared with what the box shows, so that a box emptied by a value outside its
    // list shows the row again when a valid value returns.
    if (row == box->currentIndex() || ListOpen(box))
        return;
    ShowRowUnmarked(box, row);
}

TSettingEdit TFrame_PortServiceRegs::Edit(TPortSetting setting) const
{
    QWidget* control = Control(setting);
    TSettingEdit edit;
    // Only a mark of exactly 1 counts as an edit.
    edit.Marked = ChangedMark(control) == 1;
    if (setting == TPortSetting::Delay)
        edit.Row = static_cast<int>(std::trunc(SpEdit_Delay->value()));
    else
        edit.Row = static_cast<QComboBox*>(control)->currentIndex();
    return edit;
}

TPortEdits TFrame_PortServiceRegs::Edits() const
{
    TPortEdits edits;
    // The edits take the same order as PortSettingRegs.
    for (size_t i = 0; i < PortSettingRegs.size(); ++i)
        edits[i] = Edit(PortSettingRegs[i].Setting);
    return edits;
}

void TFrame_PortServiceRegs::SelectFirstRowOfEmptyMarked()
{
    for (QComboBox* box : {ComboBox_BaudRate, ComboBox_Addr, Cb_Parity, Cb_Stopbits}) {
        // A marked box with nothing selected gets row 0; the blocker stops the handler from
        // running again.
        if (ChangedMark(box) == 1 && box->currentIndex() < 0 && box->count() > 0) {
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(0);
        }
    }
}
