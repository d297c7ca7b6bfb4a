#include "DemoGateway.h"

#include "GatewaySimulator.h"
#include "VirtualLink.h"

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
