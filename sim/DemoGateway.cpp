/*
 * Registers a new virtual link under portName and attaches a wire-timed simulator of the default
 * scenario to it, owned by parent.
 */
#include "sim/DemoGateway.h"

#include "platform/VirtualLink.h"
#include "sim/GatewaySimulator.h"

#include <memory>

QObject* StartDemoGateway(QObject* parent, const QString& portName)
{
    auto link = std::make_shared<TVirtualLink>();
    TVirtualLink::Register(portName, link);
    auto* simulator = new TGatewaySimulator(DefaultScenario(), parent);
    simulator->setObjectName(portName);
    simulator->SetWireTime(true);
    simulator->AttachVirtualLink(link, portName);
    return simulator;
}
