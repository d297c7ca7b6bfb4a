/*
 * Builds the communication panel by hand at fixed pixel positions and wires each control's signal
 * through Guarded. Each signal goes either to a replacement handler set by the owner or to the
 * frame's own handler. The four setting lists listen to `activated`, which QComboBox emits only
 * for user choices, so positions set with Select run no handler by themselves. The USB tick and
 * the lists keep each other in step: ticking USB selects the fixed USB positions, and a list
 * change sets the tick to whether all four match. ShowCounters mirrors counter snapshots into the
 * counter frame, and a timer refreshes the port list while the link is down.
 */
#include "comm/widgets/FrameKomunikace.h"

#include "comm/widgets/FramePocitadlo.h"
#include "gateway/GatewayMap.h"
#include "platform/widgets/AfPortComboBox.h"
#include "platform/widgets/LinkoraApplication.h"
#include "platform/widgets/PaintPacer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

namespace {
// Every caption is 16 pixels high and is owned by `parent` through Qt's parent-child ownership.
QLabel* Caption(QWidget* parent, const char* text, int x, int y, int w)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(x, y, w, 16);
    return label;
}

// Every setting list sits at x 66 with width 80, so only its row differs.
QComboBox* List(QWidget* parent, const char* name, int y)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(66, y, 80, 21);
    return box;
}

// A negative position, or one at or past the item count, becomes -1, which QComboBox shows as no
// selection. For example, position 20 in a 14-item list selects nothing rather than the last item.
void Select(QComboBox* box, int position)
{
    box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
}
} // namespace

TFrame_Komunikace::TFrame_Komunikace(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Frame_Komunikace"));
    resize(154, 234);

    Caption(this, "COM Port:", 8, 4, 138);
    AfPortComboBox1 = new TAfPortComboBox(this);
    AfPortComboBox1->setObjectName(QStringLiteral("AfPortComboBox1"));
    AfPortComboBox1->setGeometry(8, 20, 138, 21);

    CheckBox_Connect = new QCheckBox(QStringLiteral("Connected"), this);
    CheckBox_Connect->setObjectName(QStringLiteral("CheckBox_Connect"));
    CheckBox_Connect->setGeometry(8, 48, 86, 18);
    CheckBox_USB = new QCheckBox(QStringLiteral("USB"), this);
    CheckBox_USB->setObjectName(QStringLiteral("CheckBox_USB"));
    CheckBox_USB->setGeometry(98, 48, 50, 18);

    Caption(this, "Baud Rate:", 8, 77, 58);
    ComboBox_BaudRate = List(this, "ComboBox_BaudRate", 74);
    Caption(this, "Address:", 8, 101, 58);
    ComboBox_Addr = List(this, "ComboBox_Addr", 98);
    Caption(this, "Parity:", 8, 125, 58);
    Cb_Parity = List(this, "Cb_Parity", 122);
    Caption(this, "Stopbits:", 8, 149, 58);
    Cb_Stopbit = List(this, "Cb_Stopbit", 146);

    Frame_Pocitadlo1 = new TFrame_Pocitadlo(this);
    Frame_Pocitadlo1->setObjectName(QStringLiteral("Frame_Pocitadlo1"));
    Frame_Pocitadlo1->setGeometry(0, 176, 154, 56);

    Timer_Update = new QTimer(this);
    Timer_Update->setObjectName(QStringLiteral("Timer_Update"));
    // At 10000 ms the port list is rescanned every 10 s, but Timer_UpdateTimer skips the rescan
    // while connected.
    Timer_Update->setInterval(PortRefreshMs);

    // Only what the user does counts as a change of a list; selections made by
    // the program run no handler unless it runs one on purpose.
    connect(CheckBox_Connect, &QCheckBox::toggled, this, [this] { Guarded([this] { RunConnectClick(); }); });
    connect(CheckBox_USB, &QCheckBox::toggled, this, [this] { Guarded([this] { CheckBox_USBClick(); }); });
    connect(ComboBox_BaudRate, &QComboBox::activated, this,
        [this] { Guarded([this] { RunSettingChange(OnBaudRateChange); }); });
    connect(
        ComboBox_Addr, &QComboBox::activated, this, [this] { Guarded([this] { RunSettingChange(OnAddrChange); }); });
    connect(Cb_Parity, &QComboBox::activated, this, [this] { Guarded([this] { RunSettingChange(OnParityChange); }); });
    connect(
        Cb_Stopbit, &QComboBox::activated, this, [this] { Guarded([this] { RunSettingChange(OnStopbitChange); }); });
    connect(Timer_Update, &QTimer::timeout, this, [this] { Guarded([this] { Timer_UpdateTimer(); }); });
    Timer_Update->start();
}

