/*
 * A non-modal dialog for a gateway's port settings: panels for COM 0 and COM 1 (the USB panel is
 * built but stays hidden) and, in the expert view, the 1-Wire power-control choice.
 * ShowSettingsBlock fills the controls from a read register block. A user edit gives its control
 * change mark 1 and enables Save and Cancel. Save turns the marked edits into register writes
 * offered through the communicator set by BindCommunicator, and clears the marks only when
 * OfferWrites returns true. Layout uses fixed geometry in Relayout, which runs again whenever the
 * expert section is shown or hidden.
 */
#include "ui/widgets/DlgGWYSettings.h"
#include "platform/widgets/HouseLook.h"

#include "ui/widgets/FramePortServiceRegs.h"
#include "ui/widgets/FrameSensorBox.h"
#include "gateway/GWYKomunikator.h"
#include "platform/widgets/LinkoraApplication.h"
#include "gateway/PortSettings.h"
#include "platform/widgets/ControlHint.h"
#include "platform/widgets/WindowPlace.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {
const QColor HotLight(0, 102, 204);
constexpr int Margin = 8;
constexpr int PanelGap = 8;
constexpr int TitleHeight = 22;

QFont DialogFont(bool bold = false)
{
    return FormFont(bold);
}

// A title bar across the dialog: white bold text on the hot-light colour.
QLabel* TitleBar(QWidget* parent, const char* name, const char* text)
{
    // The label fills its background, so the palette's Window colour shows as a bar.
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(DialogFont(true));
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, HotLight);
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    label->setIndent(6);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Not auto-default, so Enter in a field does not press a button.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

// Only a title bar with system menu and close box.
TdlgGWYSettings::TdlgGWYSettings(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("dlgGWYSettings"));
    setFont(DialogFont());
    // Non-modal, so the main window stays usable while the dialog is open.
    setModal(false);
    FormCreate();
}

void TdlgGWYSettings::FormCreate()
{
    Label_PortTitle = TitleBar(this, "Label_PortTitle", "Port Settings");

    const auto panel = [this](const char* name, const char* caption) {
        auto* frame = new TFrame_PortServiceRegs(this);
        frame->setObjectName(QString::fromLatin1(name));
        frame->Label_Caption->setText(QString::fromLatin1(caption));
        // Every panel edit arrives in CB_RepeaterChange with the control that changed.
        frame->OnValueChange = [this](QWidget* sender) { CB_RepeaterChange(sender); };
        return frame;
    };
    Frm_RS485 = panel("Frm_RS485", "COM 0 (RS485)");
    Frm_RS232 = panel("Frm_RS232", "COM 1 (RS232)");
    Frm_USB = panel("Frm_USB", "COM 2 (USB)");
    Frm_RS485->SetDelayFractions(true);
    // The USB port's values are fixed, so its baud and address lists are not editable.
    Frm_USB->ComboBox_BaudRate->setEnabled(false);
    Frm_USB->ComboBox_Addr->setEnabled(false);
    SetControlHint(Frm_USB, QStringLiteral("Fixed values"));
    Frm_USB->hide();

    Label_ExpertTitle = TitleBar(this, "Label_ExpertTitle", "Expert Settings");
    Label_PowerLine = new QLabel(QStringLiteral("1-Wire lines power control"), this);
    Label_PowerLine->setObjectName(QStringLiteral("Label_PowerLine"));
    Label_PowerLine->setFont(DialogFont(true));
    ComboBox_PowerLine = new QComboBox(this);
    ComboBox_PowerLine->setObjectName(QStringLiteral("ComboBox_PowerLine"));
    ComboBox_PowerLine->setEditable(false);
    ComboBox_PowerLine->addItems(PowerLineTexts());
    // No row is shown until a settings block arrives.
    ComboBox_PowerLine->setCurrentIndex(-1);
    SetControlHint(ComboBox_PowerLine,
        QStringLiteral("1-Wire lines power control (see the description of Modbus registers, address 1055). "));
    connect(ComboBox_PowerLine, &QComboBox::currentIndexChanged, this,
        [this] { Guarded([this] { CB_RepeaterChange(ComboBox_PowerLine); }); });

    iBtn_RestoreDef = Button(this, "iBtn_RestoreDef", "Restore Defaults");
    iBtn_Save = Button(this, "iBtn_Save", "Save");
    iBtn_Cancel = Button(this, "iBtn_Cancel", "Cancel");
    connect(iBtn_RestoreDef, &QPushButton::clicked, this, [this] { Guarded([this] { iBtn_RestoreDefClick(); }); });
    connect(iBtn_Save, &QPushButton::clicked, this, [this] { Guarded([this] { iBtn_SaveClick(); }); });
    connect(iBtn_Cancel, &QPushButton::clicked, this, [this] { Guarded([this] { iBtn_CancelClick(); }); });

    // ResetView already leaves Save and Cancel off and Restore on. SetExpertVisible runs Relayout,
    // which needs every widget above to exist.
    ResetView();
    SetButtons(false, false, true);
    SetControlHint(iBtn_Save, QStringLiteral("Send new values"));
    SetControlHint(iBtn_Cancel, QStringLiteral("Discard changes"));
    SetExpertVisible(false);
}

