#pragma once
// Sets a two-part hint on a control: the tooltip before the first "|", the status-bar
// text after it. An empty hint or show == false removes both. The whole hint stays
// readable as the property "hint".

#include <QString>

class QWidget;

void SetControlHint(QWidget* control, const QString& hint, bool show = true);
