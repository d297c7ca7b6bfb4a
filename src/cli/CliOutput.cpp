/*
 * Turns gateway data into what linkora-cli prints and writes it out. TCliOutput wraps the two
 * given devices in the Out and Err text streams: Table pads columns to the widest cell, Csv builds
 * each line with CSVLine, Json prints an indented document, and Progress redraws a bar in place on
 * a terminal. FProgressShown ties Progress to EndProgress and Fail, which end the bar's line
 * before anything else is printed. The free functions turn channel records, found ROM codes and
 * the settings register block into table rows, JSON objects and text lines, so that every command
 * prints a given shape the same way.
 */
#include "cli/CliOutput.h"

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "gateway/BlockDispatch.h"
#include "gateway/LineRows.h"
#include "gateway/ReadingJson.h"
#include "gateway/SensorDecode.h"
#include "platform/HintText.h"
#include "recorder/CSVFileRecorder.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

TCliOutput::TCliOutput(QIODevice& out, QIODevice& err, bool terminal)
    : Out(&out)
    , Err(&err)
    , FTerminal(terminal)
{
}

void TCliOutput::Json(const QJsonValue& value)
{
    // QJsonDocument holds only an array or an object, so any other value goes through toObject,
    // which yields an empty object and prints "{}".
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    Out << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

void TCliOutput::Table(const QStringList& header, const std::vector<QStringList>& rows)
{
    // One width per header column; measure ignores cells past the header's count.
    std::vector<int> widths(header.size(), 0);
    auto measure = [&](const QStringList& row) {
        for (int i = 0; i < row.size() && i < header.size(); ++i)
            widths[i] = std::max(widths[i], static_cast<int>(row[i].size()));
    };
    measure(header);
    for (const QStringList& r : rows)
        measure(r);
    // Each cell but the last is padded to its column width plus two spaces. For example, header
    // "CH" and a cell "12" give width 2, so "CH" takes 4 characters.
    auto print = [&](const QStringList& row) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        // trimmed drops the padding that is left when the trailing cells are empty.
        Out << line.trimmed() << "\n";
    };
    print(header);
    for (const QStringList& r : rows)
        print(r);
}

void TCliOutput::Csv(const QStringList& header, const std::vector<QStringList>& rows)
{
    const QChar separator = QLatin1Char(',');
    Out << CSVLine(header, separator) << "\n";
    for (const QStringList& r : rows)
        Out << CSVLine(r, separator) << "\n";
}

void TCliOutput::Progress(int done, int total, const QString& label)
{
    // Nothing is drawn when output is not a terminal. A total of zero or less is skipped, which
    // also keeps the divisions below from dividing by zero.
    if (!FTerminal || total <= 0)
        return;
    constexpr int Width = 30;
    // qint64 keeps done*Width and done*100 from overflowing int. For example, done 20 and total 40
    // give 15 '#' and 15 '.' and "50%".
    const int filled = static_cast<int>(static_cast<qint64>(done) * Width / total);
    // "\r" returns to the start of the line so each call overwrites the last bar, and "\x1b[K"
    // erases what a longer previous label left behind.
    Out << "\r[" << QString(filled, QLatin1Char('#')) << QString(Width - filled, QLatin1Char('.')) << "] "
        << QStringLiteral("%1%").arg(static_cast<int>(static_cast<qint64>(done) * 100 / total), 3) << " " << label
        << "\x1b[K";
    // No newline is written, so the bar would not appear until the stream is flushed.
    Out.flush();
    FProgressShown = true;
}

void TCliOutput::EndProgress()
{
    // Only a bar that is still open is ended; later calls print nothing.
    if (FProgressShown) {
        Out << "\n";
        Out.flush();
        FProgressShown = false;
    }
}

int TCliOutput::Fail(const QString& message)
{
    // Ends an open bar first, so the message does not start on the bar's line when both streams
    // reach the same terminal.
    EndProgress();
    Err << CliProgram() << ": " << OneLine(message) << "\n";
    Err.flush();
    return CliFailure;
}

