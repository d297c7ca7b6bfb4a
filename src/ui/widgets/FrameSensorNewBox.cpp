/*
 * Shows one row of a device search result: a found device's ROM code and device index, and a Save
 * button that the owner's handler acts on. The Save button's enabled state is the row's only
 * record of whether it shows a device: ClearRow disables it and ShowFoundDevice enables it. Rows
 * are numbered from a program-wide counter unless given a number, and ShowFoundDevice only accepts
 * records that FoundRowShows assigns to this row's number.
 */
#include "ui/widgets/FrameSensorNewBox.h"

#include "gateway/DeviceSearch.h"
#include "ui/widgets/FrameSensorBox.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/ControlHint.h"

#include <QLabel>
#include <QToolButton>

namespace {
// Raised only by the counting constructor; rows built with an explicit number leave it unchanged.
int GRowCounter = 0;

} // namespace

TFrame_SensorNewBox::TFrame_SensorNewBox(QWidget* parent)
    : TFrame_SensorNewBox(++GRowCounter, parent)
{
}

TFrame_SensorNewBox::TFrame_SensorNewBox(int rowNumber, QWidget* parent)
    : QFrame(parent)
    , FRowNumber(rowNumber)
{
    Build();
    Label_Channel->setText(FoundRowChannelText(FRowNumber));
    // Starts empty with Save disabled, so a new row reports no device until ShowFoundDevice
    // accepts a record.
    ClearRow();
}

void TFrame_SensorNewBox::Build()
{
    setFixedSize(RowWidth, RowHeight);
    // The white window colour set below only shows because background filling is turned on here.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);

    Label_Channel = new QLabel(this);
    Label_Channel->setObjectName(QStringLiteral("Label_Channel"));
    Label_Channel->setGeometry(6, 2, 22, 15);
    Label_Channel->setFont(FormFont(true));

    Label_ROMCode = new QLabel(this);
    Label_ROMCode->setObjectName(QStringLiteral("Label_ROMCode"));
    Label_ROMCode->setGeometry(30, 2, 161, 15);
    Label_ROMCode->setFont(FormFont(false));

    Label_Index = new QLabel(this);
    Label_Index->setObjectName(QStringLiteral("Label_Index"));
    Label_Index->setGeometry(30, 20, 161, 15);
    Label_Index->setFont(FormFont(false));

    SpeedButton_Save = new QToolButton(this);
    SpeedButton_Save->setObjectName(QStringLiteral("SpeedButton_Save"));
    SpeedButton_Save->setGeometry(198, 8, 47, 19);
    SpeedButton_Save->setText(QStringLiteral("Save"));
    SpeedButton_Save->setFont(FormFont(false));
    SpeedButton_Save->setCursor(Qt::PointingHandCursor);
    SetControlHint(SpeedButton_Save, QString::fromLatin1(FindNewHints::Save));
    // The click is passed to the owner only when a handler is set; a disabled button emits no
    // click at all.
    connect(SpeedButton_Save, &QToolButton::clicked, this, [this] {
        if (FOnSaveClick)
            FOnSaveClick(this);
    });
}

void TFrame_SensorNewBox::ClearRow()
{
    Label_ROMCode->clear();
    Label_Index->clear();
    SpeedButton_Save->setEnabled(false);
}

bool TFrame_SensorNewBox::ShowsDevice() const
{
    // The enabled Save button stands for a shown device, so this stays true until ClearRow runs.
    return SpeedButton_Save->isEnabled();
}

void TFrame_SensorNewBox::ShowFoundDevice(const TChannelRecord& record)
{
    // A rejected record leaves the row's labels, index and button exactly as they were.
    if (!FoundRowShows(record, FRowNumber))
        return;
    // The device index is taken from the record's first value and kept for Index() as well as
    // shown.
    FIndex = record.Values[0];
    Label_ROMCode->setText(RomCodeText(record.ROMCode));
    Label_Index->setText(FoundIndexText(FIndex));
    SpeedButton_Save->setEnabled(true);
}
