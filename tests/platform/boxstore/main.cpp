/*
 * Runs the box test classes in one process, or turns the process into one of the children those
 * tests start. The child arguments are looked at first, so a child never gets as far as QTest.
 * Otherwise the function names on the command line choose the classes, no name meaning all three,
 * and their results are joined into one exit status.
 */
#include "BoxChildProcesses.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

std::unique_ptr<QObject> createBoxEncodingTests();
std::unique_ptr<QObject> createBoxTests();
std::unique_ptr<QObject> createBoxToolTests();

namespace {

// Several test classes share one binary; a test function named on the command line runs only
// in the class that has it.
bool hasAnyOf(const QObject &test, const QStringList &names)
{
    const QMetaObject *meta = test.metaObject();
    // Starting at methodOffset leaves out what is inherited from QObject, such as deleteLater.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (names.contains(QString::fromLatin1(meta->method(i).name())))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], boxchild::kWriterArgument) == 0)
        return boxchild::runWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], boxchild::kHolderArgument) == 0)
        return boxchild::runHolder(QString::fromLocal8Bit(argv[2]));

    QStringList named;
    // A data row may follow the name: recoversDamagedTail:three stray bytes counts as
    // recoversDamagedTail.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            named.append(QString::fromLocal8Bit(argv[i]).section(u':', 0, 0));
    }
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(createBoxEncodingTests());
    tests.push_back(createBoxTests());
    tests.push_back(createBoxToolTests());

    int status = 0;
    for (const auto &test : tests) {
        if (named.isEmpty() || hasAnyOf(*test, named))
            status |= QTest::qExec(test.get(), argc, argv);
    }
    return status;
}
