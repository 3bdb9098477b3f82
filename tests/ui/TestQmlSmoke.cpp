#include "ShellHarness.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings.append(message);
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

// Every view of the module loads on its own, offscreen, without a single QML warning.
class TestQmlSmoke : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyViewLoadsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("file");
        QDirIterator files(QStringLiteral(":/Ostrel"), {QStringLiteral("*.qml")}, QDir::Files);
        QStringList found;
        while (files.hasNext())
            found.append(files.next());
        found.sort();
        QVERIFY(found.contains(QStringLiteral(":/Ostrel/App.qml")));
        for (const QString &file : std::as_const(found))
            QTest::newRow(qPrintable(file.section(u'/', -1))) << file;
    }

    void everyViewLoadsWithoutWarnings()
    {
        QFETCH(QString, file);
        ShellWorld shell(signedInToken());
        QVERIFY(shell.startServices());

        g_warnings.clear();
        g_previous = qInstallMessageHandler(collectWarnings);
        {
            QQmlEngine engine;
            QQuickWindow host;
            host.resize(1000, 700);
            host.show();
            QQmlComponent component(&engine, QUrl(u"qrc" + file));
            std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
            QVERIFY2(object, qPrintable(component.errorString()));
            if (auto *item = qobject_cast<QQuickItem *>(object.get()))
                item->setParentItem(host.contentItem());
            component.completeCreate();
            if (auto *window = qobject_cast<QQuickWindow *>(object.get()))
                window->show();
            QTest::qWait(50);
        }
        qInstallMessageHandler(g_previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    }
};

int runQmlSmokeTests(int argc, char **argv)
{
    return runTests<TestQmlSmoke>(argc, argv);
}

#include "TestQmlSmoke.moc"
