#pragma once
// linkora-cli's command line as values: the link options, the output format, the
// numbers and settings a command takes. A value that does not fit is refused with the
// text of a usage error (exit code 2), before any port is touched.

#include "cli/GatewaySession.h"
#include "gateway/PortSettings.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class QCommandLineParser;

// The name the program gives itself in messages and usage texts.
QString CliProgram();

// A failure the user caused on the command line, told with exit code 2.
struct TUsageError
{
    QString Text;
};

enum class TFormat { Table, Csv, Json };

int ParseInt(const QString& text, int low, int high, const QString& what);
int ParseLine(const QString& text);
int ParseChannel(const QString& text);

// The settings-list row of a rate in bits per second; NoBaudIndex for a rate the gateway has not.
int BaudRateRow(int rate);
// The parity list in lower case, as it is typed and printed: "none", "odd", "even".
QStringList ParityNames();

// The options that say how to reach the gateway, shared by every command that talks to it.
QList<QCommandLineOption> LinkOptionList();
TLinkOptions ParseLink(const QCommandLineParser& parser);
TFormat ParseFormat(const QCommandLineParser& parser, bool csvAllowed);

// Where the command word is: the first argument that is neither an option nor the value
// of one of valueOptions; -1 when there is none.
int CommandPosition(const QStringList& arguments, const QStringList& valueOptions);

// The names of a port's settings as `settings set` takes them and `settings get` prints them.
struct TSettingName
{
    const char* Name;
    TPortSetting Setting;
};
constexpr std::array<TSettingName, 5> SettingNames = {{
    {"address", TPortSetting::Address},
    {"baud", TPortSetting::BaudRate},
    {"parity", TPortSetting::Parity},
    {"stopbits", TPortSetting::StopBits},
    {"delay", TPortSetting::Delay},
}};

// What `settings set KEY=VALUE...` asks for, as the settings dialog's controls would hold it.
struct TSettingsChange
{
    std::array<TPortEdits, 2> Ports {}; // COM 0 (RS485), COM 1 (RS232)
    TSettingEdit Power;
};
TSettingsChange ParseSettingAssignments(const QStringList& assignments);
