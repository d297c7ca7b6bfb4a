#include "comm/widgets/FramePocitadlo.h"

#include <QLabel>

namespace {
// Wide enough for the largest count before the counters start again ("Err = 1000000").
constexpr int CounterWidth = 70;

QLabel* CounterLabel(QWidget* parent, const char* name, const QColor& colour, int x, int y)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, CounterWidth, 16);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    // The counts change on every poll; an opaque label repaints alone, without the
    // panel and the window behind it.
    label->setAutoFillBackground(true);
    return label;
}
} // namespace

TFrame_Pocitadlo::TFrame_Pocitadlo(QWidget* parent)
    : QFrame(parent)
    , Label_Tx(CounterLabel(this, "Label_Tx", QColor(0, 0, 255), 8, 2))
    , Label_Rx(CounterLabel(this, "Label_Rx", QColor(0, 0, 255), 8, 18))
    , Label_Error(CounterLabel(this, "Label_Error", QColor(255, 0, 0), 8, 34))
    , Label_Timeout(CounterLabel(this, "Label_Timeout", QColor(255, 0, 0), 78, 18))
{
    setObjectName(QStringLiteral("Frame_Pocitadlo"));
    // "Error - Disconnected" is wider than the room beside the counters: it takes
    // two lines there rather than being cut off.
    Label_Timeout->setGeometry(78, 18, 76, 32);
    Label_Timeout->setWordWrap(true);
    Label_Timeout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label_Timeout->setText(QStringLiteral("Timeout"));
    Label_Timeout->hide();
}
