#include "platform/widgets/AfPortComboBox.h"

#include "platform/AfComPort.h"
#include "platform/NetworkLine.h"

#include <QDir>
#include <QFileInfo>

namespace {
TAfPortComboBox::TPortSource gPortSource = &TAfComPort::AvailablePorts;
// Item data beside the port name: true for a port that is not there.
constexpr int AbsentRole = Qt::UserRole + 1;
} // namespace

TAfPortComboBox::TAfPortComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &TAfPortComboBox::OnIndexChanged);
    // A long path and its absent mark do not fit the list's width.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setToolTip(text); });
}

void TAfPortComboBox::SetPortSource(TPortSource source)
{
    gPortSource = source ? source : &TAfComPort::AvailablePorts;
}

int TAfPortComboBox::ComNumber() const
{
    return TAfComPort::ComNumberOf(FPortName);
}

QString TAfPortComboBox::DisplayName(const QString& portName)
{
    const int n = TAfComPort::ComNumberOf(portName);
    return n > 0 ? QStringLiteral("COM %1").arg(n) : portName;
}

bool TAfPortComboBox::Present(const QString& name) const
{
    // A device server is only found out by connecting to it; its name is taken as given.
    if (IsNetworkPortName(name))
        return true;
    // A port named by its path (a pseudo-terminal's link) is there when the path is.
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name);
    return true;
}

void TAfPortComboBox::Fill()
{
    FFilling = true;
    clear();
    const QStringList system = FListed ? gPortSource() : QStringList();
    for (const QString& name : system)
        addItem(DisplayName(name), name);
    for (const QString& extra : std::as_const(FExtraPorts)) {
        if (FindPort(extra) >= 0)
            continue;
        addItem(DisplayName(extra), extra);
        if (!Present(extra)) {
            setItemText(count() - 1, DisplayName(extra) + QString::fromLatin1(AbsentMark));
            setItemData(count() - 1, true, AbsentRole);
        }
    }
    FFilling = false;
}

int TAfPortComboBox::FindPort(const QString& name) const
{
    const int number = TAfComPort::ComNumberOf(name);
    for (int i = 0; i < count(); ++i) {
        const QString item = itemData(i).toString();
        if (item == name || (number > 0 && TAfComPort::ComNumberOf(item) == number))
            return i;
    }
    return -1;
}

void TAfPortComboBox::SelectRule(const QString& name)
{
    FFilling = true;
    int i = name.isEmpty() ? -1 : FindPort(name);
    if (!FListed)
        FPendingRule = name;
    if (i < 0 && !name.isEmpty()) {
        // A path the system does not list may still be there: a pseudo-terminal's link.
        // Whether a port by name is there is not known before the system is asked.
        const bool named = QDir::isAbsolutePath(name) || IsNetworkPortName(name);
        const bool present = named ? Present(name) : !FListed;
        addItem(present ? DisplayName(name) : DisplayName(name) + QString::fromLatin1(AbsentMark), name);
        i = count() - 1;
        setItemData(i, !present, AbsentRole);
    }
    if (i >= 0) {
        setCurrentIndex(i);
        FPortName = itemData(i).toString();
    } else if (count() > 0) {
        setCurrentIndex(0);
        FPortName = itemData(0).toString();
    } else {
        setCurrentIndex(-1);
        FPortName.clear();
    }
    FFilling = false;
}

bool TAfPortComboBox::PortAbsent() const
{
    const int i = currentIndex();
    return i >= 0 && itemData(i, AbsentRole).toBool();
}

void TAfPortComboBox::SetPortName(const QString& name)
{
    if (name == FPortName)
        return;
    SelectRule(name);
}

void TAfPortComboBox::RefreshPorts()
{
    const QString current = FPortName;
    FListed = true;
    Fill();
    SelectRule(current);
}

void TAfPortComboBox::ListPorts()
{
    if (FListed)
        return;
    FListed = true;
    Fill();
    if (FPendingRule) {
        SelectRule(*FPendingRule);
        FPendingRule.reset();
        return;
    }
    // No port was chosen yet; none is until the user or a refresh chooses one.
    FFilling = true;
    setCurrentIndex(-1);
    FFilling = false;
}

void TAfPortComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    if (FListed || FListingQueued)
        return;
    FListingQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { ListPorts(); }, Qt::QueuedConnection);
}

void TAfPortComboBox::showPopup()
{
    ListPorts();
    QComboBox::showPopup();
}

void TAfPortComboBox::AddExtraPort(const QString& name)
{
    if (name.isEmpty() || FExtraPorts.contains(name))
        return;
    FExtraPorts << name;
    // Listed again from scratch, so that a port already kept as the absent choice is
    // now shown as what it is.
    const QString current = FPortName;
    Fill();
    if (!current.isEmpty()) {
        SelectRule(current);
        return;
    }
    // An item added to an empty list becomes selected; no port is chosen yet.
    FFilling = true;
    setCurrentIndex(-1);
    FFilling = false;
}

void TAfPortComboBox::OnIndexChanged(int index)
{
    if (FFilling)
        return;
    FPortName = index >= 0 ? itemData(index).toString() : QString();
}
