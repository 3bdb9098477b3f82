// The view layer's tests, one binary: each test class runs in turn, all in one QApplication
// (the tray's menu needs Qt Widgets).

#include "ui/UiSetup.h"

#include <QApplication>

#include <utility>
#include <vector>
#include <QtQml/qqmlextensionplugin.h>

// Refers to the statically linked QML plugin by its class name; without such a reference the
// linker may drop it, and its QML types would be missing at run time.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

int runThemeTests(int argc, char **argv);
int runRoutesAndLayoutTests(int argc, char **argv);
int runWindowAndTrayTests(int argc, char **argv);
int runAppShellTests(int argc, char **argv);
int runQmlSmokeTests(int argc, char **argv);
int runControlsTests(int argc, char **argv);
int runLoginAndImportTests(int argc, char **argv);
int runEmailPageTests(int argc, char **argv);
int runEmailListTests(int argc, char **argv);
int runMailboxMenuAndSearchTests(int argc, char **argv);
int runEmailDetailsTests(int argc, char **argv);
int runTextEditorTests(int argc, char **argv);
int runComposeTests(int argc, char **argv);
int runComposeAttachmentsTests(int argc, char **argv);
int runComposeDraftsTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Tests open and close windows all the time; by default, closing the last one would ask the
    // application to quit while later tests still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // The setup runs once and before any test class, as they all share this application.
    ui_setup::configureStyle();
    ui_setup::configureButtonKeys();
    ui_setup::loadIconFont();

    // The order here is the order of the run. A new class needs a declaration above and an entry
    // here, or it is not run.
    const std::vector<std::pair<const char *, int (*)(int, char **)>> classes = {
        {"TestTheme", runThemeTests},         {"TestRoutesAndLayout", runRoutesAndLayoutTests},
        {"TestWindowAndTray", runWindowAndTrayTests}, {"TestAppShell", runAppShellTests},
        {"TestControls", runControlsTests},   {"TestLoginAndImport", runLoginAndImportTests},
        {"TestEmailPage", runEmailPageTests}, {"TestMailboxMenuAndSearch", runMailboxMenuAndSearchTests},
        {"TestEmailList", runEmailListTests},         {"TestEmailDetails", runEmailDetailsTests},
        {"TestCompose", runComposeTests},
        {"TestComposeAttachments", runComposeAttachmentsTests},
        {"TestComposeDrafts", runComposeDraftsTests},
        {"TestTextEditor", runTextEditorTests},
        {"TestQmlSmoke", runQmlSmokeTests},
    };
    // "test_ui_shell TestAppShell [Qt Test options]" runs one class alone.
    if (argc > 1) {
        for (const auto &[name, run] : classes) {
            if (qstrcmp(argv[1], name) == 0) {
                // Takes the class name out of the arguments: {program, TestAppShell, -v2} becomes
                // {program, -v2}. If the first argument names no class, all classes run with the
                // arguments unchanged.
                argv[1] = argv[0];
                return run(argc - 1, argv + 1) == 0 ? 0 : 1;
            }
        }
    }
    int failures = 0;
    for (const auto &entry : classes)
        failures += entry.second(argc, argv);
    // The failure counts are summed but not returned as they are: many systems keep only the low 8
    // bits of an exit status, so 256 failures would look like success.
    return failures == 0 ? 0 : 1;
}
