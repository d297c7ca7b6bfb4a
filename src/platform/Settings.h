#pragma once
// The program's own settings in the current user's store, under the organisation and
// application names of AppIdentity.h, one group per key (CommSetting, Recorder). On Windows
// this is the registry key the program always used; elsewhere Qt's per-user file.

#include "platform/AppIdentity.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

// A value that is missing or not of the expected type.
class ERegistryError : public std::runtime_error
{
public:
    explicit ERegistryError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

class TRegistryKey
{
public:
    static constexpr const char* Organisation = AppIdentificators::OrganizationName;
    static constexpr const char* Application = AppIdentificators::ApplicationName;

    // Opens a key for reading: empty when the key does not exist, or when the store
    // cannot be used (its file is a folder, a device or a FIFO: see StoreRefusal).
    static std::unique_ptr<TRegistryKey> OpenRead(const QString& key);
    // Opens a key for writing, creating it. Values reach the store only through Flush.
    static std::unique_ptr<TRegistryKey> OpenWrite(const QString& key);
    // Empty while the store can be used; otherwise why not, naming the file. A settings
    // file that is not a regular file is neither read (reading a FIFO would block) nor
    // replaced: the program runs on its defaults and keeps nothing.
    static QString StoreRefusal();
    ~TRegistryKey();

    // Integers and Booleans as the registry keeps them: a Boolean is an integer 0 or 1.
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;
    QString ReadString(const QString& name) const;
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteString(const QString& name, const QString& value);
    // Writes the values written since through to the store; raises when the store refused.
    void Flush();

private:
    explicit TRegistryKey(const QString& key);
    QVariant Value(const QString& name) const;
    QString FKey;
    std::unique_ptr<QSettings> FSettings; // empty while the store cannot be used
    QVariantMap FPending; // written, not yet flushed
};

// The link settings of the communication panel, as far as they could be read.
struct TCommSettings
{
    static constexpr const char* Key = "CommSetting";

    std::optional<int> ComNum;
    // The port's system name; beside ComNum because ports elsewhere than on Windows have no number.
    std::optional<QString> ComName;
    std::optional<int> BR_Index;
    std::optional<int> SlaveAddr_Index;
    std::optional<int> Parity_Index;
    std::optional<int> Stopbit_Index;
    std::optional<bool> USB_Checked;
};

// Reads in the stored order; the first value missing or of another type ends the
// reading, and what was read up to there is returned. No key gives nothing.
TCommSettings ReadCommSettings();
// Writes every value present; a store error ends the writing silently.
void WriteCommSettings(const TCommSettings& settings);
