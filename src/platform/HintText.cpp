/*
 * Splits at the first bar only: "A|B|C" gives the tooltip "A" and the status text "B|C".
 */
#include "platform/HintText.h"

QString HintTooltip(const QString& hint)
{
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString HintStatusText(const QString& hint)
{
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}
