/*
 * Builds the simulator's starting scenario. The constructor fills every setting from SimDefaults,
 * and DefaultScenario adds a fixed mix of devices. ParseScenario checks a JSON document into a
 * local TSimScenario and copies it to the caller only after every check has passed, so a failed
 * parse leaves the caller's scenario as it was. Every number goes through ReadNumber for type,
 * range and wholeness; ReadInteger and ReadPort keep the default when a key is absent.
 * LoadScenario reads a file and puts its path in front of any error.
 */
#include "sim/SimScenario.h"

#include "sim/SimDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <utility>

// Rs232 is copied from Rs485. This relies on Rs485 being declared before it in TSimScenario, so
// Rs485 is already initialised.
TSimScenario::TSimScenario()
    : Seed(SimDefaults::Seed)
    , FirmwareVersion(SimDefaults::FirmwareVersion)
    , HardwareVersion(SimDefaults::HardwareVersion)
    , Rs485 {SimDefaults::SlaveAddress, SimDefaults::BaudCode, SimDefaults::StopBits, SimDefaults::Parity,
          SimDefaults::ResponseDelayMs}
    , Rs232(Rs485)
    , PowerControl(SimDefaults::PowerControl)
{
}

namespace {
void Add(TSimScenario& s, int line, int displayChannel, uint8_t family, uint64_t serial, double t, double h = 45.0)
{
    TScenarioDevice d;
    d.Line = line;
    // A negative displayed channel leaves the device unassigned (0). Otherwise the number is
    // shifted so that the lowest displayed number becomes sequence number 1.
    d.Channel = displayChannel < 0 ? 0 : displayChannel - ChannelNumberingBase + 1;
    d.Device = TSimDevice(MakeRom(family, serial), t, h);
    s.Devices.push_back(d);
}
} // namespace

TSimScenario DefaultScenario()
{
    TSimScenario s;
    // Line 1: a plant room.
    Add(s, 1, 0, Family::DS18B20, 0xFF0A1B2C3D01, 21.5);
    Add(s, 1, 1, Family::DS18B20, 0xFF0A1B2C3D02, 22.8);
    Add(s, 1, 2, Family::DS18S20, 0x000803A1B201, 19.5);
    Add(s, 1, 3, Family::DS28E17, 0x00000C4F7E11, 23.1, 48.5);
    Add(s, 1, 4, Family::DS2438, 0x000001F3A9C2, 24.0);
    Add(s, 1, 5, Family::IButton, 0x00001D5E8A44, 0.0);
    Add(s, 1, 7, Family::DS18B20, 0xFF0A1B2C3D07, 4.5);
    Add(s, 1, -1, Family::DS18B20, 0xFF0A1B2C3D99, 20.2);
    // Line 2: cold store and boiler.
    Add(s, 2, 20, Family::DS18B20, 0x03119744AB20, -12.5);
    Add(s, 2, 21, Family::DS18B20, 0x03119744AB21, 18.2);
    Add(s, 2, 22, Family::DS28E17, 0x00000C4F7E22, 21.0, 55.0);
    Add(s, 2, 23, Family::DS18S20, 0x000803A1B223, 20.0);
    Add(s, 2, 24, Family::DS18B20, 0x03119744AB24, 35.6);
    Add(s, 2, 25, Family::DS2438, 0x000001F3A925, 22.4);
    Add(s, 2, -1, Family::DS18B20, 0x03119744AB98, 19.9);
    Add(s, 2, -1, Family::DS28E17, 0x00000C4F7E99, 20.7, 51.0);
    return s;
}

namespace {
// Every number of a scenario passes here before it is converted: a value out of range
// or of another type would otherwise be cast to a narrower type, which is undefined.
bool ReadNumber(const QJsonObject& o, const char* key, double lo, double hi, bool integral, double& out,
    const QString& where, QString& error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!v.isDouble() || !std::isfinite(d) || d < lo || d > hi || (integral && std::floor(d) != d)) {
        // For example, "rs485." with "delay" gives "rs485.delay must be a whole number from 0 to
        // 200". A precision of 10 digits keeps 4294967295 from being printed with an exponent.
        error = QStringLiteral("%1%2 must be %3 from %4 to %5")
                    .arg(where, QLatin1String(key), QLatin1String(integral ? "a whole number" : "a number"))
                    .arg(lo, 0, 'g', 10)
                    .arg(hi, 0, 'g', 10);
        return false;
    }
    out = d;
    return true;
}