bool TFrame_Komunikace::IsConnected() const
{
    // The tick itself is the only record of the connection kept by the frame, so unticking it, by
    // the user or by ShowCounters, is what ends the link.
    return CheckBox_Connect->isChecked();
}

void TFrame_Komunikace::FillLists()
{
    // The builder is called with 0 as its second argument. The list is cleared before the new
    // items go in, and a default position outside the new list leaves nothing selected.
    const auto fill = [](QComboBox* box, void (*builder)(QStringList&, int), int position) {
        QStringList items;
        builder(items, 0);
        box->clear();
        box->addItems(items);
        Select(box, position);
    };
    // Compilation stops if the header's default baud position and the one used to fill the list
    // ever disagree.
    static_assert(DefaultBaudIndex == DefaultBaudPosition, "one default baud rate");
    fill(ComboBox_BaudRate, &FillBaudRateList, DefaultBaudPosition);
    fill(ComboBox_Addr, &FillAddressList, DefaultAddressPosition);
    fill(Cb_Parity, &FillParityList, DefaultParityPosition);
    fill(Cb_Stopbit, &FillStopBitsList, DefaultStopBitsPosition);
}

void TFrame_Komunikace::ShowCounters(const TCounterValues& values)
{
    // The counters report twice a poll, and each time only one or two counts moved: a
    // label is written only when its count did, and painted at the pacer's pace.
    const bool all = !FCountersShown;
    // FCountersShown is false until the first call, so the first snapshot writes all three labels
    // even when every count is 0.
    TFrame_Pocitadlo* f = Frame_Pocitadlo1;
    if (all || values.Rx != FShownCounters.Rx)
        TPaintPacer::SetText(f->Label_Rx, QStringLiteral("Rx = %1").arg(values.Rx));
    if (all || values.Tx != FShownCounters.Tx)
        TPaintPacer::SetText(f->Label_Tx, QStringLiteral("Tx = %1").arg(values.Tx));
    if (all || values.Err != FShownCounters.Err)
        TPaintPacer::SetText(f->Label_Error, QStringLiteral("Err = %1").arg(values.Err));
    FShownCounters = values;
    FCountersShown = true;
    // Visibility follows every snapshot, so the mark disappears as soon as a counted request is
    // answered again.
    Frame_Pocitadlo1->Label_Timeout->setVisible(values.Timeout);
    FLastTimeout = values.Timeout;
    // With UsbErrorLimit at 7, the seventh error while USB is ticked unticks Connected. setChecked
    // emits toggled, so this runs the Connected handler just as a user click would.
    if (values.Err >= UsbErrorLimit && CheckBox_USB->isChecked()) {
        // Over USB a silent gateway is usually an unplugged one: stop polling a dead port.
        CheckBox_Connect->setChecked(false);
        Frame_Pocitadlo1->Label_Timeout->setText(QStringLiteral("Error - Disconnected"));
        // The errors that end the link need not be timeouts (bad CRCs, refused reads):
        // the disconnect is told whatever the timeout flag says.
        Frame_Pocitadlo1->Label_Timeout->setVisible(true);
    } else if (Frame_Pocitadlo1->Label_Timeout->text() != QLatin1String("Timeout")) {
        Frame_Pocitadlo1->Label_Timeout->setText(QStringLiteral("Timeout"));
    }
}

