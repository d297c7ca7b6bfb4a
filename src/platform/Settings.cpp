/*
 * Keeps the program's settings in QSettings, one group per key, and refuses the whole store when
 * one of its files on Unix exists but is not a regular file. A TRegistryKey opens its own
 * QSettings scoped to its group. Writes only collect in FPending, and reads see FPending before
 * the store. Flush checks the files again, applies the pending values and syncs. ReadCommSettings
 * and WriteCommSettings are the users here, and both swallow every ERegistryError.
 */
#include "platform/Settings.h"

#include "platform/SafeFile.h"

#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {
// The files QSettings reads for this organisation and application: the user's and the
// system's, each for the application and for the whole organisation.
QStringList StoreFiles()
{
    QStringList files;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString organisation = QString::fromLatin1(TRegistryKey::Organisation);
    const QString application = QString::fromLatin1(TRegistryKey::Application);
    // Only on Unix other than macOS. For a folder ~/.config, organisation Org and application App
    // this yields ~/.config/Org/App.conf and ~/.config/Org.conf. Elsewhere the list is empty, so
    // StoreRefusal never refuses.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        files << QStringLiteral("%1/%2/%3.conf").arg(folder, organisation, application);
        files << QStringLiteral("%1/%2.conf").arg(folder, organisation);
    }
#endif
    return files;
}

std::unique_ptr<QSettings> NewStore()
{
    // A refused store gives no QSettings at all, so nothing reads or replaces a file that is not
    // regular.
    if (!TRegistryKey::StoreRefusal().isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
        QString::fromLatin1(TRegistryKey::Organisation), QString::fromLatin1(TRegistryKey::Application));
}

// Said once per file and run: the settings are asked for often.
void WarnOnce(const QString& refusal)
{
    // Keyed on the whole text, which names the file and its kind, so the same file turning into
    // another kind warns again.
    static QSet<QString> told;
    if (told.contains(refusal))
        return;
    told.insert(refusal);
    qWarning("%s The settings are neither read nor saved.", qPrintable(refusal));
}
} // namespace

QString TRegistryKey::StoreRefusal()
{
    // The first file that exists and is not regular decides; the files after it are not looked at.
    for (const QString& file : StoreFiles()) {
        const TFileKind kind = FileKindOf(file);
        if (kind == TFileKind::Missing || kind == TFileKind::Regular)
            continue;
        const QString refusal = QStringLiteral("The settings file %1 is %2, not a regular file.")
                                    .arg(QuotedPath(file), FileKindText(kind));
        WarnOnce(refusal);
        return refusal;
    }
    return {};
}

TRegistryKey::TRegistryKey(const QString& key)
    : FKey(key)
    , FSettings(NewStore())
{
    if (FSettings)
        FSettings->beginGroup(key);
}

// Defined here, where QSettings is a complete type, because the unique_ptr member must destroy it.
TRegistryKey::~TRegistryKey() = default;

std::unique_ptr<TRegistryKey> TRegistryKey::OpenRead(const QString& key)
{
    // A throwaway store used only to test that the group exists; the returned key opens its own
    // store.
    const std::unique_ptr<QSettings> store = NewStore();
    if (!store || store->status() != QSettings::NoError || !store->childGroups().contains(key))
        return nullptr;
    return std::unique_ptr<TRegistryKey>(new TRegistryKey(key));
}

QVariant TRegistryKey::Value(const QString& name) const
{
    // A value written but not yet flushed is what a read returns.
    const auto pending = FPending.constFind(name);
    if (pending != FPending.constEnd())
        return *pending;
    // No store reads as an invalid value, which every Read method turns into ERegistryError.
    return FSettings ? FSettings->value(name) : QVariant();
}

std::unique_ptr<TRegistryKey> TRegistryKey::OpenWrite(const QString& key)
{
    return std::unique_ptr<TRegistryKey>(new TRegistryKey(key));
}

int TRegistryKey::ReadInteger(const QString& name) const
{
    const QVariant v = Value(name);
    if (!v.isValid())
        throw ERegistryError(QStringLiteral("Invalid registry data type for '%1'").arg(name));
    bool ok = false;
    // Taken through text so that a stored string counts too: " 42 " gives 42, while "4x" raises.
    const int value = v.toString().trimmed().toInt(&ok);
    if (!ok)
        throw ERegistryError(QStringLiteral("Invalid registry data type for '%1'").arg(name));
    return value;
}

bool TRegistryKey::ReadBool(const QString& name) const
{
    // Any non-zero integer is true, 2 included.
    return ReadInteger(name) != 0;
}

QString TRegistryKey::ReadString(const QString& name) const
{
    const QVariant v = Value(name);
    if (!v.isValid() || !v.canConvert<QString>())
        throw ERegistryError(QStringLiteral("Invalid registry data type for '%1'").arg(name));
    return v.toString();
}

void TRegistryKey::WriteInteger(const QString& name, int value)
{
    // Only recorded; a second write to the same name replaces the first.
    FPending.insert(name, value);
}

void TRegistryKey::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistryKey::WriteString(const QString& name, const QString& value)
{
    FPending.insert(name, value);
}

void TRegistryKey::Flush()
{
    // Looked at again just before the write: the store's file may have been replaced by
    // a FIFO or a device meanwhile, and the write would put a file in its place.
    const QString refusal = StoreRefusal();
    if (!FSettings || !refusal.isEmpty()) {
        // Cleared before raising, so refused values do not reach a later Flush.
        FPending.clear();
        throw ERegistryError(
            refusal.isEmpty() ? QStringLiteral("Failed to write the settings of '%1'").arg(FKey) : refusal);
    }
    for (auto v = FPending.constBegin(); v != FPending.constEnd(); ++v)
        FSettings->setValue(v.key(), v.value());
    FPending.clear();
    // sync writes the file, and only after it does status tell whether the write failed.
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
        // A failing ComNum leaves every field empty. A failure of any later read except ComName
        // keeps the fields read before it.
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
        // Only present fields are written, so the stored value of an absent field stays as it was.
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
