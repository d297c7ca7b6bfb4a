#pragma once
// A scripted Modbus slave on the slave end of a TVirtualLink, and a rig that opens a
// gateway communicator on such a link with its poll timer stopped, so that tests tick
// the master by hand and nothing depends on wall time.

#include "platform/AfComPort.h"
#include "gateway/GWYKomunikator.h"
#include "platform/VirtualLink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class TScriptedSlave : public QObject
{
    Q_OBJECT
public:
    explicit TScriptedSlave(TVirtualLink& link, uint8_t address = 1);

    // The deterministic content of register (start + i): distinct for every block and
    // word, so a block delivered under the wrong address or shifted by a byte shows.
    static uint16_t Word(uint16_t start, int i);
    static QVector<uint16_t> Block(uint16_t start);
    // The reply to a function 03 request for 100 registers at start.
    QByteArray BlockReply(uint16_t start) const;

    // While silent, requests are recorded but not answered.
    bool Silent = false;
    // When set, its result is written back instead of the regular answer (empty: no answer).
    std::function<QByteArray(const QByteArray& request)> Responder;

    QList<QByteArray> Requests; // every frame the master sent, in order
    QList<uint16_t> ReadStarts; // start addresses of the function 03 requests
    QList<QByteArray> Garbled; // bytes that did not form a frame

private:
    void OnReadyRead();
    void Answer(const QByteArray& request);

    TVirtualLink& FLink;
    uint8_t FAddress;
    QByteArray FPending;
};

// Processes the posted events of the virtual link until nothing moves any more:
// a request reaches the slave, its answer reaches the master and DataReceived.
void PumpEvents();

struct TMasterRig
{
    explicit TMasterRig(const QString& name = QStringLiteral("T1"));
    ~TMasterRig();
    TMasterRig(const TMasterRig&) = delete;
    TMasterRig& operator=(const TMasterRig&) = delete;

    // Opens the communicator on the link and stops its timer right away; the master
    // still counts as polling (SetTimerEnabled(false) would pause it, as the import does).
    void Open();
    // One poll timer tick followed by the delivery of whatever it caused.
    void Tick();
    QString Name;
    std::shared_ptr<TVirtualLink> Link;
    TAfComPort Port;
    TGWYKomunikator Kom;
    QList<QByteArray> Sent; // every frame seen by FOnSent
};