QString OneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

QString CommandWordText(uint16_t word)
{
    // The 16-bit word is padded to four hex digits. toUpper also turns "0x" into "0X", which the
    // replace undoes: 2047 gives "07ff", then "0X07FF", then "0x07FF".
    return QStringLiteral("0x%1")
        .arg(word, 4, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// --- channels ---

TChannelView ViewOf(const TChannelRecord& r)
{
    // A channel with an empty ROM code keeps an empty Family, Values and Hints.
    TChannelView v;
    v.Display = ChannelDisplayNumber(r.Number);
    v.Line = ChannelLine(r.Number);
    v.Rom = RomCodeText(r.ROMCode);
    v.Assigned = !RomIsEmpty(r.ROMCode);
    v.Error = ErrorText(r.ErrorCode);
    if (v.Assigned) {
        const TSensorView s = DecodeSensorView(r);
        v.Family = HintTooltip(s.Family.FamilyHint);
        for (int i = 0; i < 5; ++i) {
            v.Values[i] = s.Family.ValueTexts[i];
            v.Hints[i] = HintTooltip(s.Family.ValueHints[i]);
        }
    }
    return v;
}

QStringList ChannelHeader()
{
    return {QStringLiteral("CH"), QStringLiteral("ROM code"), QStringLiteral("Family"), QStringLiteral("Value1"),
        QStringLiteral("Value2"), QStringLiteral("Value3"), QStringLiteral("Value4"), QStringLiteral("Value5"),
        QStringLiteral("Error")};
}

QStringList ChannelRow(const TChannelRecord& r)
{
    const TChannelView v = ViewOf(r);
    QStringList row {QString::number(v.Display), v.Rom, v.Family};
    // Values are shown only when the channel's status is "ok". Otherwise five empty cells keep the
    // row at nine cells, matching ChannelHeader.
    const bool reading = ChannelStatus(r) == QLatin1String("ok");
    for (const QString& t : v.Values)
        row << (reading ? t : QString());
    row << v.Error;
    return row;
}

// --- found devices ---

QJsonObject FoundDeviceJson(int index, const TRomWords& rom)
{
    // JSON carries the raw family value, while the table row shows the family's hint text.
    return QJsonObject {{QStringLiteral("index"), index}, {QStringLiteral("rom"), RomCodeText(rom)},
        {QStringLiteral("family"), RomFamily(rom)}};
}

QStringList FoundDeviceRow(int index, const TRomWords& rom)
{
    return {QString::number(index), RomCodeText(rom), HintTooltip(FamilyKinds(RomFamily(rom)).Hint)};
}

QStringList FoundDeviceHeader()
{
    return {QStringLiteral("Index"), QStringLiteral("ROM code"), QStringLiteral("Family")};
}

// --- port settings ---

namespace {

uint16_t SettingsRegister(const TRegisterBlock& settings, uint16_t address)
{
    // The address is made relative to SettingsBlockStart, so it must lie inside the settings
    // block.
    return settings[static_cast<size_t>(address - SettingsBlockStart)];
}

// The keys of the two ports in JSON: the name of the port a scripter sees on the gateway.
const char* const PortKeys[2] = {"rs485", "rs232"};

QString BaudListText(uint16_t code)
{
    // An unknown code, or a position past the list, prints as "code N".
    const int position = BaudCodeToIndex(code);
    if (position == NoBaudIndex)
        return QStringLiteral("code %1").arg(code);
    QStringList list;
    FillBaudRateList(list, 0);
    return position < list.size() ? list[position] : QStringLiteral("code %1").arg(code);
}

QString ParityListText(uint16_t value)
{
    QStringList list;
    FillParityList(list, 0);
    // The register holds the parity list position directly; out of range prints "value N".
    return value < list.size() ? list[value] : QStringLiteral("value %1").arg(value);
}

QString StopBitsListText(uint16_t value)
{
    // The registers hold the list position plus one.
    QStringList list;
    FillStopBitsList(list, 0);
    // A value of 1 gives list[0]. A value of 0, or one past the list size, prints "value N".
    return value >= 1 && value <= list.size() ? list[value - 1] : QStringLiteral("value %1").arg(value);
}

} // namespace

QString PortKey(int port)
{
    // port is used as an index unchecked and must be 0 or 1.
    return QLatin1String(PortKeys[port]);
}

QString PortSettingText(const TRegisterBlock& settings, TPortSetting setting, int port)
{
    const uint16_t v = SettingsRegister(settings, PortSettingRegister(setting, port));
    switch (setting) {
    case TPortSetting::BaudRate:
        // The register holds the rate in hundreds of bits per second: 192 prints "19200".
        return QString::number(v * 100);
    case TPortSetting::Parity: {
        const QStringList names = ParityNames();
        return v < names.size() ? names[v] : QString::number(v);
    }
    case TPortSetting::Address:
    case TPortSetting::StopBits:
    case TPortSetting::Delay:
        break;
    }
    // Address, stop bits and delay print their raw register value, so stop bits stays the list
    // position plus one, unlike in PortSummaryText.
    return QString::number(v);
}

QJsonObject PortSettingsJson(const TRegisterBlock& settings)
{
    QJsonObject o;
    for (int port = 0; port < 2; ++port) {
        QJsonObject p;
        for (const TSettingName& s : SettingNames) {
            const QString t = PortSettingText(settings, s.Setting, port);
            // A text that parses as an integer becomes a JSON number, so baud is a number while a
            // parity name stays a string.
            bool numeric = false;
            const int n = t.toInt(&numeric);
            p[QLatin1String(s.Name)] = numeric ? QJsonValue(n) : QJsonValue(t);
        }
        o[PortKey(port)] = p;
    }
    // Power is given both as the raw register value and as its list text.
    const uint16_t power = SettingsRegister(settings, Reg::PowerControl);
    o[QStringLiteral("power")] = power;
    o[QStringLiteral("powerText")] = PowerText(power);
    return o;
}

QStringList PortSettingsLines(const TRegisterBlock& settings)
{
    QStringList lines;
    // Ports come first, then the settings in SettingNames order: ten "comP.name=value" lines, then
    // power as a raw number.
    for (int port = 0; port < 2; ++port)
        for (const TSettingName& s : SettingNames)
            lines << QStringLiteral("com%1.%2=%3")
                         .arg(port)
                         .arg(QLatin1String(s.Name), PortSettingText(settings, s.Setting, port));
    lines << QStringLiteral("power=%1").arg(SettingsRegister(settings, Reg::PowerControl));
    return lines;
}

QString PortSummaryText(const TRegisterBlock& settings, int port)
{
    // Uses the settings dialog's list wording rather than the texts `settings set` takes.
    auto reg = [&](TPortSetting setting) { return SettingsRegister(settings, PortSettingRegister(setting, port)); };
    return QStringLiteral("address %1, %2, parity %3, stop bits %4, delay %5 ms")
        .arg(reg(TPortSetting::Address))
        .arg(BaudListText(reg(TPortSetting::BaudRate)), ParityListText(reg(TPortSetting::Parity)),
            StopBitsListText(reg(TPortSetting::StopBits)))
        .arg(reg(TPortSetting::Delay));
}

QString PowerText(uint16_t value)
{
    const QStringList texts = PowerLineTexts();
    return value < texts.size() ? texts[value] : QString();
}

// --- lines ---

int LineState(const std::vector<TChannelRecord>& records, int lineNumber)
{
    // Line N owns the ChannelsPerLine records starting at (N-1)*ChannelsPerLine. Records missing
    // from the vector count as error code 0.
    uint8_t codes[ChannelsPerLine] = {};
    for (int i = 0; i < ChannelsPerLine; ++i) {
        const size_t at = static_cast<size_t>((lineNumber - 1) * ChannelsPerLine + i);
        codes[i] = at < records.size() ? records[at].ErrorCode : 0;
    }
    return LineStateOf(codes, ChannelsPerLine);
}
