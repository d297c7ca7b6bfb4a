/*
 * Turns the configuration file into command-line arguments. The file must be readable and parse as
 * INI, and every key, with any serve/ prefix removed, must be among known or flags. The values are
 * then emitted in the order of known followed by flags. A flag set to true, yes or 1 becomes
 * "--name", one set to false, no or 0 adds nothing, and any other key becomes "--name=value".
 */
#include "service/ServeConfig.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

QStringList ConfigArguments(const QString& path, const QStringList& known, const QStringList& flags, QString& error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        error = QStringLiteral("cannot read the configuration file %1").arg(path);
        return {};
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        error = QStringLiteral("%1 is no configuration file: it is not KEY=VALUE lines").arg(path);
        return {};
    }
    QStringList arguments;
    // Only the last part after '/' is tested, so a '#' line inside [serve] is dropped as well.
    QStringList keys = settings.allKeys();
    // QSettings knows only ';' comments; a '#' line with a '=' in it would come back as a key.
    keys.erase(
        std::remove_if(keys.begin(), keys.end(),
            [](const QString& k) { return k.section(QLatin1Char('/'), -1).trimmed().startsWith(QLatin1Char('#')); }),
        keys.end());
    // Keys outside any [section] may also sit under [serve], for readers used to sections.
    for (const QString& key : keys) {
        // Example: "serve/port" is checked as "port", but the error still names the key as
        // written.
        const QString name = key.startsWith(QLatin1String("serve/")) ? key.mid(6) : key;
        if (!known.contains(name) && !flags.contains(name)) {
            error = QStringLiteral("%1: unknown key '%2'").arg(path, key);
            return {};
        }
    }
    for (const QString& name : known + flags) {
        // When both serve/name and the bare name are present, the serve/ one is used.
        const QString key = keys.contains(QStringLiteral("serve/") + name) ? QStringLiteral("serve/") + name : name;
        if (!keys.contains(key))
            continue;
        // A value with commas comes back from QSettings as a list.
        const QVariant v = settings.value(key);
        const QString value
            = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString().trimmed();
        if (flags.contains(name)) {
            const QString b = value.toLower();
            if (b == QLatin1String("true") || b == QLatin1String("yes") || b == QLatin1String("1"))
                arguments << QStringLiteral("--") + name;
            else if (b != QLatin1String("false") && b != QLatin1String("no") && b != QLatin1String("0")) {
                error = QStringLiteral("%1: %2 must be true or false, not '%3'").arg(path, name, value);
                return {};
            }
            continue;
        }
        arguments << QStringLiteral("--%1=%2").arg(name, value);
    }
    return arguments;
}
