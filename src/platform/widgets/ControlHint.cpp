#include "platform/widgets/ControlHint.h"

#include "platform/HintText.h"

#include <QVariant>
#include <QWidget>

void SetControlHint(QWidget* control, const QString& hint, bool show)
{
    const QString shown = show ? hint : QString();
    if (control->property("hint").toString() == shown)
        return;
    control->setProperty("hint", shown);
    control->setToolTip(HintTooltip(shown));
    control->setStatusTip(HintStatusText(shown));
}