void TdlgGWYSettings::Relayout()
{
    // Two panels side by side; the USB panel stays hidden and takes no room.
    const int w = TFrame_PortServiceRegs::PanelWidth;
    // Example: a PanelWidth of 300 gives 608 for the content and 624 for the dialog with both
    // margins.
    const int contentWidth = 2 * w + PanelGap;
    const int width = contentWidth + 2 * Margin;
    int y = 0;
    Label_PortTitle->setGeometry(0, y, width, TitleHeight);
    y += TitleHeight + 4;
    Frm_RS485->move(Margin, y);
    Frm_RS232->move(Margin + w + PanelGap, y);
    // The USB panel starts at the dialog's right edge, outside the fixed width; hidden, it takes
    // no room.
    Frm_USB->move(Margin + 2 * (w + PanelGap), y);
    y += TFrame_PortServiceRegs::PanelHeight + 4;
    if (FExpertVisible) {
        Label_ExpertTitle->setGeometry(0, y, width, TitleHeight);
        y += TitleHeight + 6;
        Label_PowerLine->setGeometry(Margin, y, width - 2 * Margin, 16);
        y += 18;
        ComboBox_PowerLine->setGeometry(Margin, y, width - 2 * Margin, 21);
        y += 21 + 8;
    }
    y += 2;
    // The separator is made on the first layout and found by name afterwards.
    if (!findChild<QFrame*>(QStringLiteral("Bevel1"))) {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("Bevel1"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
    }
    findChild<QFrame*>(QStringLiteral("Bevel1"))->setGeometry(Margin, y, width - 2 * Margin, 2);
    y += 8;
    iBtn_RestoreDef->setGeometry(Margin, y, 110, 25);
    iBtn_Cancel->setGeometry(width - Margin - 75, y, 75, 25);
    // Save sits 6 px left of Cancel, both against the right margin.
    iBtn_Save->setGeometry(width - Margin - 75 - 6 - 75, y, 75, 25);
    y += 25 + Margin;
    // Fixed to the computed height, so the dialog shrinks and grows with the expert section.
    setFixedSize(width, y);
}

void TdlgGWYSettings::SetButtons(bool save, bool cancel, bool restore)
{
    iBtn_Save->setEnabled(save);
    iBtn_Cancel->setEnabled(cancel);
    iBtn_RestoreDef->setEnabled(restore);
}

void TdlgGWYSettings::BindCommunicator(TGWYKomunikator* communicator)
{
    FCommunicator = communicator;
    // Each panel fills its lists for its own port: 0, 1 and 2.
    Frm_RS485->FillLists(0);
    Frm_RS232->FillLists(1);
    Frm_USB->FillLists(2);
}

void TdlgGWYSettings::ResetView()
{
    for (TFrame_PortServiceRegs* frame : {Frm_RS485, Frm_RS232, Frm_USB})
        frame->ClearValues();
    {
        const QSignalBlocker quiet(ComboBox_PowerLine);
        ComboBox_PowerLine->setCurrentIndex(-1);
    }
    SetChangedMark(ComboBox_PowerLine, 0);
    iBtn_CancelClick();
}

void TdlgGWYSettings::ShowSettingsBlock(const TRegisterBlock& block)
{
    // The register at SettingsBlockStart + n is word n of the block.
    const auto reg = [&block](uint16_t address) { return block[address - SettingsBlockStart]; };
    // Baud rate, address, parity, stop bits, delay: the order the values are shown in.
    static constexpr TPortSetting ShowOrder[] = {TPortSetting::BaudRate, TPortSetting::Address, TPortSetting::Parity,
        TPortSetting::StopBits, TPortSetting::Delay};
    // Only the two visible panels are filled; the USB panel keeps its cleared values.
    for (const auto& [frame, port] : {std::pair {Frm_RS485, 0}, std::pair {Frm_RS232, 1}})
        for (TPortSetting setting : ShowOrder)
            frame->ShowRegister(setting, reg(PortSettingRegister(setting, port)));
    const uint16_t power = reg(Reg::PowerControl);
    // The power choice is updated only when it is not edited, when it differs and when its list is
    // not open. A polled block thus neither undoes a pending choice nor moves the list under the
    // user.
    if (ChangedMark(ComboBox_PowerLine) == 0 && power != ComboBox_PowerLine->currentIndex()
        && !ListOpen(ComboBox_PowerLine))
        ShowRowUnmarked(ComboBox_PowerLine, power);
}

void TdlgGWYSettings::ShowExpert()
{
    SetExpertVisible(true);
    ShowNonModal();
}

void TdlgGWYSettings::SetExpertVisible(bool visible)
{
    FExpertVisible = visible;
    Label_ExpertTitle->setVisible(visible);
    Label_PowerLine->setVisible(visible);
    ComboBox_PowerLine->setVisible(visible);
    Relayout();
}

void TdlgGWYSettings::ShowNonModal()
{
    // Centred only when the dialog opens from hidden; an open window stays where it was moved.
    if (!isVisible() && parentWidget())
        CentreOnOwner(this, parentWidget());
    show();
    raise();
    activateWindow();
}

void TdlgGWYSettings::CB_RepeaterChange(QWidget* sender)
{
    // Mark 1 means edited; Save writes only marked controls.
    SetChangedMark(sender, 1);
    SetButtons(true, true, true);
}

void TdlgGWYSettings::iBtn_SaveClick()
{
    if (!FCommunicator)
        return;
    Frm_RS485->SelectFirstRowOfEmptyMarked();
    Frm_RS232->SelectFirstRowOfEmptyMarked();
    // A power edit with no row chosen gets row 0 with signals blocked, so the write has a value
    // and the change handler does not run.
    if (ChangedMark(ComboBox_PowerLine) == 1 && ComboBox_PowerLine->currentIndex() < 0) {
        const QSignalBlocker quiet(ComboBox_PowerLine);
        ComboBox_PowerLine->setCurrentIndex(0);
    }
    const TSettingEdit power {ChangedMark(ComboBox_PowerLine) == 1, ComboBox_PowerLine->currentIndex()};
    const QVector<TRegWrite> writes = BuildSettingsWriteList(Frm_RS485->Edits(), Frm_RS232->Edits(), power);
    // When the writes are not made, the marks and buttons stay, so the user can try again.
    if (!OfferWrites(*FCommunicator, writes))
        return;
    Frm_RS485->ClearChangedMarks();
    Frm_RS232->ClearChangedMarks();
    SetChangedMark(ComboBox_PowerLine, 0);
    SetButtons(false, false, true);
}

void TdlgGWYSettings::iBtn_CancelClick()
{
    for (TFrame_PortServiceRegs* frame : {Frm_RS485, Frm_RS232, Frm_USB})
        frame->ClearChangedMarks();
    // Only the marks are cleared; the values shown are not put back here.
    SetChangedMark(ComboBox_PowerLine, 0);
    SetButtons(false, false, true);
}

void TdlgGWYSettings::iBtn_RestoreDefClick()
{
    // Selected with the notification attached: only the controls whose value really
    // changes are marked, and only those are written by the next save.
    for (const auto& [frame, port] : {std::pair {Frm_RS485, 0}, std::pair {Frm_RS232, 1}}) {
        static constexpr TPortSetting Order[] = {TPortSetting::BaudRate, TPortSetting::Address, TPortSetting::Parity,
            TPortSetting::StopBits, TPortSetting::Delay};
        for (TPortSetting setting : Order) {
            // Defaults are register values. Combo controls get the row holding that value, and the
            // delay spin box gets the value itself.
            const uint16_t value = DefaultSettingValue(PortSettingRegister(setting, port));
            if (setting == TPortSetting::Delay)
                frame->SpEdit_Delay->setValue(value);
            else
                static_cast<QComboBox*>(frame->Control(setting))->setCurrentIndex(PortSettingRow(setting, value));
        }
    }
    ComboBox_PowerLine->setCurrentIndex(DefaultSettingValue(Reg::PowerControl));
    // Restore stays off until Save or Cancel.
    SetButtons(true, true, false);
}

void TdlgGWYSettings::FormClose()
{
    // Closing hides the expert section, so the next plain opening shows only the ports.
    SetExpertVisible(false);
}

void TdlgGWYSettings::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    QDialog::closeEvent(event);
}

void TdlgGWYSettings::reject()
{
    // Escape closes the window like its close box; the edits stay for the next opening.
    FormClose();
    // Hides without calling QDialog::reject, so no result is set and neither rejected nor finished
    // is emitted.
    hide();
}
