#pragma once
// One row of a device search window: a device the gateway found on the line, its
// device index, and the "Save" button that stores it into a channel.

#include "gateway/ChannelRecord.h"

#include <QFrame>
#include <functional>

class QLabel;
class QToolButton;
class TFrame_SensorNewBox;

using TFoundRowEvent = std::function<void(TFrame_SensorNewBox*)>;

class TFrame_SensorNewBox : public QFrame
{
    Q_OBJECT
public:
    static constexpr int RowWidth = 254;
    static constexpr int RowHeight = 36;

    // Takes the next number of the program-wide row counter.
    explicit TFrame_SensorNewBox(QWidget* parent = nullptr);
    // With an explicit row number 1..40; the row counter is left alone.
    TFrame_SensorNewBox(int rowNumber, QWidget* parent);

    void ClearRow();
    // Shows the device of a record built from a found-device block, if the record is
    // meant for this row and carries a ROM code; otherwise the row keeps what it shows.
    void ShowFoundDevice(const TChannelRecord& record);
    void SetSaveClick(TFoundRowEvent handler) { FOnSaveClick = std::move(handler); }

    int RowNumber() const { return FRowNumber; }
    int Index() const { return FIndex; }
    bool ShowsDevice() const;

    QLabel* Label_Channel = nullptr;
    QLabel* Label_ROMCode = nullptr;
    QLabel* Label_Index = nullptr;
    QToolButton* SpeedButton_Save = nullptr;

private:
    void Build();

    int FRowNumber = 0;
    int FIndex = 0;
    TFoundRowEvent FOnSaveClick;
};
