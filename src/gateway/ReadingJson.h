#pragma once
// The gateway's readings as JSON for machines: the command line prints it, its log writes
// it line by line, and a service publishing the readings can send the same objects.
// Numbers are in their units and never pass through the regional settings, so the same
// reading gives the same bytes under any locale. The layout is versioned by
// ReadingSchemaVersion; docs/command-line.md describes it.

#include "gateway/ChannelRecord.h"
#include "gateway/GatewayMap.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

// Raised whenever a key changes meaning or disappears; new keys keep the version.
inline constexpr int ReadingSchemaVersion = 1;

// "2026-03-01T14:05:09.250+01:00": ISO 8601 with the offset from UTC, to the millisecond.
QString IsoTimeText(const QDateTime& when);
// "2026-03-01T13:05:09.250Z": the same moment in UTC.
QString IsoUtcText(const QDateTime& when);

// What a channel's record says about the channel: "ok", "free" or "error".
QString ChannelStatus(const TChannelRecord& record);
// The family's name as the channel label's hint gives it ("DS18B20"); its code for one
// the program does not know.
QString FamilyName(uint8_t familyCode);

// One channel: channel, line, rom, family, familyName, status, errorCode, errorText,
// values (numbers in their units, null unless the status is ok) and raw (the five words).
QJsonObject ChannelReadingJson(const TChannelRecord& record);
QJsonArray ChannelsReadingJson(const std::vector<TChannelRecord>& records);

// The gateway as a reading names it: the port it was read on, its slave address and,
// from the block at 1000 when it was read, its firmware and hardware versions.
struct TGatewayIdentity
{
    QString Port;
    int Address = 1;
    bool HasVersions = false;
    TRegisterBlock Service {};
};
QJsonObject GatewayJson(const TGatewayIdentity& gateway);

// The two lines' states from their channels' error codes: line, state, status ("ok",
// "line in high", "short circuit") and the line tab's caption.
QJsonArray LinesJson(const std::vector<TChannelRecord>& records);
// Whether any assigned channel or line reports an error.
bool AnyError(const std::vector<TChannelRecord>& records);

// The head of every document: schema, the command (or kind of document) and the time.
QJsonObject ReadingHead(const QString& command, const QDateTime& when);
// A whole reading: the head, gateway, lines and channels.
QJsonObject ReadingJson(const QString& command, const QDateTime& when, const TGatewayIdentity& gateway,
    const std::vector<TChannelRecord>& records);
