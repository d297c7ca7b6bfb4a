/*
 * Builds the progress window: a label and a bar at fixed positions in a fixed-size client area.
 * The running operation drives it through SetText, SetMaximum and SetProgress, and calls
 * RepaintNow so each change shows without going back to the event loop. Closing from the title bar
 * and by Escape both do nothing, so the window goes away only when its owner hides it.
 */
#include "app/widgets/FormProgressDialog.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/WindowPlace.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

TForm_ProgressDialog::TForm_ProgressDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form_ProgressDialog"));
    setFixedSize(ClientWidth, ClientHeight);
    setModal(false);

    setFont(FormFont());

    Label_Progress = new QLabel(this);
    Label_Progress->setObjectName(QStringLiteral("Label_Progress"));
    Label_Progress->setGeometry(21, 10, 400, 16);

    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(21, 32, 400, 17);
    Gauge1->setTextVisible(false);
    // Starts at 0..252 and empty; a caller sets its own top with SetMaximum before feeding
    // positions.
    Gauge1->setRange(0, 252);
    Gauge1->setValue(0);
    // Lime bar on white, no border.
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: rgb(255, 255, 255); }"
                                         "QProgressBar::chunk { background: rgb(0, 255, 0); }"));
}

void TForm_ProgressDialog::SetText(const QString& text)
{
    Label_Progress->setText(text);
}

void TForm_ProgressDialog::SetMaximum(int maximum)
{
    Gauge1->setMaximum(maximum);
}

void TForm_ProgressDialog::SetProgress(int position)
{
    Gauge1->setValue(position);
}

void TForm_ProgressDialog::CentreOnOwner()
{
    ::CentreOnOwner(this, parentWidget());
}

void TForm_ProgressDialog::RepaintNow()
{
    repaint();
}

void TForm_ProgressDialog::closeEvent(QCloseEvent* event)
{
    // Only the operation that showed it hides it.
    event->ignore();
}

// Left empty because QDialog::reject, which Escape calls, would otherwise hide the dialog.
void TForm_ProgressDialog::reject()
{
}
