/*
 * Runs one sub-command from the command table for one command line. Dispatch finds the command
 * word, and when there is none it answers --help-all, --help or --version, in that order.
 * Otherwise it parses the command's options, plus the link options when the command needs a link,
 * checks the count of positional arguments and calls Run. A TUsageError prints a hint to the
 * command's help and returns CliUsage; any other std::exception goes through the output's Fail.
 */
#include "cli/CliCommands.h"

#include "cli/CommandTable.h"
#include "platform/AppIdentity.h"

#include <QCommandLineParser>
#include <QIODevice>
#include <exception>

namespace {

// The options that take a value, so that a value is not mistaken for the command word.
QStringList ValueOptionNames()
{
    // Collects every name, long and short, of each option that has a value name, from the link
    // options and all commands' options; for example "port" and "baud" are included but not
    // "demo".
    QStringList names;
    QList<QCommandLineOption> options = LinkOptionList();
    for (const TCommand& c : CommandTable())
        options += c.Options;
    for (const QCommandLineOption& o : options)
        if (!o.valueName().isEmpty())
            names << o.names();
    return names;
}

int UsageFailure(TCliOutput& output, const QString& command, const QString& text)
{
    // Two lines on err: the error prefixed with the program and command, then a pointer to that
    // command's --help.
    output.Err << CliProgram() << " " << command << ": " << text << "\n"
               << "Try '" << CliProgram() << " " << command << " --help'.\n";
    return CliUsage;
}

int Dispatch(TCliOutput& output, const QStringList& arguments)
{
    // Options before the command word are skipped together with their values; -1 means no command
    // word was found.
    const int commandAt = CommandPosition(arguments, ValueOptionNames());
    if (commandAt < 0) {
        if (arguments.contains(QStringLiteral("--help-all"))) {
            output.Out << ProgramUsage();
            for (const TCommand& c : CommandTable())
                output.Out << "\n" << CommandHelp(c);
            return CliOk;
        }
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            output.Out << ProgramUsage();
            return CliOk;
        }
        if (arguments.contains(QStringLiteral("--version")) || arguments.contains(QStringLiteral("-v"))) {
            output.Out << CliProgram() << " " << QString::fromLatin1(AppIdentificators::ApplicationVersion) << "\n";
            return CliOk;
        }
        output.Err << CliProgram() << ": no command given\n" << ProgramUsage();
        return CliUsage;
    }
    const QString name = arguments[commandAt];
    const TCommand* command = FindCommand(name);
    if (!command) {
        output.Err << CliProgram() << ": unknown command '" << name << "'\n" << ProgramUsage();
        return CliUsage;
    }

    QCommandLineParser parser;
    // A single-dash word such as -port is read as --port, not as the short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QList<QCommandLineOption> options = command->Options;
    if (command->NeedsLink)
        options += LinkOptionList();
    options << QCommandLineOption({QStringLiteral("help"), QStringLiteral("h")}, QStringLiteral("Shows the help."));
    parser.addOptions(options);
    QStringList args = arguments;
    // The command word is removed and the program name put in front, because
    // QCommandLineParser::parse treats the first element as the program name. Options may
    // therefore stand before or after the command word.
    args.removeAt(commandAt);
    args.prepend(CliProgram());
    if (!parser.parse(args))
        return UsageFailure(output, name, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        output.Out << CommandHelp(*command);
        return CliOk;
    }
    const QStringList positional = parser.positionalArguments();
    TCliContext cli(output);
    cli.Command = name;
    try {
        // The expected count is the number of space-separated words in Usage, so "LINE CHANNEL"
        // expects 2 and an empty Usage expects none.
        const int wanted
            = command->Usage.isEmpty() ? 0 : static_cast<int>(command->Usage.split(QLatin1Char(' ')).size());
        // Commands with OwnArguments skip this count check.
        if (positional.size() != wanted && !command->OwnArguments)
            throw TUsageError {QStringLiteral("expects %1")
                                   .arg(command->Usage.isEmpty() ? QStringLiteral("no arguments") : command->Usage)};
        return command->Run(cli, parser, positional);
    } catch (const TUsageError& e) {
        // Any progress output is ended before the usage message is written.
        output.EndProgress();
        return UsageFailure(output, name, e.Text);
    } catch (const std::exception& e) {
        // Any other exception's text goes to Fail, and the code Fail returns becomes the exit
        // code.
        return output.Fail(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

int RunCli(const QStringList& arguments, QIODevice& out, QIODevice& err, bool terminal)
{
    TCliOutput output(out, err, terminal);
    return Dispatch(output, arguments);
}
