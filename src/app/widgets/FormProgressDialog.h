#pragma once
// A small window with a text line and a progress bar that stays above the program's
// other windows while a long operation runs. It has no buttons and no close box.

#include <QDialog>

class QLabel;
class QProgressBar;

class TForm_ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 442;
    static constexpr int ClientHeight = 65;

    explicit TForm_ProgressDialog(QWidget* owner = nullptr);

    void SetText(const QString& text);
    void SetMaximum(int maximum);
    void SetProgress(int position);
    // Centres on the owner (on the screen without one).
    void CentreOnOwner();
    // Paints now, not at the next turn of the event loop.
    void RepaintNow();

    QLabel* Label_Progress = nullptr;
    QProgressBar* Gauge1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};