void TFrame_Komunikace::ApplySelections(const TCommSelections& selections)
{
    if (selections.PortName)
        AfPortComboBox1->SetPortName(*selections.PortName);
    if (selections.BaudPosition)
        Select(ComboBox_BaudRate, *selections.BaudPosition);
    if (selections.AddrPosition)
        Select(ComboBox_Addr, *selections.AddrPosition);
    if (selections.ParityPosition)
        Select(Cb_Parity, *selections.ParityPosition);
    if (selections.StopbitPosition)
        Select(Cb_Stopbit, *selections.StopbitPosition);
    // Setting the tick emits toggled, the signal wired to CheckBox_USBClick, so a stored true can
    // also move the four lists to the USB positions.
    if (selections.Usb)
        CheckBox_USB->setChecked(*selections.Usb);
}

TCommSelections TFrame_Komunikace::Selections() const
{
    TCommSelections s;
    // Unlike the input of ApplySelections, every field is filled here; a list with nothing
    // selected reports position -1.
    s.PortName = AfPortComboBox1->PortName();
    s.ComNumber = AfPortComboBox1->ComNumber();
    s.BaudPosition = ComboBox_BaudRate->currentIndex();
    s.AddrPosition = ComboBox_Addr->currentIndex();
    s.ParityPosition = Cb_Parity->currentIndex();
    s.StopbitPosition = Cb_Stopbit->currentIndex();
    s.Usb = CheckBox_USB->isChecked();
    return s;
}

void TFrame_Komunikace::CheckBox_ConnectClick()
{
    // The port cannot be changed while the link is up.
    AfPortComboBox1->setEnabled(!CheckBox_Connect->isChecked());
}

void TFrame_Komunikace::RunConnectClick()
{
    // When the owner set OnConnectClick, the frame's own handler runs only if that replacement
    // calls it.
    if (OnConnectClick)
        OnConnectClick();
    else
        CheckBox_ConnectClick();
}

void TFrame_Komunikace::RunSettingChange(const std::function<void()>& replacement)
{
    // A list without a replacement falls back to ComboBox_BaudRateChange, the check shared by all
    // four lists.
    if (replacement)
        replacement();
    else
        ComboBox_BaudRateChange();
}

bool TFrame_Komunikace::SelectionsAreUsb() const
{
    // All four must match. For example, 115.2 kBd with address 2 (position 1) is not the USB
    // setting, and the tick goes off.
    return ComboBox_BaudRate->currentIndex() == UsbBaudIndex && ComboBox_Addr->currentIndex() == UsbAddrIndex
        && Cb_Parity->currentIndex() == UsbParityIndex && Cb_Stopbit->currentIndex() == UsbStopbitIndex;
}

void TFrame_Komunikace::ComboBox_BaudRateChange()
{
    // setChecked emits nothing when the value is already the same, so repeated checks with
    // unchanged lists cause no further handler runs.
    CheckBox_USB->setChecked(SelectionsAreUsb());
}

void TFrame_Komunikace::CheckBox_USBClick()
{
    // Unticking USB leaves the lists as they are.
    if (!CheckBox_USB->isChecked())
        return;
    // Each list's handler runs right after its own selection, when the lists after it may not hold
    // their USB positions yet.
    Select(ComboBox_BaudRate, UsbBaudIndex);
    RunSettingChange(OnBaudRateChange);
    Select(ComboBox_Addr, UsbAddrIndex);
    RunSettingChange(OnAddrChange);
    Select(Cb_Parity, UsbParityIndex);
    RunSettingChange(OnParityChange);
    Select(Cb_Stopbit, UsbStopbitIndex);
    RunSettingChange(OnStopbitChange);
}

void TFrame_Komunikace::Timer_UpdateTimer()
{
    // The open port's entry is never pulled away by a rescan.
    if (IsConnected())
        return;
    // Refilling the list under an open drop-down would pull the choice from under the user.
    if (AfPortComboBox1->view() && AfPortComboBox1->view()->isVisible())
        return;
    AfPortComboBox1->RefreshPorts();
}
