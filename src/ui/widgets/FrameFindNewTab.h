#pragma once
// The device search window of one line: the line's service registers (last command,
// its status, a newly found ROM code), the three search buttons and the 20 rows of
// devices the gateway found.

#include "gateway/BlockDispatch.h"

#include <QFrame>
#include <QList>
#include <vector>

class QLabel;
class QPushButton;
class TFrame_SensorNewBox;

class TFrame_FindNewTab : public QFrame
{
    Q_OBJECT
public:
    static constexpr int TabWidth = 512;
    static constexpr int TabHeight = 662;
    static constexpr int RowsPerLine = 20;

    // The rows take the next 20 numbers of the program-wide row counter; the line is
    // the one those numbers belong to.
    explicit TFrame_FindNewTab(QWidget* parent = nullptr);
    // For line 1 or 2 with rows numbered (line - 1) * 20 + 1 ..; the counter is left alone.
    TFrame_FindNewTab(int lineNumber, QWidget* parent);

    void ClearServiceLabels();
    void ClearSearch();
    void AddRowsTo(QList<TFrame_SensorNewBox*>& list) const;
    // The line's registers from the block at 1000.
    void ShowService(const TLineService& service);

    int LineNumber() const { return FLineNumber; }
    TFrame_SensorNewBox* Row(int index) const { return FRowList.at(static_cast<size_t>(index)); }

    QWidget* Panel1 = nullptr;
    QLabel* Label_Caption = nullptr;
    QPushButton* Button_Close = nullptr;
    QPushButton* Button_FindNew = nullptr;
    QWidget* Panel_FindNew = nullptr;
    QLabel* Label_NewROMCode = nullptr;
    QPushButton* Button_FindNewAll = nullptr;
    QPushButton* Button_FindAll = nullptr;
    QFrame* Bevel2 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label_Command = nullptr;
    QLabel* Label_Status = nullptr;

private:
    void Build(int firstRowNumber);

    std::vector<TFrame_SensorNewBox*> FRowList; // children of this frame
    int FLineNumber = 0;
};
