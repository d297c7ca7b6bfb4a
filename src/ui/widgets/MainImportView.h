#pragma once
// The configuration import's progress on the progress dialog, over a disabled main window.

#include "gateway/ImportView.h"

#include <functional>

class QWidget;
class TForm_ProgressDialog;

class TMainImportView : public IImportView
{
public:
    // reconnect ticks the main window's "Connected" box and says whether it is ticked afterwards.
    TMainImportView(QWidget* window, TForm_ProgressDialog* dialog, std::function<bool()> reconnect);

    void Begin(const QString& caption, int maximum) override;
    void Step(int position, const QString& text) override;
    bool Reconnect() override;
    void Finish() override;

private:
    QWidget* FWindow;
    TForm_ProgressDialog* FDialog;
    std::function<bool()> FReconnect;
};
