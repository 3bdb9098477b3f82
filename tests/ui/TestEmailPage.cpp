#include "ShellHarness.h"

#include <QObject>

class TestEmailPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholder() {}
};

int runEmailPageTests(int argc, char **argv)
{
    return runTests<TestEmailPage>(argc, argv);
}

#include "TestEmailPage.moc"
