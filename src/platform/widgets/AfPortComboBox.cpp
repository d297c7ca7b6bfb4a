#include "AfPortComboBox.h"

#include "AfComPort.h"

#include <QRegularExpression>

namespace {
TAfPortComboBox::TPortSource gPortSource = &TAfComPort::AvailablePorts;
}

TAfPortComboBox::TAfPortComboBox(QWidget* parent)
    : QComboBox(parent)
{
    Fill();
    setCurrentIndex(-1);
    connect(this, &QComboBox::currentIndexChanged, this, &TAfPortComboBox::OnIndexChanged);
}

void TAfPortComboBox::SetPortSource(TPortSource source)
{
    gPortSource = source ? source : &TAfComPort::AvailablePorts;
}

int TAfPortComboBox::ComNumberOf(const QString& portName)
{
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(portName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

int TAfPortComboBox::ComNumber() const
{
    return ComNumberOf(FPortName);
}

QString TAfPortComboBox::DisplayName(const QString& portName)
{
    const int n = ComNumberOf(portName);
    return n > 0 ? QStringLiteral("COM %1").arg(n) : portName;
}

void TAfPortComboBox::Fill()
{
    FFilling = true;
    clear();
    QStringList names = gPortSource();
    for (const QString& extra : FExtraPorts)
        if (!names.contains(extra))
            names << extra;
    for (const QString& name : names)
        addItem(DisplayName(name), name);
    FFilling = false;
}

void TAfPortComboBox::SelectRule(const QString& name)
{
    FFilling = true;
    const int i = name.isEmpty() ? -1 : findData(name);
    if (i >= 0) {
        setCurrentIndex(i);
        FPortName = name;
    } else if (count() > 0) {
        setCurrentIndex(0);
        FPortName = itemData(0).toString();
    } else {
        setCurrentIndex(-1);
        FPortName.clear();
    }
    FFilling = false;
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
    Fill();
    SelectRule(current);
}

void TAfPortComboBox::AddExtraPort(const QString& name)
{
    if (name.isEmpty() || FExtraPorts.contains(name))
        return;
    FExtraPorts << name;
    if (findData(name) < 0) {
        FFilling = true;
        addItem(DisplayName(name), name);
        // An item added to an empty list becomes selected; the current port stays as it was.
        setCurrentIndex(FPortName.isEmpty() ? -1 : findData(FPortName));
        FFilling = false;
    }
}

void TAfPortComboBox::OnIndexChanged(int index)
{
    if (FFilling)
        return;
    FPortName = index >= 0 ? itemData(index).toString() : QString();
}
