#pragma once
#include <QString>
class QObject;
// The built-in simulated gateway with the default scenario, attached to a new virtual link
// registered under portName, so the program lists it as a port and opens it by that name.
// The returned simulator object is a child of parent and lives as long as it.
// It answers at slave address 1 at any baud rate and takes the wire time of its replies
// at the link's baud rate; setProperty("wireTime", false) makes it answer at once.
QObject* StartDemoGateway(QObject* parent, const QString& portName = QStringLiteral("Simulated gateway"));
