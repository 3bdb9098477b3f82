#include "ShellHarness.h"

#include "domain/email/Email.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "domain/email/MailtoLink.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/window/RecordingWindowManager.h"

#include <QPointer>

namespace {

EmailService &emailService()
{
    return ServiceRegistry::instance().find<EmailService>();
}

std::shared_ptr<Email> message(const QString &id)
{
    auto email = std::make_shared<Email>(Email::empty());
    email->id = id;
    email->subject = QStringLiteral("Subject of ") + id;
    return email;
}

} // namespace

// The mailbox page: its arrangement by width, chosen at each build, and what the wide
// arrangement's columns hold with and without mail.
class TestEmailPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;

    QQuickWindow *start(QSize size = QSize(1400, 900))
    {
        m_shell = std::make_unique<ShellWorld>(signedInToken());
        return m_shell->start(size);
    }

    QQuickItem *shown(const QString &objectName) const { return visibleItem(m_shell->currentPage(), objectName); }

    QQuickItem *columnItem(const QString &column) const
    {
        QQuickItem *loader = shown(column);
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

private Q_SLOTS:
    void init() { NoticeQueue::instance().clear(); }

    void cleanup()
    {
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void arrangementByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("1024 is narrow") << 1024 << false;
        QTest::newRow("1025 is wide") << 1025 << true;
    }

    void arrangementByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QVERIFY(start(QSize(width, 800)));
        QCOMPARE(shown(QStringLiteral("navRailColumn")) != nullptr, wide);
        QVERIFY(shown(QStringLiteral("emailList")) || wide);

        // Crossing the breakpoint rebuilds the page in the other arrangement.
        m_shell->window()->setWidth(wide ? 1024 : 1025);
        QTRY_COMPARE(shown(QStringLiteral("navRailColumn")) != nullptr, !wide);
    }

    void emptyMailboxOffersTheImportAlone()
    {
        QVERIFY(start());
        QVERIFY(shown(QStringLiteral("addAccountButton")));
        QCOMPARE(columnItem(QStringLiteral("listColumn")), nullptr);
        QCOMPARE(columnItem(QStringLiteral("paneColumn")), nullptr);
        // The empty list and pane columns share what the rail and the menu leave.
        QCOMPARE(shown(QStringLiteral("listColumn"))->width(), shown(QStringLiteral("paneColumn"))->width());
    }

    void mailShowsOnlyAfterTheServiceRaisesUpdate()
    {
        QVERIFY(start());
        emailService().emailModel()->replace({message(QStringLiteral("a"))});
        QVERIFY(drawsAFrame(m_shell->window()));
        QVERIFY(shown(QStringLiteral("addAccountButton")));

        Q_EMIT emailService().update();
        QTRY_VERIFY(shown(QStringLiteral("mailboxMenu")));
        QVERIFY(!shown(QStringLiteral("addAccountButton")));
        QVERIFY(columnItem(QStringLiteral("listColumn")));
        QCOMPARE(columnItem(QStringLiteral("listColumn"))->width(), 380.0);
        QCOMPARE(columnItem(QStringLiteral("paneColumn"))->objectName(), QStringLiteral("detailsPane"));

        // The last message gone: the empty arrangement comes back with the next update only.
        emailService().emailModel()->remove(QStringLiteral("a"));
        QVERIFY(drawsAFrame(m_shell->window()));
        QVERIFY(columnItem(QStringLiteral("listColumn")));
        Q_EMIT emailService().update();
        QTRY_VERIFY(shown(QStringLiteral("addAccountButton")));
    }

    void composeFlagSwapsOnlyThePane()
    {
        QVERIFY(start());
        emailService().emailModel()->replace({message(QStringLiteral("a"))});
        Q_EMIT emailService().update();
        QTRY_VERIFY(columnItem(QStringLiteral("paneColumn")));
        const QPointer<QQuickItem> list = columnItem(QStringLiteral("listColumn"));
        const QPointer<QQuickItem> menu = visibleItem(m_shell->currentPage(), QStringLiteral("mailboxMenu"));

        emailService().setIsComposeSelected(true);
        QCOMPARE(columnItem(QStringLiteral("paneColumn"))->objectName(), QStringLiteral("composePane"));
        emailService().setIsComposeSelected(false);
        QCOMPARE(columnItem(QStringLiteral("paneColumn"))->objectName(), QStringLiteral("detailsPane"));
        QVERIFY(list && list == columnItem(QStringLiteral("listColumn")));
        QVERIFY(menu);
    }

    // A "mailto:" link (the desktop's mail handler, or a later start handed one) opens the
    // compose form with the link's fields, also where a form is already open.
    void mailtoLinkOpensTheComposeFormWithItsFields()
    {
        QVERIFY(start());
        emailService().emailModel()->replace({message(QStringLiteral("a"))});
        Q_EMIT emailService().update();
        QTRY_VERIFY(columnItem(QStringLiteral("paneColumn")));
        emailService().setIsComposeSelected(true);

        const auto link = MailtoLink::parse(QUrl(QStringLiteral(
            "mailto:ada@example.com?cc=bob@example.com&bcc=eve@example.com&subject=Tea%20at%205&body=Hello%0D%0Athere")));
        QVERIFY(link);
        emailService().composeFromLink(*link);
        QCOMPARE(columnItem(QStringLiteral("paneColumn"))->objectName(), QStringLiteral("composePane"));
        const auto fieldText = [this](const char *field) {
            QQuickItem *input = findItem(shown(QString::fromLatin1(field)), QStringLiteral("inputField"));
            return input ? input->property("text").toString() : QStringLiteral("(no field)");
        };
        QTRY_COMPARE(fieldText("composeTo"), QStringLiteral("ada@example.com"));
        QCOMPARE(fieldText("composeCc"), QStringLiteral("bob@example.com"));
        QCOMPARE(fieldText("composeBcc"), QStringLiteral("eve@example.com"));
        QCOMPARE(fieldText("composeSubject"), QStringLiteral("Tea at 5"));
        // The body, and a line to go on writing under it.
        QCOMPARE(ServiceRegistry::instance().find<TextEditorController>().plainText(), QStringLiteral("Hello\nthere\n"));
    }

    void everyBuildAsksForAResizableWindow()
    {
        QVERIFY(start());
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        QTRY_VERIFY(windowManager.calls.contains(QStringLiteral("resizable true")));
        const int before = windowManager.calls.count(QStringLiteral("resizable true"));
        Q_EMIT emailService().update();
        QTRY_COMPARE(windowManager.calls.count(QStringLiteral("resizable true")), before + 1);
    }
};

int runEmailPageTests(int argc, char **argv)
{
    return runTests<TestEmailPage>(argc, argv);
}

#include "TestEmailPage.moc"
