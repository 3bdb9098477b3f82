#include <QCoreApplication>

int runJsonFieldsTests(int argc, char **argv);
int runEmailTests(int argc, char **argv);
int runRequestBodyTests(int argc, char **argv);
int runPickedFileTests(int argc, char **argv);
int runDayGroupTests(int argc, char **argv);
int runEmailListModelTests(int argc, char **argv);
int runDetailsTextTests(int argc, char **argv);
int runEmailAddressTests(int argc, char **argv);
int runSearchQueryTests(int argc, char **argv);
int runMailSearchTests(int argc, char **argv);

// One binary for the mail records and what they are built on; each suite reports on its own and
// the binary fails when any of them does. Coroutine tests need the application's event loop.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int failures = 0;
    for (auto *run : {runJsonFieldsTests, runEmailTests, runRequestBodyTests, runPickedFileTests, runDayGroupTests,
                      runEmailListModelTests, runDetailsTextTests, runEmailAddressTests, runSearchQueryTests,
                      runMailSearchTests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
