#include "platform/Settings.h"

#include <QSettings>
#include <QStringList>

namespace {
QSettings* NewStore()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(TRegistryKey::Organisation),
        QString::fromLatin1(TRegistryKey::Application));
}
} // namespace

TRegistryKey::TRegistryKey(const QString& key)
    : FKey(key)
    , FSettings(NewStore())
{
    FSettings->beginGroup(key);
}

TRegistryKey::~TRegistryKey() = default;

std::unique_ptr<TRegistryKey> TRegistryKey::OpenRead(const QString& key)
{
    const std::unique_ptr<QSettings> store(NewStore());
    if (store->status() != QSettings::NoError || !store->childGroups().contains(key))
        return nullptr;
    return std::unique_ptr<TRegistryKey>(new TRegistryKey(key));
}

std::unique_ptr<TRegistryKey> TRegistryKey::OpenWrite(const QString& key)
{
    return std::unique_ptr<TRegistryKey>(new TRegistryKey(key));
}

int TRegistryKey::ReadInteger(const QString& name) const
{
    const QVariant v = FSettings->value(name);
    if (!v.isValid())
        throw ERegistryError(QStringLiteral("Invalid registry data type for '%1'").arg(name));
    bool ok = false;
    const int value = v.toString().trimmed().toInt(&ok);
    if (!ok)
        throw ERegistryError(QStringLiteral("Invalid registry data type for '%1'").arg(name));
    return value;
}

bool TRegistryKey::ReadBool(const QString& name) const
{
    return ReadInteger(name) != 0;
}

QString TRegistryKey::ReadString(const QString& name) const
{
    const QVariant v = FSettings->value(name);
    if (!v.isValid() || !v.canConvert<QString>())
        throw ERegistryError(QStringLiteral("Invalid registry data type for '%1'").arg(name));
    return v.toString();
}

void TRegistryKey::WriteInteger(const QString& name, int value)
{
    FSettings->setValue(name, value);
}

void TRegistryKey::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistryKey::WriteString(const QString& name, const QString& value)
{
    FSettings->setValue(name, value);
}

void TRegistryKey::Flush()
{
    FSettings->sync();
    if (FSettings->status() != QSettings::NoError)
        throw ERegistryError(QStringLiteral("Failed to write the settings of '%1'").arg(FKey));
}

TCommSettings ReadCommSettings()
{
    TCommSettings s;
    const auto key = TRegistryKey::OpenRead(QString::fromLatin1(TCommSettings::Key));
    if (!key)
        return s;
    try {
        s.ComNum = key->ReadInteger(QStringLiteral("ComNum"));
        try {
            s.ComName = key->ReadString(QStringLiteral("ComName"));
        } catch (const ERegistryError&) {
            // Written by a build that knows ports by number only.
        }
        s.BR_Index = key->ReadInteger(QStringLiteral("BR_Index"));
        s.SlaveAddr_Index = key->ReadInteger(QStringLiteral("SlaveAddr_Index"));
        s.Parity_Index = key->ReadInteger(QStringLiteral("Parity_Index"));
        s.Stopbit_Index = key->ReadInteger(QStringLiteral("Stopbit_Index"));
        s.USB_Checked = key->ReadBool(QStringLiteral("USB_Checked"));
    } catch (const ERegistryError&) {
        // An incomplete key keeps what was read; the rest keep their defaults.
    }
    return s;
}

void WriteCommSettings(const TCommSettings& s)
{
    try {
        const auto key = TRegistryKey::OpenWrite(QString::fromLatin1(TCommSettings::Key));
        if (s.ComNum)
            key->WriteInteger(QStringLiteral("ComNum"), *s.ComNum);
        if (s.ComName)
            key->WriteString(QStringLiteral("ComName"), *s.ComName);
        if (s.BR_Index)
            key->WriteInteger(QStringLiteral("BR_Index"), *s.BR_Index);
        if (s.SlaveAddr_Index)
            key->WriteInteger(QStringLiteral("SlaveAddr_Index"), *s.SlaveAddr_Index);
        if (s.Parity_Index)
            key->WriteInteger(QStringLiteral("Parity_Index"), *s.Parity_Index);
        if (s.Stopbit_Index)
            key->WriteInteger(QStringLiteral("Stopbit_Index"), *s.Stopbit_Index);
        if (s.USB_Checked)
            key->WriteBool(QStringLiteral("USB_Checked"), *s.USB_Checked);
        key->Flush();
    } catch (const ERegistryError&) {
        // Settings that cannot be stored are not worth interrupting the user for.
    }
}
