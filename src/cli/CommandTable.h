#pragma once
// The commands of linkora-cli: what one command's run has at hand, and the table that
// names each command with its usage, summary, options and the function that runs it.
// The usage texts and the dispatch both come from the table.

#include "cli/CliCommands.h"
#include "cli/CliDialogs.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/GatewaySession.h"
#include "gateway/ReadingJson.h"

#include <QCommandLineOption>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <vector>

class QCommandLineParser;

// One command's run: the output, the dialog service that stands in for the windows'
// boxes, and the connection to the gateway.
struct TCliContext
{
    explicit TCliContext(TCliOutput& output)
        : Output(output)
    {
    }

    // Parses the link options and connects; false after telling why.
    bool Connect(const QCommandLineParser& parser);
    // For a command that writes the channels to a file: refuses a path that could never
    // keep the answer before the gateway is asked, then connects and reads the channel
    // blocks. Zero when done, otherwise the exit code after telling why.
    int ReadChannelsFor(const QString& path, const QCommandLineParser& parser);
    // A question the windows would ask in a box: true with --yes, asked on a
    // terminal, a usage error where nobody can answer.
    bool Confirm(const QCommandLineParser& parser, const QString& question);
    // Whether the line's command register holds word and its status says done; why not in error.
    bool CheckCommandStatus(int lineIndex, uint16_t word, QString& error);
    int Fail(const QString& message) { return Output.Fail(message); }
    // The gateway as a reading names it: the port, the address and, once the block at
    // 1000 was read, its versions.
    TGatewayIdentity Identity() const;
    // Prints one JSON document: body with the schema, the command and the time of reading
    // and, once connected, the gateway.
    void PrintJson(QJsonObject body);

    TCliOutput& Output;
    TCliDialogs Dialogs;
    TGatewaySession Session;
    TFormat Format = TFormat::Table;
    QString Command;
    bool Connected = false;
};

using TCommandFunction = int (*)(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);

struct TCommand
{
    QString Name;
    QString Usage; // positional part of the usage line
    QString Summary;
    QList<QCommandLineOption> Options;
    TCommandFunction Run = nullptr;
    bool NeedsLink = true;
    // The command checks its positional arguments itself; otherwise their number must match Usage.
    bool OwnArguments = false;
};

const std::vector<TCommand>& CommandTable();
const TCommand* FindCommand(const QString& name);

// The whole program's usage, and one command's.
QString ProgramUsage();
QString CommandHelp(const TCommand& command);

// --- the commands, one group per file ---

// CmdRead.cpp
int RunPorts(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunInfo(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunChannels(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
// CmdDevices.cpp
int RunSearch(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunAssign(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunDelete(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunSetRom(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
// CmdConfig.cpp
int RunBackup(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunRestore(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
int RunSettings(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
// CmdLog.cpp
int RunLog(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
// CmdFirmware.cpp
int RunFirmware(TCliContext& cli, const QCommandLineParser& parser, const QStringList& args);
