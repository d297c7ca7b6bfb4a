#pragma once
// The 20 channel boxes of one 1-Wire line under a caption naming the line and its state.

#include "gateway/LineRows.h"
#include "ui/widgets/FrameSensorBox.h"

#include <QFrame>
#include <QList>
#include <vector>

class QLabel;
class QToolButton;

class TFrame_LineTab : public QFrame
{
    Q_OBJECT
public:
    static constexpr int TabWidth = 512;
    static constexpr int TabHeight = 662;
    static constexpr int BoxesPerLine = 20;

    // Takes the next number of the program-wide line counter; its boxes take the next
    // 20 numbers of the box counter.
    explicit TFrame_LineTab(QWidget* parent = nullptr);
    // With an explicit line number 1 or 2; the boxes get sequence numbers
    // (line - 1) * 20 + 1 ..; neither counter changes.
    TFrame_LineTab(int lineNumber, QWidget* parent);

    void ShowLineState(int code);
    void ShowLineName();
    void ResetLine();
    void SetAddNewMode(bool addNew);
    void SetShowDescriptions(bool show);
    void ClearDescriptions();
    void AssignDescriptions(const TDynamicBackupArray& rows, int lastIndex);
    void AppendBackupRows(TDynamicBackupArray& rows) const;
    void AppendLogRecords(TDynamicLogArray& records) const;
    void AddBoxesTo(QList<TFrame_SensorBox*>& list) const;
    // Add-new view and the "Add New" button disabled; the owner shows the search
    // window after it (connect to SpeedButton_AddNew's clicked) and, when that
    // closes, re-enables the button and calls SetAddNewMode(false).
    void SpeedButton_AddNewClick();

    int LineNumber() const { return FLineNumber; }
    QString LineName() const { return FLineName; }
    // The frame's colour, which shows the line's state.
    QColor Colour() const { return FColour; }
    TFrame_SensorBox* Box(int index) const { return FBoxList.at(static_cast<size_t>(index)); }
    const std::vector<TFrame_SensorBox*>& Boxes() const { return FBoxList; }

    static int LineCounter();

    QLabel* Label_Caption = nullptr;
    QToolButton* SpeedButton_AddNew = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Build(int firstBoxNumber);
    void SetFrameColour(const QColor& colour);

    std::vector<TFrame_SensorBox*> FBoxList; // children of this frame
    uint8_t FLineNumber = 0;
    QString FLineName;
    QColor FColour;
    // The state the caption shows; NoState while it shows the line's name alone.
    static constexpr int NoState = -1;
    int FShownState = NoState;
};
