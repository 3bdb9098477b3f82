#include "ShellHarness.h"

#include <QObject>

class TestLoginAndImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholder() {}
};

int runLoginAndImportTests(int argc, char **argv)
{
    return runTests<TestLoginAndImport>(argc, argv);
}

#include "TestLoginAndImport.moc"
