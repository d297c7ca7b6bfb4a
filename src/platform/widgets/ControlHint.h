#pragma once
// Sets a two-part hint on a control: the tooltip before the first "|", the status-bar
// text after it. An empty hint or show == false removes both. The whole hint stays
// readable as the property "hint".

#include <QString>

class QWidget;

void SetControlHint(QWidget* control, const QString& hint, bool show = true);

// The same for a control whose shown hint its owner keeps in shown: a hint set again on
// every poll then costs a comparison of strings instead of a property look-up by name.
// Only this overload may set that control's hint.
void SetControlHint(QWidget* control, QString& shown, const QString& hint, bool show = true);
