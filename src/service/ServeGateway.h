#pragma once
// What the service knows about each gateway on its bus: the records of its last full
// poll cycle, whether it answers, and its own message counters. The publishers read
// these; only the poller writes them.

#include "gateway/ChannelRecord.h"
#include "gateway/ReadingJson.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

struct TServeGateway
{
    uint8_t Address = 1;
    QString Port;
    // From the last full cycle; empty until the first one.
    std::vector<TChannelRecord> Records;
    TRegisterBlock Service {}; // the block at 1000: versions, port settings
    bool HasCycle = false; // a full cycle has been read since the service started
    bool Up = false; // the last turn ended with a full cycle
    bool Told = false; // its state, up or down, has been told since the start
    QDateTime LastGood; // end of the last full cycle
    quint64 Cycles = 0;
    quint64 Requests = 0;
    quint64 Replies = 0;
    quint64 Errors = 0;

    TGatewayIdentity Identity() const;
};

// Descriptions by ROM code ("28-..."): they follow a sensor moved to another channel or
// another gateway, as the ROM code names the device and not the place.
using TDescriptions = std::map<QString, QString>;
// The descriptions of a descriptions file; rows without a description, free rows and
// "[not found]" are left out. Raises std::runtime_error when the file cannot be read or
// is not a descriptions file.
TDescriptions ReadServeDescriptions(const QString& path);
QString DescriptionOf(const TDescriptions& descriptions, const TChannelRecord& record);
