#pragma once
// "Recorder options": the sampling period of the recorder, kept in the per-user settings.

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

class TForm_RecSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_RecSettings(QWidget* parent = nullptr);

    // The confirmed sampling period in seconds.
    int Period() const { return FPeriod; }

    QLabel* Label1 = nullptr;
    QSpinBox* SpinEdit_Period = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button_SAVE = nullptr;
    QPushButton* Button_CANCEL = nullptr;

    void FormCreate();
    void SpinEdit_PeriodChange();
    void Button_SAVEClick();
    void FormClose();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    int FPeriod = 60;
};
