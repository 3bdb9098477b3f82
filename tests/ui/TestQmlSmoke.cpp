/*
 * Loads each QML file of the :/Ostrel resource on its own, then the mail list filled with
 * messages, and fails if Qt reports a warning. Both tests start a ShellWorld, empty g_warnings,
 * put collectWarnings in place of the message handler, create the view in two steps with its
 * parent set in between, wait for a drawn frame and then read what was collected. The list and the
 * earlier handler are file-wide because a Qt message handler is a plain function with no object to
 * hold state. Collecting starts after the services, so their startup messages do not count.
 */
#include "ShellHarness.h"

#include "domain/email/Email.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "ui/pages/email/components/attachments/EmailAttachmentsState.h"
#include "ui/pages/email/components/email_details/EmailDetailsState.h"

#include <QDateTime>
#include <QDirIterator>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QTest>

namespace {

// Messages collected since the last clear(). Each test empties it before installing the handler,
// as it outlives the single test row.
QStringList g_warnings;
// The handler that collectWarnings replaced. It is null until a test first installs the collector,
// hence the check before the call.
QtMessageHandler g_previous = nullptr;

// What a view needs given before it can stand alone (a list's row takes its model's roles, the
// parts of an open message the state of the pane around them). Objects made here are `owner`'s.
QVariantMap requiredProperties(const QString &file, QObject *owner)
{
    // The part after the last slash: ":/Ostrel/EmailBody.qml" gives "EmailBody.qml".
    const QString name = file.section(u'/', -1);
    // Compared as whole, case-sensitive file names. A view renamed in the module has to be renamed
    // here too, or it falls through to the empty map and is created without its details.
    static const QStringList partsOfTheDetails{
        QStringLiteral("DesktopBottomMenu.qml"), QStringLiteral("DesktopEmailDestailsHeader.qml"),
        QStringLiteral("EmailBody.qml"),         QStringLiteral("EmailDetailsMenuItems.qml"),
        QStringLiteral("EmailHeader.qml"),       QStringLiteral("EmailReply.qml"),
        QStringLiteral("EmailSubject.qml"),      QStringLiteral("EmailRecipients.qml")};
    if (partsOfTheDetails.contains(name))
        return {{QStringLiteral("details"), QVariant::fromValue(new EmailDetailsState(owner))}};
    if (name == u"DesktopEmailAttachments.qml")
        return {{QStringLiteral("attachments"), QVariant::fromValue(new EmailAttachmentsState(owner))}};
    // The slash in the suffix ties the match to the whole file name, so a longer name that merely
    // ends in EmailPreview.qml is not taken for it.
    if (file.endsWith(QLatin1String("/EmailPreview.qml"))) {
        return {{QStringLiteral("emailId"), QStringLiteral("m1")},
                {QStringLiteral("subject"), QStringLiteral("Subject")},
                {QStringLiteral("emailPreview"), QStringLiteral("Preview")},
                {QStringLiteral("receivedFrom"), QStringLiteral("ada@example.com")},
                {QStringLiteral("timeText"), QStringLiteral("09:30 AM")},
                {QStringLiteral("tags"), QStringList{QStringLiteral("INBOX"), QStringLiteral("UNREAD")}},
                {QStringLiteral("shownTags"), QStringList{QStringLiteral("UNREAD")}},
                {QStringLiteral("hasAttachments"), true}};
    }
    // An empty map tells the caller to leave the initial properties alone.
    return {};
}

// Builds one mail for the list. The date is stored as the text it is given, which lets a test pass
// one that cannot be parsed.
std::shared_ptr<Email> message(const QString &id, const QString &subject, const QStringList &tags, const QString &date)
{
    // Starts from Email::empty(), so the fields not set below, such as the attachments, keep the
    // values of an empty mail.
    auto email = std::make_shared<Email>(Email::empty());
    email->id = id;
    email->subject = subject;
    email->receivedFrom = QStringLiteral("ada@example.com");
    email->receivedDate = date;
    email->tags = tags;
    return email;
}

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug and info messages do not fail a test. They are still handed on below, so the log stays
    // complete.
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
        // Without the Subdirectories flag the iterator stays in :/Ostrel itself and does not go
        // down into folders.
        QDirIterator files(QStringLiteral(":/Ostrel"), {QStringLiteral("*.qml")}, QDir::Files);
        QStringList found;
        while (files.hasNext())
            found.append(files.next());
        // A directory iterator promises no order; sorting keeps the rows in the same order from
        // run to run.
        found.sort();
        // Guards against an empty or misplaced resource: with no files found there would be no
        // rows, and nothing would be checked.
        QVERIFY(found.contains(QStringLiteral(":/Ostrel/App.qml")));
        for (const QString &file : std::as_const(found))
            QTest::newRow(qPrintable(file.section(u'/', -1))) << file;
    }

    void everyViewLoadsWithoutWarnings()
    {
        QFETCH(QString, file);
        // A new world for each row, with its services running before a view is created, so a view
        // starts from the same state whichever row ran before.
        ShellWorld shell(signedInToken());
        QVERIFY(shell.startServices());

        g_warnings.clear();
        g_previous = qInstallMessageHandler(collectWarnings);
        {
            // Outlives the view: what requiredProperties gave it.
            QObject owner;
            // Locals die in reverse order: the view goes first, then component, window and engine,
            // and `owner` last. The state objects handed to the view are thus still there while
            // its bindings are torn down.
            QQmlEngine engine;
            // Gives views whose root is an Item a window to be drawn in. A view that is itself a
            // window uses its own.
            QQuickWindow host;
            host.resize(1000, 700);
            host.show();
            // The iterator's paths start with a colon, so the prefix makes ":/Ostrel/App.qml" into
            // "qrc:/Ostrel/App.qml", the form a QUrl needs.
            QQmlComponent component(&engine, QUrl(u"qrc" + file));
            // beginCreate makes the object but leaves its creation unfinished until
            // completeCreate, which leaves room to set properties and parent first. It returns
            // null when the file has errors, and errorString() then names them.
            std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
            QVERIFY2(object, qPrintable(component.errorString()));
            // Has to happen before completeCreate: a required property still unset at that point
            // is an error.
            if (const QVariantMap properties = requiredProperties(file, &owner); !properties.isEmpty())
                component.setInitialProperties(object.get(), properties);
            // Parented before completion, so that bindings on the parent or the window find one
            // when they are first evaluated.
            if (auto *item = qobject_cast<QQuickItem *>(object.get()))
                item->setParentItem(host.contentItem());
            component.completeCreate();
            auto *window = qobject_cast<QQuickWindow *>(object.get());
            if (window)
                window->show();
            // What the first frame sets off (layout, loaders, bindings on sizes) warns by then.
            QVERIFY(drawsAFrame(window ? window : &host));
        }
        // Put back only after the block above has closed, so warnings raised while the view is
        // destroyed are collected as well.
        qInstallMessageHandler(g_previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    }

    // The views of the mail list with rows of every kind: sections, a pinned, an unread, a
    // trashed message, one without subject or preview, one with attachments, an unreadable date.
    void mailListWithMailLoadsWithoutWarnings_data()
    {
        // Each row pairs a view with the folder to select. The folder travels as an int and is
        // cast back to the enum in the test.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("folder");
        QTest::newRow("EmailList, inbox") << QStringLiteral(":/Ostrel/EmailList.qml") << int(SelectedEmailMenu::inbox);
        QTest::newRow("EmailList, trash") << QStringLiteral(":/Ostrel/EmailList.qml") << int(SelectedEmailMenu::trash);
        QTest::newRow("MobileEmailPage") << QStringLiteral(":/Ostrel/MobileEmailPage.qml") << int(SelectedEmailMenu::inbox);
    }

    void mailListWithMailLoadsWithoutWarnings()
    {
        QFETCH(QString, file);
        QFETCH(int, folder);
        ShellWorld shell(signedInToken());
        QVERIFY(shell.startServices());
        auto &emails = ServiceRegistry::instance().find<EmailService>();
        // Most of the mails are dated at the moment of the run and one in 2020, so the list has
        // both a recent and an old date to place under its headers.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // Kept in a variable because message() takes no attachments; one is added before the mail
        // goes into the list.
        auto withAttachment = message(QStringLiteral("a"), QStringLiteral("With a file"), {QStringLiteral("INBOX")}, now);
        // A default-made Attachment is enough here, as it makes the attachment list non-empty.
        withAttachment->attachments.append(Attachment{});
        emails.emailModel()->replace({
            message(QStringLiteral("p"), QStringLiteral("Pinned"), {QStringLiteral("INBOX"), QStringLiteral("PINNED")}, now),
            message(QStringLiteral("u"), QStringLiteral("Unread"), {QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("REPLY")},
                    QStringLiteral("2020-01-01T08:00:00Z")),
            message(QStringLiteral("e"), QString(), {QStringLiteral("INBOX")}, QStringLiteral("not a date")),
            message(QStringLiteral("t"), QStringLiteral("Trashed"), {QStringLiteral("TRASH")}, now),
            withAttachment,
        });
        // Selected after the mails are in the model, so the row count below is taken with both the
        // mails and the folder in place.
        emails.setSelectedEmailMenu(SelectedEmailMenu(folder));
        // With no rows the view would load without creating a single delegate, and the test would
        // say nothing about them.
        QVERIFY(emails.emailModel()->rowCount() > 0);

        g_warnings.clear();
        g_previous = qInstallMessageHandler(collectWarnings);
        // A failing QVERIFY returns from the function at once; the guard puts the old handler back
        // on that path too.
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(g_previous); });
        {
            QQmlEngine engine;
            QQuickWindow host;
            host.resize(380, 900);
            host.show();
            QQmlComponent component(&engine, QUrl(u"qrc" + file));
            std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
            QVERIFY2(object, qPrintable(component.errorString()));
            auto *item = qobject_cast<QQuickItem *>(object.get());
            item->setParentItem(host.contentItem());
            // Nothing lays out a view loaded on its own, so it is given the window's size. A list
            // creates rows only for the area it shows and would create none at height zero.
            item->setSize(QSizeF(380, 900));
            component.completeCreate();
            // Polled, since rows may appear only after the event loop has run. The headers are
            // looked up once, after the first row exists.
            QTRY_VERIFY(!findItems(item, QStringLiteral("emailPreview")).isEmpty());
            QVERIFY(!findItems(item, QStringLiteral("sectionHeader")).isEmpty());
            QVERIFY(drawsAFrame(&host));
        }
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    }
};

// The way into this file's tests from outside. The moc file included below supplies the
// meta-object that Q_OBJECT asks for in a class defined in a .cpp file.
int runQmlSmokeTests(int argc, char **argv)
{
    return runTests<TestQmlSmoke>(argc, argv);
}

#include "TestQmlSmoke.moc"