template <typename T>
bool ReadInteger(const QJsonObject& o, const char* key, T lo, T hi, T& field, const QString& where, QString& error)
{
    // An absent key keeps the field's current value, which is the default set by the TSimScenario
    // constructor.
    if (!o.contains(QLatin1String(key)))
        return true;
    double d = 0;
    if (!ReadNumber(o, key, static_cast<double>(lo), static_cast<double>(hi), true, d, where, error))
        return false;
    // The cast is defined because ReadNumber has already checked that d is whole and within lo and
    // hi, which are T's limits or narrower.
    field = static_cast<T>(d);
    return true;
}

bool ReadPort(const QJsonObject& o, TPortSettings& p, const QString& name, QString& error)
{
    const QString where = name + QLatin1Char('.');
    const auto get = [&](const char* key, uint16_t& field, uint16_t lo, uint16_t hi) {
        return ReadInteger<uint16_t>(o, key, lo, hi, field, where, error);
    };
    // The checks stop at the first failure, leaving that key's message in error.
    if (!get("address", p.Address, 1, SimDefaults::MaxSlaveAddress) || !get("baudCode", p.BaudCode, 0, 0xFFFF)
        || !get("stopBits", p.StopBits, 1, 2) || !get("parity", p.Parity, 0, 2)
        || !get("delay", p.DelayMs, 0, SimDefaults::MaxResponseDelayMs))
        return false;
    // Any 16-bit code passes the range check, but only codes for which BaudCodeToIndex returns a
    // non-negative index are accepted.
    if (BaudCodeToIndex(p.BaudCode) < 0) {
        error = QStringLiteral("%1.baudCode %2 is not a gateway baud rate code").arg(name).arg(p.BaudCode);
        return false;
    }
    return true;
}

bool FaultCode(const QString& text, uint8_t& code)
{
    // Matching ignores case and surrounding spaces, so " CRC Error " gives 4.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none"))
        code = 0;
    else if (t == QLatin1String("not supported family"))
        code = 3;
    else if (t == QLatin1String("crc error"))
        code = 4;
    else if (t == QLatin1String("timeout"))
        code = 5;
    else
        return false;
    return true;
}
} // namespace

