#include "ShellHarness.h"

#include <QObject>

class TestControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholder() {}
};

int runControlsTests(int argc, char **argv)
{
    return runTests<TestControls>(argc, argv);
}

#include "TestControls.moc"
