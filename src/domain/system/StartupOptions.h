#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace startup_options {

// The packaged configuration, built into the program's resources.
inline const QString packagedEnvFile = QStringLiteral(":/config/.env");
// The configuration's name inside a configuration folder ("~/.config", "/etc/xdg", ...).
inline const QString configFileName = QStringLiteral("ostrel/ostrel.env");

// What the command line asks for.
struct Options
{
    QString envFile; // "--env FILE"; empty when not given
    QUrl mailto;     // "mailto:..." to write to; empty when not given
    // Switches for trying the program out; the program itself needs none of them.
    bool light = false;          // "--light": start in the light theme
    bool quitAfterStart = false; // "--quit-after-start": end once the first screen is up (with
                                 // "--measure-start": once the timings are printed)
    bool measureStart = false;   // "--measure-start": print the start's timings (StartMeasure)
};

struct CommandLine
{
    enum class Action {
        Run,
        Help,    // print `text` and end with status 0
        Version, // the same
        Refuse,  // print `text` on the error output and end with status 2
    };
    Action action = Action::Run;
    QString text;
    Options options;
};

// Reads the command line (its first item is the program). It runs before any application object
// exists, so that "--help" and "--version" answer without a display or a configuration. Qt's own
// options ("-platform offscreen", "-style ...") pass through for Qt to take.
CommandLine parse(const QStringList &arguments, const QString &version);

// Where the configuration is looked for, in order. A file named by "--env", else by the
// environment setting OSTREL_ENV_FILE, is the one place: the user chose it. Otherwise
// configFileName in each configuration folder (the user's first, then the system's), then the
// packaged file.
QStringList configurationPlaces(const QString &envOption, const QString &envVariable, const QStringList &configFolders);

// The first of `places` that exists. Throws IoError naming every place looked at when none does.
QString findConfiguration(const QStringList &places);

// The places for this process: the command line's choice, OSTREL_ENV_FILE and the XDG
// configuration folders (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, /etc/xdg).
QStringList configurationPlaces(const Options &options);

} // namespace startup_options
