#pragma once
// Hints carry a tooltip and a status-bar text separated by the first "|"; a hint
// without "|" serves as both.

#include <QString>

QString HintTooltip(const QString& hint);
QString HintStatusText(const QString& hint);