bool ParseScenario(const QByteArray& json, TSimScenario& scenario, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // fromJson returns a null document on a syntax error, with the reason and the byte offset in
    // parseError.
    if (doc.isNull()) {
        error = QStringLiteral("not valid JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("the scenario must be a JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    TSimScenario s;
    if (!ReadInteger<uint32_t>(root, "seed", 0, std::numeric_limits<uint32_t>::max(), s.Seed, QString(), error)
        || !ReadInteger<uint16_t>(root, "firmwareVersion", 0, 0xFFFF, s.FirmwareVersion, QString(), error)
        || !ReadInteger<uint16_t>(root, "hardwareVersion", 0, 0xFFFF, s.HardwareVersion, QString(), error))
        return false;

    // A missing "settings" or port object becomes an empty object, so every key inside it keeps
    // its default.
    const QJsonObject settings = root.value(QLatin1String("settings")).toObject();
    if (!ReadPort(settings.value(QLatin1String("rs485")).toObject(), s.Rs485, QStringLiteral("rs485"), error)
        || !ReadPort(settings.value(QLatin1String("rs232")).toObject(), s.Rs232, QStringLiteral("rs232"), error))
        return false;
    if (!ReadInteger<uint16_t>(
            settings, "powerControl", 0, SimDefaults::MaxPowerControl, s.PowerControl, QString(), error))
        return false;

    const QJsonValue linesValue = root.value(QLatin1String("lines"));
    if (!linesValue.isArray() || linesValue.toArray().size() > 2) {
        error = QStringLiteral("\"lines\" must be an array of at most two lines, line 1 first");
        return false;
    }
    const QJsonArray lines = linesValue.toArray();
    for (int li = 0; li < lines.size(); ++li) {
        const int line = li + 1;
        const QJsonObject lo = lines.at(li).toObject();
        // A line without "fault" counts as "none", and matching ignores case and surrounding
        // spaces.
        const QString fault = lo.value(QLatin1String("fault")).toString(QStringLiteral("none")).trimmed().toLower();
        if (fault == QLatin1String("none"))
            s.LineFaults[li] = TLineFault::None;
        else if (fault == QLatin1String("line in high"))
            s.LineFaults[li] = TLineFault::LineInHigh;
        else if (fault == QLatin1String("short circuit"))
            s.LineFaults[li] = TLineFault::ShortCircuit;
        else {
            error = QStringLiteral("line %1: unknown fault \"%2\"").arg(line).arg(fault);
            return false;
        }
        const QJsonArray devices = lo.value(QLatin1String("devices")).toArray();
        for (int di = 0; di < devices.size(); ++di) {
            const QJsonObject d = devices.at(di).toObject();
            const QString where = QStringLiteral("line %1, device %2").arg(line).arg(di);
            TRomWords rom {};
            if (!ParseRomCode(d.value(QLatin1String("rom")).toString(), rom) || RomIsEmpty(rom)) {
                error = where + QStringLiteral(": \"rom\" must be 16 hexadecimal digits");
                return false;
            }
            TScenarioDevice sd;
            sd.Line = line;
            if (d.contains(QLatin1String("channel"))) {
                double shown = 0;
                // The displayed number is range-checked before the cast. It is then mapped to a
                // sequence number and tested with ChannelLine, so a channel belonging to the other
                // line is refused.
                if (!ReadNumber(d, "channel", 0, ChannelCount - 1 + ChannelNumberingBase, true, shown,
                        where + QStringLiteral(": "), error))
                    return false;
                const int n = static_cast<int>(shown) - ChannelNumberingBase + 1;
                if (n < 1 || n > ChannelCount || ChannelLine(n) != line) {
                    error = where
                        + QStringLiteral(": channel %1 is not on line %2").arg(static_cast<int>(shown)).arg(line);
                    return false;
                }
                sd.Channel = n;
            }
            // The 1-Wire sensors' own limits; the registers hold tenths in 16 bits.
            double temperature = 21.0;
            double humidity = 45.0;
            if ((d.contains(QLatin1String("temperature"))
                    && !ReadNumber(d, "temperature", -55, 125, false, temperature, where + QStringLiteral(": "), error))
                || (d.contains(QLatin1String("humidity"))
                    && !ReadNumber(d, "humidity", 0, 100, false, humidity, where + QStringLiteral(": "), error)))
                return false;
            sd.Device = TSimDevice(rom, temperature, humidity);
            // A missing or non-boolean "connected" counts as true.
            sd.Device.Connected = d.value(QLatin1String("connected")).toBool(true);
            uint8_t code = 0;
            // Code 3 ("not supported family") is accepted by FaultCode but refused for a device.
            // It can be given only through channelFaults.
            if (!FaultCode(d.value(QLatin1String("fault")).toString(QStringLiteral("none")), code) || code == 3) {
                error = where + QStringLiteral(": \"fault\" must be \"none\", \"CRC error\" or \"timeout\"");
                return false;
            }
            sd.Device.Fault = static_cast<TDeviceFault>(code);
            // A second device in a channel would silently push the first out of it, and two
            // devices with one ROM code cannot be told apart on a line.
            for (const TScenarioDevice& other : s.Devices) {
                if (other.Line != line)
                    continue;
                if (sd.Channel != 0 && other.Channel == sd.Channel) {
                    error = where
                        + QStringLiteral(": channel %1 already has a device")
                              .arg(sd.Channel - 1 + ChannelNumberingBase);
                    return false;
                }
                if (other.Device.Rom() == rom) {
                    error
                        = where + QStringLiteral(": ROM code %1 is already on line %2").arg(RomCodeText(rom)).arg(line);
                    return false;
                }
            }
            s.Devices.push_back(sd);
        }
    }

    const QJsonObject channelFaults = root.value(QLatin1String("channelFaults")).toObject();
    for (auto it = channelFaults.begin(); it != channelFaults.end(); ++it) {
        bool ok = false;
        // Keys are displayed channel numbers. A non-numeric key fails toInt and is reported
        // together with its value.
        const int n = it.key().toInt(&ok) - ChannelNumberingBase + 1;
        uint8_t code = 0;
        if (!ok || n < 1 || n > ChannelCount || !FaultCode(it.value().toString(), code)) {
            error = QStringLiteral("channelFaults: \"%1\": \"%2\" is not a channel and a fault")
                        .arg(it.key(), it.value().toString());
            return false;
        }
        // Keys such as "5" and "05" are distinct in JSON but give the same n, and both entries are
        // kept.
        s.ChannelFaults.emplace_back(n, code);
    }
    scenario = s;
    return true;
}

bool LoadScenario(const QString& path, TSimScenario& scenario, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!ParseScenario(file.readAll(), scenario, error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}
