#pragma once
// The traffic monitor window: every request and reply on the lines, newest at the
// bottom, with pause, clear, an errors-only filter, save and copy.

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class TTrafficLog;
class TTrafficModel;

class TFormTraffic : public QWidget
{
    Q_OBJECT
public:
    explicit TFormTraffic(TTrafficLog& log, QWidget* parent = nullptr);

    QTableView* Table = nullptr;
    QPushButton* Button_Pause = nullptr;
    QPushButton* Button_Clear = nullptr;
    QCheckBox* CheckBox_ErrorsOnly = nullptr;
    QPushButton* Button_Save = nullptr;
    QPushButton* Button_Copy = nullptr;
    QLabel* Label_Count = nullptr;

    TTrafficModel* Model() const { return FModel; }
    QSortFilterProxyModel* Shown() const { return FProxy; }

    // Brings the list up to date with the log (the window does so itself while shown).
    void Refresh();
    void Button_PauseClick();
    void Button_ClearClick();
    void CheckBox_ErrorsOnlyClick();
    void Button_SaveClick();
    void Button_CopyClick();
    // The rows shown (after the filter) as text lines, with a header line first.
    QString ShownText(bool selectedOnly) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateCount();

    TTrafficLog& FLog;
    TTrafficModel* FModel;
    QSortFilterProxyModel* FProxy;
    QTimer* FRefresh;
};
