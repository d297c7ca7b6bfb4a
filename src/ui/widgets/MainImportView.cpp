/*
 * Shows the configuration import's progress on a progress dialog while the main window is
 * disabled. Begin titles the dialog, disables the window, then shows, centres and resets the
 * dialog; Step sets the bar position and the text; Finish hides the dialog and re-enables the
 * window. Reconnect only calls the callback passed in.
 */
#include "ui/widgets/MainImportView.h"

#include "app/widgets/FormProgressDialog.h"

TMainImportView::TMainImportView(QWidget* window, TForm_ProgressDialog* dialog, std::function<bool()> reconnect)
    : FWindow(window)
    , FDialog(dialog)
    , FReconnect(std::move(reconnect))
{
}

void TMainImportView::Begin(const QString& caption, int maximum)
{
    FDialog->setWindowTitle(caption);
    FWindow->setEnabled(false);
    // A window of its own stays usable under a disabled owner once enabled again.
    FDialog->setEnabled(true);
    FDialog->show();
    FDialog->CentreOnOwner();
    FDialog->SetMaximum(maximum);
    FDialog->SetProgress(0);
    FDialog->SetText(QString());
    FDialog->RepaintNow();
}

void TMainImportView::Step(int position, const QString& text)
{
    FDialog->SetProgress(position);
    FDialog->SetText(text);
    FDialog->RepaintNow();
}

bool TMainImportView::Reconnect()
{
    return FReconnect();
}

void TMainImportView::Finish()
{
    FDialog->hide();
    FWindow->setEnabled(true);
}
