#include "platform/widgets/PaintPacer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

TPaintPacer::TPaintPacer(QObject* parent)
    : QObject(parent)
    , FHold(new QTimer(this))
{
    FHold->setSingleShot(true);
    FHold->setInterval(HoldMs);
    connect(FHold, &QTimer::timeout, this, [this] { EndHold(); });
}

TPaintPacer* TPaintPacer::Instance()
{
    // One for the application, gone with it.
    static QPointer<TPaintPacer> instance;
    if (!instance)
        instance = new TPaintPacer(QCoreApplication::instance());
    return instance;
}

void TPaintPacer::SetText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    Instance()->Set(label, text);
}

void TPaintPacer::Set(QLabel* label, const QString& text)
{
    if (!FHold->isActive()) {
        FHold->start();
    } else if (label->updatesEnabled()) {
        // The label stays as it is painted until the hold ends.
        label->setUpdatesEnabled(false);
        FHeld.emplace_back(label);
    }
    label->setText(text);
}

void TPaintPacer::EndHold()
{
    if (FHeld.empty())
        return;
    std::vector<QPointer<QLabel>> held;
    held.swap(FHeld);
    for (const QPointer<QLabel>& label : held)
        if (label)
            label->setUpdatesEnabled(true);
    // What is painted now starts a hold of its own.
    FHold->start();
}
