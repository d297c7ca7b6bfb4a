#pragma once
// What linkora-cli prints. One writer for tables, CSV, JSON, the progress bar and the
// one-line failure, and one serializer per shape of data (a channel, a found device,
// the gateway's port settings), shared by every command that prints that shape.

#include "gateway/ChannelRecord.h"
#include "gateway/GatewayMap.h"
#include "gateway/PortSettings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <array>
#include <vector>

class QIODevice;

class TCliOutput
{
public:
    TCliOutput(QIODevice& out, QIODevice& err, bool terminal);

    // Whether a person watches: long work draws a progress bar and questions may be asked.
    bool Terminal() const { return FTerminal; }

    void Json(const QJsonValue& value);
    void Table(const QStringList& header, const std::vector<QStringList>& rows);
    void Csv(const QStringList& header, const std::vector<QStringList>& rows);
    void Progress(int done, int total, const QString& label);
    void EndProgress();
    // The failure in one line on the error stream; returns the exit code for it.
    int Fail(const QString& message);

    QTextStream Out;
    QTextStream Err;

private:
    bool FTerminal;
    bool FProgressShown = false;
};

// The text on one line, for a message the program words for a box.
QString OneLine(QString text);
// "0x07FF": a command word as the gateway's documentation writes it.
QString CommandWordText(uint16_t word);

// --- channels ---

// A channel as the channel boxes show it.
struct TChannelView
{
    int Display = 0;
    int Line = 1;
    QString Rom;
    QString Family;
    std::array<QString, 5> Values;
    std::array<QString, 5> Hints;
    QString Error;
    bool Assigned = false;
};
TChannelView ViewOf(const TChannelRecord& r);
QStringList ChannelHeader();
// Number, ROM code, family, the five value texts and the error text; empty cells stay
// empty. A channel in error has no values: what its registers hold is no reading.
QStringList ChannelRow(const TChannelRecord& r);

// --- found devices ---

QJsonObject FoundDeviceJson(int index, const TRomWords& rom);
QStringList FoundDeviceRow(int index, const TRomWords& rom);
QStringList FoundDeviceHeader();

// --- the gateway's port settings (the block at the settings start) ---

// "rs485" for port 0, "rs232" for port 1: the port's key in JSON, its label in upper case.
QString PortKey(int port);
// A port's setting as `settings set` takes it: the rate in bits per second, the parity by name.
QString PortSettingText(const TRegisterBlock& settings, TPortSetting setting, int port);
// The settings of both ports and the power control as `info` and `settings get` print them in JSON:
// {"rs485": {"address", "baud", "parity", "stopbits", "delay"}, "rs232": {...}, "power", "powerText"}.
QJsonObject PortSettingsJson(const TRegisterBlock& settings);
// "com0.address=1" .. "com1.delay=0", "power=2": the lines `settings set` takes back.
QStringList PortSettingsLines(const TRegisterBlock& settings);
// "address 1, 9,6 kBd, parity NONE, stop bits One, delay 0 ms", as the settings dialog's lists word it.
QString PortSummaryText(const TRegisterBlock& settings, int port);
// The power control's list text; empty for a value the list has not.
QString PowerText(uint16_t value);

// --- lines ---

// The line's state from the error codes of its channels, as the line tab's caption tells it.
int LineState(const std::vector<TChannelRecord>& records, int lineNumber);
