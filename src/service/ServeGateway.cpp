/*
 * Reads a descriptions file into a map keyed by normalised ROM code and looks records up in it, so
 * that both sides meet in one spelling. Identity copies the gateway's port, address and service
 * block for code that takes a TGatewayIdentity.
 */
#include "service/ServeGateway.h"

#include "gateway/DescriptionsFile.h"
#include "gateway/GatewayMap.h"
#include "gateway/PortSettings.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {
// The files may write ROM codes with dashes or in lower case.
QString RomKey(const QString& text)
{
    QString key = text.toUpper();
    // Example: "28-ab-0c" becomes "28AB0C".
    key.remove(QRegularExpression(QStringLiteral("[^0-9A-F]")));
    return key;
}
} // namespace

TGatewayIdentity TServeGateway::Identity() const
{
    TGatewayIdentity g;
    g.Port = Port;
    g.Address = Address;
    // HasVersions follows HasCycle, as Service holds read words only once a full cycle has set it.
    g.HasVersions = HasCycle;
    g.Service = Service;
    return g;
}

TDescriptions ReadServeDescriptions(const QString& path)
{
    const TDescriptionRows rows = ReadDescriptionsFile(path);
    if (!rows.Valid)
        throw std::runtime_error(
            QStringLiteral("%1 is not a descriptions file of this program").arg(path).toLocal8Bit().toStdString());
    TDescriptions d;
    for (const TDynamicBackupArray* line : {&rows.Line1, &rows.Line2})
        for (const TBackupData& row : *line) {
            const QString description = row.Description.trimmed();
            if (description.isEmpty() || description == QLatin1String(DescriptionNotFound))
                continue;
            // Line1 rows go in before Line2 rows, so a ROM code found in both keeps the Line2
            // description.
            d[RomKey(row.ROMCode)] = description;
        }
    return d;
}

QString DescriptionOf(const TDescriptions& descriptions, const TChannelRecord& record)
{
    const auto it = descriptions.find(RomKey(RomCodeText(record.ROMCode)));
    return it == descriptions.end() ? QString() : it->second;
}
