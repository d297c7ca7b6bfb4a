/*
 * Sets a control's hint only when the shown text would change, and then writes the property,
 * tooltip and status-bar text together through Apply.
 */
#include "platform/widgets/ControlHint.h"

#include "platform/HintText.h"

#include <QVariant>
#include <QWidget>

namespace {
void Apply(QWidget* control, const QString& hint)
{
    control->setProperty("hint", hint);
    control->setToolTip(HintTooltip(hint));
    control->setStatusTip(HintStatusText(hint));
}
} // namespace

void SetControlHint(QWidget* control, const QString& hint, bool show)
{
    const QString shown = show ? hint : QString();
    if (control->property("hint").toString() == shown)
        return;
    Apply(control, shown);
}

void SetControlHint(QWidget* control, QString& shown, const QString& hint, bool show)
{
    // When showing, nothing changes if shown already equals hint; when hiding, nothing changes if
    // it is already empty. The cached string is updated before Apply runs.
    if (show ? shown == hint : shown.isEmpty())
        return;
    shown = show ? hint : QString();
    Apply(control, shown);
}
