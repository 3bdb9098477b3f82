#include "ShellHarness.h"

#include "domain/email/Email.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "domain/email/MailtoLink.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/SessionService.h"
#include "platform/navigation/Router.h"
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
    // compose form with the link's fields, in the pane or the narrow sheet, also where a form
    // is already open. One that comes while signed out opens once the user signs in, to a
    // mailbox that may still be empty, and only then: the next form opened by hand is blank.
    void mailtoLinkOpensTheComposeFormWithItsFields_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("signedIn"); // as the link arrives
        QTest::newRow("wide") << 1400 << true;
        QTest::newRow("narrow: the sheet") << 800 << true;
        QTest::newRow("wide, signed out") << 1400 << false;
        QTest::newRow("narrow, signed out") << 800 << false;
    }

    void mailtoLinkOpensTheComposeFormWithItsFields()
    {
        QFETCH(int, width);
        QFETCH(bool, signedIn);
        m_shell = std::make_unique<ShellWorld>(signedIn ? signedInToken() : QString());
        QVERIFY(m_shell->start(QSize(width, 900)));
        auto &session = ServiceRegistry::instance().find<SessionService>();
        TextEditorController &body = ServiceRegistry::instance().find<TextEditorController>();
        const auto form = [this] {
            QQuickItem *pane = visibleItem(m_shell->window()->contentItem(), QStringLiteral("composePane"));
            return pane ? pane : visibleItem(m_shell->window()->contentItem(), QStringLiteral("composeForm"));
        };
        const auto fieldText = [&form](const char *field) {
            QQuickItem *input = form() ? findItem(findItem(form(), QString::fromLatin1(field)), QStringLiteral("inputField")) : nullptr;
            return input ? input->property("text").toString() : QStringLiteral("(no field)");
        };
        if (signedIn) {
            emailService().emailModel()->replace({message(QStringLiteral("a"))});
            Q_EMIT emailService().update();
            QTRY_VERIFY(shown(QStringLiteral("mailboxMenu")) || shown(QStringLiteral("emailList")));
            emailService().setIsComposeSelected(true);
            // Shown, and in the sheet once it has risen: the link's form takes its place.
            QTRY_VERIFY(form());
            if (width <= 1024)
                QTRY_VERIFY(m_shell->currentPage()->findChild<QObject *>(QStringLiteral("composeSheet"))->property("opened").toBool());
        } else {
            QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/login"));
            body.insertPlainTextAtStart(QStringLiteral("left from the last session"));
        }

        const auto link = MailtoLink::parse(QUrl(QStringLiteral(
            "mailto:ada@example.com?cc=bob@example.com&bcc=eve@example.com&subject=Tea%20at%205&body=Hello%0D%0Athere")));
        QVERIFY(link);
        emailService().composeFromLink(*link);
        if (!signedIn) {
            QVERIFY(drawsAFrame(m_shell->window()));
            QVERIFY(!emailService().isComposeSelected());
            QCoro::waitFor(session.signIn(signedInToken()));
            QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/emails"));
        }
        QTRY_VERIFY(form());
        QTRY_COMPARE(fieldText("composeTo"), QStringLiteral("ada@example.com"));
        QCOMPARE(fieldText("composeCc"), QStringLiteral("bob@example.com"));
        QCOMPARE(fieldText("composeBcc"), QStringLiteral("eve@example.com"));
        QCOMPARE(fieldText("composeSubject"), QStringLiteral("Tea at 5"));
        // The body, and a line to go on writing under it.
        QCOMPARE(body.plainText(), QStringLiteral("Hello\nthere\n"));
        if (signedIn)
            return;

        // Dropped with the session, the link is gone: it comes back neither at the next sign-in
        // nor in a form opened by hand.
        QCoro::waitFor(session.signOut(SessionService::EndReason::SignedOut));
        QVERIFY(!emailService().isComposeSelected());
        body.clear();
        QCoro::waitFor(session.signIn(signedInToken()));
        QVERIFY(drawsAFrame(m_shell->window()));
        QVERIFY(!form());
        if (width > 1024) {
            emailService().setIsComposeSelected(true);
            // Shown, and in the sheet once it has risen: the link's form takes its place.
            QTRY_VERIFY(form());
            if (width <= 1024)
                QTRY_VERIFY(m_shell->currentPage()->findChild<QObject *>(QStringLiteral("composeSheet"))->property("opened").toBool());
        } else {
            QQuickItem *button = findItem(m_shell->currentPage(), QStringLiteral("composeButton"));
            QVERIFY(button);
            clickItem(button->property("item").value<QQuickItem *>());
        }
        QTRY_VERIFY(form());
        QCOMPARE(fieldText("composeTo"), QString());
        QCOMPARE(fieldText("composeSubject"), QString());
        QCOMPARE(body.plainText().trimmed(), QString());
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
