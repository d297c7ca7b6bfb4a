/*
 * Each endpoint writes straight into its peer's buffer. Delivery schedules at most one queued
 * ReadyRead at a time, so three writes before the event loop runs produce one signal. Named links
 * live in a static map by shared_ptr, which keeps them alive while registered.
 */
#include "platform/VirtualLink.h"

#include <QMap>
#include <QMetaObject>
#include <QStringList>

TVirtualEndpoint::TVirtualEndpoint(TVirtualLink* link, bool isMaster)
    : FLink(link)
    , FIsMaster(isMaster)
{
}

TVirtualEndpoint* TVirtualEndpoint::Peer() const
{
    return FIsMaster ? &FLink->Slave() : &FLink->Master();
}

void TVirtualEndpoint::Write(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // A closed master port hears nothing, as a real closed port would.
    if (!FIsMaster && !FLink->MasterOpen())
        return;
    // Master writes are delivered whether the master is open or not.
    Peer()->Deliver(bytes);
}

void TVirtualEndpoint::Deliver(const QByteArray& bytes)
{
    FBuffer.append(bytes);
    if (FNotifyScheduled)
        return;
    FNotifyScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FNotifyScheduled = false;
            // If a Read emptied the buffer before the queued call ran, no signal is sent.
            if (!FBuffer.isEmpty())
                emit ReadyRead();
        },
        Qt::QueuedConnection);
}

QByteArray TVirtualEndpoint::Read(int count)
{
    // A count beyond the buffer's size takes everything there is.
    const QByteArray out = FBuffer.left(count);
    FBuffer.remove(0, out.size());
    return out;
}

QByteArray TVirtualEndpoint::ReadAll()
{
    QByteArray out;
    out.swap(FBuffer);
    return out;
}

TVirtualLink::TVirtualLink()
    : FMaster(std::make_unique<TVirtualEndpoint>(this, true))
    , FSlave(std::make_unique<TVirtualEndpoint>(this, false))
{
}

namespace {
QMap<QString, std::shared_ptr<TVirtualLink>>& Registry()
{
    static QMap<QString, std::shared_ptr<TVirtualLink>> links;
    return links;
}
} // namespace

void TVirtualLink::Register(const QString& name, std::shared_ptr<TVirtualLink> link)
{
    Registry().insert(name, std::move(link));
}

void TVirtualLink::Unregister(const QString& name)
{
    Registry().remove(name);
}

std::shared_ptr<TVirtualLink> TVirtualLink::Find(const QString& name)
{
    return Registry().value(name);
}

QStringList TVirtualLink::Names()
{
    // In QMap's key order, which is sorted, not the order of registration.
    return Registry().keys();
}
