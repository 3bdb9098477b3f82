/*
 * Turns the command line into an action with options, and finds the configuration file to read.
 * parse declares the program's options beside Qt's, then settles parse errors, help, version and
 * the remaining values in that order, returning any text to show instead of printing it.
 * configurationPlaces lists the candidates by precedence, and findConfiguration takes the first
 * that exists. Of the two configurationPlaces, one works from its arguments alone and the other
 * supplies the environment variable and the standard folders.
 */
#include "domain/system/StartupOptions.h"

#include "platform/errors/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace startup_options {

namespace {

// Qt's own options, which QGuiApplication takes out of the command line after this parse.
const QStringList kQtOptionsWithValue{
    QStringLiteral("platform"),       QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),         QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),   QStringLiteral("display"),            QStringLiteral("geometry"),
    QStringLiteral("style"),          QStringLiteral("stylesheet"),         QStringLiteral("session"),
    QStringLiteral("qmljsdebugger")};
// These take no value, so in "-reverse mailto:someone" the second word stays a positional
// argument.
const QStringList kQtFlags{QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb"),
                           QStringLiteral("widgetcount")};

// Takes the option by value and returns the changed copy, which lets the calls below wrap a
// temporary. The option still parses; it is only left out of the help text.
QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

CommandLine parse(const QStringList &arguments, const QString &version)
{
    QCommandLineParser parser;
    // "-platform offscreen" is one option, as Qt reads it, not the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Ostrel, a desktop e-mail client: the front end of the Ostrel server."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and end."));
    const QCommandLineOption env(
        QStringLiteral("env"),
        QStringLiteral("Read the configuration from <file> (else OSTREL_ENV_FILE, else %1 in the user's and then the "
                       "system's configuration folders, else the configuration built into the program).")
            .arg(configFileName),
        QStringLiteral("file"));
    const QCommandLineOption light = hidden(QCommandLineOption(QStringLiteral("light")));
    const QCommandLineOption quitAfterStart = hidden(QCommandLineOption(QStringLiteral("quit-after-start")));
    const QCommandLineOption measureStart = hidden(QCommandLineOption(QStringLiteral("measure-start")));
    parser.addOptions({help, versionOption, env, light, quitAfterStart, measureStart});
    // Undeclared, these would fail the parse as unknown options. The value name makes the parser
    // take the next word too: without it, "offscreen" in "-platform offscreen" would be left over
    // and refused as no mailto: address.
    for (const QString &name : kQtOptionsWithValue)
        parser.addOption(hidden(QCommandLineOption(name, {}, QStringLiteral("value"))));
    for (const QString &name : kQtFlags)
        parser.addOption(hidden(QCommandLineOption(name)));
    parser.addPositionalArgument(QStringLiteral("mailto"),
                                 QStringLiteral("A mailto: address: opens the compose form with its fields filled, "
                                                "in the program that already runs if there is one."),
                                 QStringLiteral("[mailto:address]"));

    const QString program = arguments.isEmpty() ? QStringLiteral("ostrel") : QFileInfo(arguments.first()).fileName();
    // Both texts go into one arg call, so a "%1" typed by the user and quoted in the reason is not
    // substituted again.
    const auto refuse = [&program](const QString &why) {
        return CommandLine{CommandLine::Action::Refuse,
                           QStringLiteral("%1: %2\nTry \"%1 --help\" for the options.").arg(program, why), {}};
    };
    // Checked before help and version, so "--help" beside an unknown option is refused.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        // Qt names the program after the application object's first argument, or
        // "<executable_name>" before there is one.
        const QString named = QCoreApplication::instance() ? QCoreApplication::arguments().constFirst()
                                                           : QStringLiteral("<executable_name>");
        QString text = parser.helpText();
        // Only the first match is replaced, since the same word may occur again further down in
        // the text.
        const qsizetype at = text.indexOf(named);
        if (at >= 0)
            text.replace(at, named.size(), program);
        return {CommandLine::Action::Help, text, {}};
    }
    if (parser.isSet(versionOption))
        return {CommandLine::Action::Version, QStringLiteral("%1 %2\n").arg(program, version), {}};

    CommandLine result;
    result.options.envFile = parser.value(env);
    // An empty name, as in "--env=", would otherwise look like no option at all and send the
    // search on to the other places.
    if (parser.isSet(env) && result.options.envFile.isEmpty())
        return refuse(QStringLiteral("--env needs a file name."));
    result.options.light = parser.isSet(light);
    result.options.quitAfterStart = parser.isSet(quitAfterStart);
    result.options.measureStart = parser.isSet(measureStart);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return refuse(QStringLiteral("one mailto: address at most, not %1 arguments.").arg(positional.size()));
    if (!positional.isEmpty()) {
        // Strict parsing rejects malformed text, which the default tolerant mode would try to
        // repair.
        const QUrl url(positional.first(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
            return refuse(QStringLiteral("\"%1\" is not a mailto: address.").arg(positional.first()));
        result.options.mailto = url;
    }
    return result;
}

QStringList configurationPlaces(const QString &envOption, const QString &envVariable, const QStringList &configFolders)
{
    // A place named explicitly stands alone: if that file is missing, findConfiguration throws
    // instead of quietly using another configuration.
    if (!envOption.isEmpty())
        return {envOption};
    if (!envVariable.isEmpty())
        return {envVariable};
    // Two folders give three places: the file name in each folder, in the given order, then the
    // packaged file.
    QStringList places;
    for (const QString &folder : configFolders)
        places.append(QDir(folder).filePath(configFileName));
    places.append(packagedEnvFile);
    return places;
}

QStringList configurationPlaces(const Options &options)
{
    // A variable that is unset and one set to nothing both read as empty here, so either lets the
    // search go on to the folders.
    return configurationPlaces(options.envFile, qEnvironmentVariable("OSTREL_ENV_FILE"),
                               QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation));
}

QString findConfiguration(const QStringList &places)
{
    for (const QString &place : places) {
        if (QFileInfo::exists(place))
            return place;
    }
    QStringList named;
    // The packaged file is named in words, as its internal path would mean little to the user.
    for (const QString &place : places)
        named.append(place == packagedEnvFile ? QStringLiteral("built into the program") : place);
    throw IoError(QStringLiteral("Configuration file not found (looked at: %1)").arg(named.join(QLatin1String(", "))));
}

} // namespace startup_options
