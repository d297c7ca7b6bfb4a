/*
 * A fixed-size dialog that edits the recorder's sampling period. The constructor builds the
 * widgets and connections, then FormCreate loads the stored period into the spin box and disables
 * OK. Any change to the spin box enables OK, and OK stores the value with WriteRecorderPeriod and
 * keeps it in FPeriod, which Period() returns. Hiding the dialog by any route runs FormClose,
 * which puts back a value that was not confirmed, so the next showing starts from the last
 * confirmed period.
 */
#include "recorder/widgets/FormRecSettings.h"

#include "platform/widgets/HouseLook.h"
#include "recorder/RecorderSession.h"
#include "recorder/RecorderSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

TForm_RecSettings::TForm_RecSettings(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_RecSettings"));
    setWindowTitle(QStringLiteral("Recorder options"));
    setFont(FormFont());
    setFixedSize(250, 90);

    Label1 = new QLabel(QStringLiteral("Sampling period:  "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 18, 100, 22);
    SpinEdit_Period = new QSpinBox(this);
    SpinEdit_Period->setObjectName(QStringLiteral("SpinEdit_Period"));
    // These are the same bounds ReadRecorderPeriod accepts, and it falls back to 60 otherwise, so
    // the value FormCreate sets is never clamped here.
    SpinEdit_Period->setRange(TRecorderSession::MinPeriod, TRecorderSession::MaxPeriod);
    SpinEdit_Period->setSingleStep(10);
    SpinEdit_Period->setGeometry(116, 16, 100, 24);
    Label2 = new QLabel(QStringLiteral("s"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(222, 18, 16, 22);

    Button_SAVE = new QPushButton(QStringLiteral("&OK"), this);
    Button_SAVE->setObjectName(QStringLiteral("Button_SAVE"));
    Button_SAVE->setGeometry(84, 54, 75, 25);
    Button_SAVE->setDefault(true);
    Button_CANCEL = new QPushButton(QStringLiteral("Cancel"), this);
    Button_CANCEL->setObjectName(QStringLiteral("Button_CANCEL"));
    Button_CANCEL->setGeometry(164, 54, 75, 25);

    // valueChanged also fires for setValue, so code that sets the value must disable OK
    // afterwards, as FormCreate and FormClose do.
    connect(SpinEdit_Period, qOverload<int>(&QSpinBox::valueChanged), this, [this] { SpinEdit_PeriodChange(); });
    // The value is stored before accept() hides the dialog; FormClose then finds OK disabled and
    // keeps the new period instead of restoring the old one.
    connect(Button_SAVE, &QPushButton::clicked, this, [this] {
        Button_SAVEClick();
        accept();
    });
    connect(Button_CANCEL, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TForm_RecSettings::FormCreate()
{
    FPeriod = ReadRecorderPeriod();
    SpinEdit_Period->setValue(FPeriod);
    Button_SAVE->setEnabled(false);
}

void TForm_RecSettings::SpinEdit_PeriodChange()
{
    Button_SAVE->setEnabled(true);
}

void TForm_RecSettings::Button_SAVEClick()
{
    Button_SAVE->setEnabled(false);
    FPeriod = SpinEdit_Period->value();
    WriteRecorderPeriod(FPeriod);
}

void TForm_RecSettings::FormClose()
{
    // A change that was not confirmed with OK is forgotten.
    if (Button_SAVE->isEnabled()) {
        // setValue emits valueChanged and enables OK again, which is why OK is disabled right
        // after it.
        SpinEdit_Period->setValue(FPeriod);
        Button_SAVE->setEnabled(false);
    }
    Button_CANCEL->setFocus();
}

void TForm_RecSettings::hideEvent(QHideEvent* event)
{
    FormClose();
    QDialog::hideEvent(event);
}
