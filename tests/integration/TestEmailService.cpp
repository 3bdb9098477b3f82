#include "domain/api/ApiService.h"
#include "domain/api/NoticeTexts.h"
#include "domain/email/EmailService.h"
#include "domain/email/SearchIndex.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/system/HiveService.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/SharedPreferencesService.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Clock.h"
#include "platform/window/RecordingWindowManager.h"
#include "support/AsyncOutcome.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Like store() below, asks the registry each time: init() sets up new services for each test, so a
// kept reference would belong to an earlier one.
EmailService &mail()
{
    return ServiceRegistry::instance().find<EmailService>();
}

HiveService &store()
{
    return ServiceRegistry::instance().find<HiveService>();
}

// The server's message as the program reads it, tags replaced when given.
std::shared_ptr<Email> serverMessage(const QJsonObject &json, const std::optional<QStringList> &tags = {})
{
    auto email = std::make_shared<Email>(Email::fromJson(json));
    // An empty list counts as given and would clear the tags; only an absent one keeps those of
    // the server.
    if (tags)
        email->tags = *tags;
    return email;
}

// Gives the server's JSON and not a stored record, so a test can choose whether the program knows
// the message. With `withAttachments` set, messages without attachments are passed over.
QJsonObject firstWith(const QString &tag, bool withAttachments = false)
{
    for (const QJsonValue &value : DevServer::emails(tag)) {
        const QJsonObject email = value.toObject();
        if (!withAttachments || !email.value(QLatin1String("attachments")).toArray().isEmpty())
            return email;
    }
    // Ends the whole program, as the tests cannot go on without the sample data; no value has to
    // be returned after it.
    qFatal("the sample mailbox has no such message");
}

// `before` is the log's length at an earlier moment, from logSize(). This holds only while the log
// is not cleared in between: with 3 entries then and 5 now, entries 3 and 4 are returned.
QJsonArray requestsSince(qsizetype before)
{
    const QJsonArray all = DevServer::requests();
    QJsonArray recent;
    for (qsizetype i = before; i < all.size(); ++i)
        recent.append(all.at(i));
    return recent;
}

// Gives method and path with a space between, such as "PUT /email/pin/7", the form that the data
// tables write with %1 in place of the id.
QString describeRequest(const QJsonValue &request)
{
    const QJsonObject r = request.toObject();
    return r.value(QLatin1String("method")).toString() + u' ' + r.value(QLatin1String("path")).toString();
}

QStringList describeRequests(const QJsonArray &requests)
{
    QStringList lines;
    for (const QJsonValue &request : requests)
        lines.append(describeRequest(request));
    return lines;
}

} // namespace

class TestEmailService : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorld> m_world;
    // Not owned: the registry holds the notifier, and init() sets this pointer again for each
    // test.
    RecordingNotifier *m_notifier = nullptr;
    QString m_base;

    // Puts a message into the store and the list, as an import would.
    std::shared_ptr<Email> stored(const std::shared_ptr<Email> &email)
    {
        // Store and list are given the same shared record. Tests rely on this when they compare
        // pointers, and when they read a tag change through the `email` they already hold.
        QCoro::waitFor(store().saveEmail(email));
        QCoro::waitFor(mail().saveEmail(email));
        // Saved messages wait to be listed together; this lists them now, so a test can use
        // emails() without running the event loop first.
        mail().listImports(); // its batch's turn
        return email;
    }

    // Taken just before the action under test and handed to requestsSince() afterwards, which
    // leaves out the requests made while setting up.
    qsizetype logSize() const { return DevServer::requests().size(); }

    // The name may contain a folder, which must already exist. resize() sets the length without
    // any content being written, so even a file of several gigabytes is made quickly.
    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = m_world->dataDir() + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot make a test file");
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const auto base = DevServer::baseUrl();
        // Skipping at this point skips the whole class, as no test here can run without the
        // server.
        if (!base)
            QSKIP("the development server fixture is not running");
        m_base = *base;
    }

    void init()
    {
        DevServer::reset();
        m_world = std::make_unique<TestWorld>(u"API_URL=" + m_base);
        // The recording notifier is registered before the services start, so that they find it in
        // place of a real one. The cast is valid because put() is handed exactly that type.
        m_notifier = static_cast<RecordingNotifier *>(
            &ServiceRegistry::instance().put<DesktopNotifier>(std::make_unique<RecordingNotifier>()));
        QCoro::waitFor(ServicesInitializer::initServices());
        // The load begun at the start must be over before a test adds messages, or it could still
        // change the list under the test.
        QTRY_VERIFY(!mail().isLoading());
        auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
        QCoro::waitFor(preferences.setString(SharedPreferencesService::jwtKey, DevServer::mintToken()));
    }

    void cleanup()
    {
        // Closing waits for writes that have been started, so it comes before the world is taken
        // down. Tests that reopen the store have closed it already, so onClose() is called a
        // second time here and has to bear that.
        QCoro::waitFor(store().onClose());
        m_world.reset();
    }

    void loadingAnEmptyStoreRaisesNoUpdate()
    {
        // The registered service did its loading in init(). A second one on the same store lets
        // the spies watch a load from its beginning.
        EmailService service(std::make_unique<ApiService>(), store(), Clock::system());
        QSignalSpy loading(&service, &EmailService::isLoadingChanged);
        QSignalSpy update(&service, &EmailService::update);
        QCoro::waitFor(service.loadEmails());
        // One signal when loading starts and one when it ends.
        QCOMPARE(loading.size(), 2);
        QVERIFY(!service.isLoading());
        QCOMPARE(update.size(), 0);
        QVERIFY(service.emails().isEmpty());
    }

    void loadingTakesTheStoresOwnRecordsInIdOrder()
    {
        // Saved as c, a, b, so that the order of saving cannot pass for the order of the ids.
        for (const char *id : {"c", "a", "b"}) {
            auto email = std::make_shared<Email>();
            email->id = QString::fromLatin1(id);
            QCoro::waitFor(store().saveEmail(email));
        }
        EmailService service(std::make_unique<ApiService>(), store(), Clock::system());
        QSignalSpy update(&service, &EmailService::update);
        QCoro::waitFor(service.loadEmails());
        // One update for the whole load, not one for each of the three messages.
        QCOMPARE(update.size(), 1);
        QStringList ids;
        for (const auto &email : service.emails())
            ids.append(email->id);
        QCOMPARE(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // Compares addresses: the list must hold the store's own record and not an equal copy, or
        // a change made through one would not show in the other.
        QCOMPARE(service.emails().first().get(), QCoro::waitFor(store().getEmail(QStringLiteral("a"))).get());
    }

    void openingAReadMessageCallsNoServer()
    {
        // The tags are replaced by INBOX alone, so the message counts as read whatever the
        // server's sample says.
        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX")), QStringList{QStringLiteral("INBOX")}));
        const qsizetype before = logSize();
        QSignalSpy update(&mail(), &EmailService::update);
        QCoro::waitFor(mail().getEmail(email->id));
        QCOMPARE(mail().selectedEmail().get(), email.get());
        QCOMPARE(update.size(), 1);
        QVERIFY(requestsSince(before).isEmpty());
    }

    void openingAnUnreadMessageMarksItRead()
    {
        const auto email = stored(serverMessage(firstWith(QStringLiteral("UNREAD"))));
        // Makes sure that the sample really is unread; otherwise the check that the tag is gone
        // would prove nothing.
        QVERIFY(email->tags.contains(EmailTags::unread));
        const qsizetype before = logSize();
        QCoro::waitFor(mail().getEmail(email->id));

        const QJsonArray requests = requestsSince(before);
        QCOMPARE(describeRequests(requests), QStringList{u"PUT /email/" + email->id + u"/remove-tag"});
        QCOMPARE(requests.first().toObject().value(QLatin1String("body")).toObject(),
                 (QJsonObject{{QStringLiteral("tag"), QStringLiteral("UNREAD")}}));
        QVERIFY(!email->tags.contains(EmailTags::unread));
        QCOMPARE(mail().emails().first()->tags, email->tags);
        // The store keeps the new tags too.
        QCoro::waitFor(store().onClose());
        // A second service on the same directory knows only what the file holds. Asking the store
        // that made the change could give back the record in memory and hide a missing write.
        HiveService reopened(store().directory());
        QCoro::waitFor(reopened.init());
        QCOMPARE(QCoro::waitFor(reopened.getEmail(email->id))->tags, email->tags);
        QCoro::waitFor(reopened.onClose());
    }

    // The message is opened from the server's answer but goes into neither the list nor the store,
    // and the user is still told that it was not found.
    void openingAMessageOnlyTheServerHas()
    {
        const QJsonObject json = firstWith(QStringLiteral("UNREAD"));
        const QString id = json.value(QLatin1String("_id")).toString();
        QCoro::waitFor(mail().getEmail(id));
        QCOMPARE(mail().selectedEmail()->id, id);
        QVERIFY(mail().emails().isEmpty());
        QVERIFY(!QCoro::waitFor(store().getEmail(id)));
        QTRY_COMPARE(m_world->noticeTexts(), QStringList{notice_texts::emailNotFound});
    }

    void openingAnUnknownMessage()
    {
        QCoro::waitFor(mail().getEmail(QStringLiteral("0000000000000000deadbeef")));
        QTRY_COMPARE(m_world->noticeTexts(), (QStringList{notice_texts::sendingFailed, notice_texts::emailNotFound}));
        // With nothing opened, selectedEmail() still gives a record, one with an empty id, which
        // is why tests for "no selection" look at the id and not at the pointer.
        QVERIFY(mail().selectedEmail()->id.isEmpty());
    }

    // Archiving, trashing and moving to the inbox replace all tags by one folder word and clear
    // the selection, while pinning and unpinning change one word and keep it. Rows with an empty
    // request are those where the message is already in the wanted state: the tags stay as they
    // were and the server is not called.
    void folderActionsChangeListStoreAndServer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("tagsBefore");
        QTest::addColumn<QStringList>("tagsAfter");
        QTest::addColumn<QString>("request"); // "" when nothing must be sent
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("clearsSelection");
        const QStringList inboxUnread{QStringLiteral("INBOX"), QStringLiteral("UNREAD")};
        QTest::newRow("pin") << "pin" << inboxUnread << QStringList{QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("PINNED")} << "PUT /email/pin/%1" << "" << false;
        QTest::newRow("pin a pinned one") << "pin" << QStringList{QStringLiteral("PINNED")} << QStringList{QStringLiteral("PINNED")} << "" << notice_texts::alreadyPinned << false;
        // Both PINNED words must go: PINNED, INBOX, PINNED becomes INBOX, with a single request
        // for the two.
        QTest::newRow("unpin, shared record loses two") << "unpin" << QStringList{QStringLiteral("PINNED"), QStringLiteral("INBOX"), QStringLiteral("PINNED")} << QStringList{QStringLiteral("INBOX")} << "PUT /email/unpin/%1" << "" << false;
        QTest::newRow("unpin a message that is not pinned") << "unpin" << inboxUnread << inboxUnread << "" << notice_texts::notPinned << false;
        QTest::newRow("archive") << "archive" << inboxUnread << QStringList{QStringLiteral("ARCHIVED")} << "PUT /email/archive/%1" << "" << true;
        QTest::newRow("archive an archived one") << "archive" << QStringList{QStringLiteral("ARCHIVED")} << QStringList{QStringLiteral("ARCHIVED")} << "" << notice_texts::alreadyArchived << false;
        QTest::newRow("trash") << "trash" << QStringList{QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("PINNED")} << QStringList{QStringLiteral("TRASH")} << "PUT /email/trash/%1" << "" << true;
        QTest::newRow("trash a trashed one") << "trash" << QStringList{QStringLiteral("TRASH")} << QStringList{QStringLiteral("TRASH")} << "" << notice_texts::alreadyInTrash << false;
        QTest::newRow("move to inbox") << "inbox" << QStringList{QStringLiteral("SPAM")} << QStringList{QStringLiteral("INBOX")} << "PUT /email/move/inbox/%1" << "" << true;
        // Unlike the other actions without effect, this one gives no notice either.
        QTest::newRow("move an inbox message to the inbox") << "inbox" << inboxUnread << inboxUnread << "" << "" << false;
    }

    void folderActionsChangeListStoreAndServer()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, tagsBefore);
        QFETCH(QStringList, tagsAfter);
        QFETCH(QString, request);
        QFETCH(QString, notice);
        QFETCH(bool, clearsSelection);

        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX")), tagsBefore));
        // Opened first, because clearing the selection can only be seen when there was one.
        mail().updateSelectedEmail(email);
        const qsizetype before = logSize();
        // The names come from the data table; any word not matched here falls through to the last
        // branch, the move to the inbox.
        if (action == u"pin")
            QCoro::waitFor(mail().pinEmail(email->id));
        else if (action == u"unpin")
            QCoro::waitFor(mail().unpinEmail(email->id));
        else if (action == u"archive")
            QCoro::waitFor(mail().archiveEmail(email->id));
        else if (action == u"trash")
            QCoro::waitFor(mail().trashEmail(email->id));
        else
            QCoro::waitFor(mail().moveToInbox(email->id));

        QCOMPARE(email->tags, tagsAfter);
        // Even when the message has left the inbox, emails() still holds the same record: it
        // covers all folders and not only the one on display.
        QCOMPARE(mail().emails().first().get(), email.get());
        const QStringList sent = describeRequests(requestsSince(before));
        QCOMPARE(sent, request.isEmpty() ? QStringList() : QStringList{request.arg(email->id)});
        // Leaves time for a notice that should not come, so that an empty list means something in
        // the rows without one.
        QTest::qWait(20);
        QCOMPARE(m_world->noticeTexts(), notice.isEmpty() ? QStringList() : QStringList{notice});
        QCOMPARE(mail().selectedEmail()->id.isEmpty(), clearsSelection);
        // The store's file has the change once its started write is done.
        QCoro::waitFor(store().onClose());
        HiveService reopened(store().directory());
        QCoro::waitFor(reopened.init());
        QCOMPARE(QCoro::waitFor(reopened.getEmail(email->id))->tags, tagsAfter);
        QCoro::waitFor(reopened.onClose());
    }

    void deletingRemovesFromListStoreAndServer()
    {
        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX"))));
        QCoro::waitFor(mail().saveEmail(email)); // delivered twice, listed once: it goes
        const qsizetype before = logSize();
        QVERIFY(QCoro::waitFor(mail().deleteEmail(email->id)).done);
        QCOMPARE(describeRequests(requestsSince(before)), QStringList{u"DELETE /email/delete/" + email->id});
        QVERIFY(mail().emails().isEmpty());
        // The store answers with a null record for an id it no longer has.
        QVERIFY(!QCoro::waitFor(store().getEmail(email->id)));
        QTRY_COMPARE(m_world->noticeTexts(), QStringList{notice_texts::emailDeleted});
    }

    // The refusal comes from the server, so each row still expects its request to be sent. The
    // tags are those which must be back after the answer.
    void refusedActionsPutTheMessageBack_data()
    {
        QTest::addColumn<MailAction>("action");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("request");
        const QStringList inboxUnread{QStringLiteral("INBOX"), QStringLiteral("UNREAD")};
        QTest::newRow("pin") << MailAction::Pin << inboxUnread << "PUT /email/pin/%1";
        // Unpinning a shared record takes two words off it; both come back.
        QTest::newRow("unpin") << MailAction::Unpin << QStringList{QStringLiteral("PINNED"), QStringLiteral("INBOX"), QStringLiteral("PINNED")} << "PUT /email/unpin/%1";
        QTest::newRow("archive") << MailAction::Archive << inboxUnread << "PUT /email/archive/%1";
        QTest::newRow("trash") << MailAction::Trash << QStringList{QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("PINNED")} << "PUT /email/trash/%1";
        // Not in the inbox list before: the row the move put there goes again.
        QTest::newRow("move to inbox") << MailAction::MoveToInbox << QStringList{QStringLiteral("TRASH")} << "PUT /email/move/inbox/%1";
        QTest::newRow("delete") << MailAction::Delete << inboxUnread << "DELETE /email/delete/%1";
    }

    void refusedActionsPutTheMessageBack()
    {
        QFETCH(MailAction, action);
        QFETCH(QStringList, tags);
        QFETCH(QString, request);

        // A neighbour that stays, so the list is not empty around the message.
        stored(serverMessage(firstWith(QStringLiteral("INBOX")), QStringList{QStringLiteral("INBOX")}));
        // Takes the second INBOX message, since the neighbour above is the first; the same one
        // twice would leave a single row.
        const auto email = stored(serverMessage(DevServer::emails(QStringLiteral("INBOX")).at(1).toObject(), tags));
        mail().updateSelectedEmail(email);
        EmailListModel &list = *mail().emailModel();
        // Checks the model's signals and indexes while the row is taken out and put back, which a
        // comparison of the state before and after would miss.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int rowBefore = list.rowOf(email->id);
        const int rowsBefore = list.rowCount();
        // Copied before the action, as the folder counts are changed with the message and have to
        // be put back with it.
        const QList<int> unreadBefore = list.unreadCounts();

        // Set after the messages are in place, so only the action meets the failing server.
        DevServer::configure({{QStringLiteral("failStatus"), 500}});
        const qsizetype before = logSize();
        const ActionOutcome outcome = QCoro::waitFor(mail().perform(action, email->id));

        QVERIFY(!outcome.done);
        QCOMPARE(outcome.message, notice_texts::somethingWentWrong);
        const QJsonArray sent = requestsSince(before);
        QCOMPARE(describeRequests(sent), QStringList{request.arg(email->id)});
        // Shows that the request reached the server and was refused there, and did not fail on the
        // way.
        QCOMPARE(sent.first().toObject().value(QLatin1String("status")).toInt(), 500);
        // In the list: the same record, its tags, its row, the folder counts, still open.
        QCOMPARE(list.find(email->id).get(), email.get());
        QCOMPARE(email->tags, tags);
        QCOMPARE(list.rowOf(email->id), rowBefore);
        QCOMPARE(list.rowCount(), rowsBefore);
        QCOMPARE(list.unreadCounts(), unreadBefore);
        QCOMPARE(mail().selectedEmailId(), email->id);
        QTRY_COMPARE(m_world->noticeTexts(), QStringList{notice_texts::somethingWentWrong});
        // In the store: the same record in memory, and in the file once reopened.
        QCOMPARE(QCoro::waitFor(store().getEmail(email->id)).get(), email.get());
        // Taken while the store is open: the record's bodies are read from its file.
        const QByteArray inMemory = email->toJsonText();
        QCoro::waitFor(store().onClose());
        HiveService reopened(store().directory());
        QCoro::waitFor(reopened.init());
        const std::shared_ptr<Email> fromFile = QCoro::waitFor(reopened.getEmail(email->id));
        QVERIFY(fromFile);
        QCOMPARE(fromFile->tags, tags);
        // Compares the complete text, so a record that was put back with its tags but without its
        // body or another field would be noticed.
        QCOMPARE(fromFile->toJsonText(), inMemory);
        QCoro::waitFor(reopened.onClose());
    }

    // Undo: the message gets back exactly the tags it had, in the list and in the store's file,
    // and the server is asked for what its calls can put back.
    void undoPutsBackExactlyTheTags_data()
    {
        // `undoRequests` lists the calls in the order they must be made: the folder first and the
        // pin after it.
        QTest::addColumn<MailAction>("action");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("undoRequests");
        const QString inbox = QStringLiteral("INBOX");
        const QString pinned = QStringLiteral("PINNED");
        const QString reply = QStringLiteral("REPLY");
        const QString unread = QStringLiteral("UNREAD");
        // Trashing leaves only TRASH of the four tags. The undo sends a move to the inbox and then
        // a pin, while REPLY and UNREAD come back from the given tags without a request of their
        // own.
        QTest::newRow("trash a pinned reply") << MailAction::Trash << QStringList{inbox, pinned, reply, unread}
                                              << QStringList{u"PUT /email/move/inbox/%1"_s, u"PUT /email/pin/%1"_s};
        QTest::newRow("archive a reply") << MailAction::Archive << QStringList{reply, inbox}
                                         << QStringList{u"PUT /email/move/inbox/%1"_s};
        QTest::newRow("pin") << MailAction::Pin << QStringList{inbox, unread} << QStringList{u"PUT /email/unpin/%1"_s};
        // One pin request is enough for the server, yet the local record must get both PINNED
        // words back, at their old places.
        QTest::newRow("unpin a record pinned twice") << MailAction::Unpin << QStringList{pinned, inbox, pinned}
                                                     << QStringList{u"PUT /email/pin/%1"_s};
        QTest::newRow("back to inbox from a pinned trash") << MailAction::MoveToInbox << QStringList{QStringLiteral("TRASH"), pinned}
                                                           << QStringList{u"PUT /email/trash/%1"_s, u"PUT /email/pin/%1"_s};
        // No call moves a message back to Sent: the server keeps it in the trash.
        QTest::newRow("trash from Sent") << MailAction::Trash << QStringList{QStringLiteral("SENT"), reply} << QStringList();
    }

    void undoPutsBackExactlyTheTags()
    {
        QFETCH(MailAction, action);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, undoRequests);
        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX")), tags));
        QVERIFY(QCoro::waitFor(mail().perform(action, email->id)).done);
        // Makes sure that the action changed the record; without a change the undo would have
        // nothing to prove.
        QVERIFY(email->tags != tags);
        // Taken after the action, so that the log part compared below holds the requests of the
        // undo alone.
        const qsizetype before = logSize();

        QVERIFY(QCoro::waitFor(mail().restoreTags(email->id, tags)).done);

        QStringList expected;
        // as_const keeps the loop from detaching the shared list, which would copy it.
        for (const QString &request : std::as_const(undoRequests))
            expected.append(request.arg(email->id));
        QCOMPARE(describeRequests(requestsSince(before)), expected);
        QCOMPARE(mail().emailModel()->find(email->id).get(), email.get());
        QCOMPARE(email->tags, tags);
        QCoro::waitFor(store().onClose());
        HiveService reopened(store().directory());
        QCoro::waitFor(reopened.init());
        QCOMPARE(QCoro::waitFor(reopened.getEmail(email->id))->tags, tags);
        QCoro::waitFor(reopened.onClose());
    }

    // An undo that the server refuses must not be kept half way: the message stays in the trash in
    // both list and store, which matches what the server has.
    void undoRefusedByTheServerKeepsTheAction()
    {
        const QStringList tags{QStringLiteral("INBOX"), QStringLiteral("PINNED")};
        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX")), tags));
        // Trashed while the server still answers normally, since only the undo is to be refused.
        QVERIFY(QCoro::waitFor(mail().trashEmail(email->id)).done);
        DevServer::configure({{QStringLiteral("failStatus"), 500}});
        // A failed check returns from the test early; the guard ends the failing mode on that way
        // out too. A null value for failStatus switches it off.
        const auto healthy = qScopeGuard([] { DevServer::configure({{QStringLiteral("failStatus"), QJsonValue()}}); });

        const ActionOutcome outcome = QCoro::waitFor(mail().restoreTags(email->id, tags));

        QVERIFY(!outcome.done);
        QCOMPARE(email->tags, QStringList{QStringLiteral("TRASH")});
        QCOMPARE(QCoro::waitFor(store().getEmail(email->id))->tags, QStringList{QStringLiteral("TRASH")});
        QTRY_COMPARE(m_world->noticeTexts(), QStringList{notice_texts::somethingWentWrong});
    }

    // Once the message is deleted, an undo still offered for the earlier trashing must not bring
    // it back: it reports failure, sends nothing and creates no record in the store or the list.
    void undoOfADeletedMessageDoesNothing()
    {
        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX")), QStringList{QStringLiteral("INBOX")}));
        QVERIFY(QCoro::waitFor(mail().trashEmail(email->id)).done);
        QVERIFY(QCoro::waitFor(mail().deleteEmail(email->id)).done);
        const qsizetype before = logSize();
        QVERIFY(!QCoro::waitFor(mail().restoreTags(email->id, QStringList{QStringLiteral("INBOX")})).done);
        QCOMPARE(requestsSince(before).size(), 0);
        QVERIFY(!QCoro::waitFor(store().getEmail(email->id)));
        QVERIFY(!mail().emailModel()->find(email->id));
    }

    // Covers both forms in which the server reports a dead session, and actions that add a tag,
    // remove one or replace them all.
    void aChangeRefusedWithTheSessionIsNotKeptInTheStore_data()
    {
        QTest::addColumn<QString>("authFailure");
        QTest::addColumn<MailAction>("action");
        QTest::addColumn<QStringList>("tags");
        const QStringList inbox{QStringLiteral("INBOX")};
        QTest::newRow("pin, 401") << QStringLiteral("401") << MailAction::Pin << inbox;
        QTest::newRow("pin, Invalid Credentials") << QStringLiteral("invalid-credentials") << MailAction::Pin << inbox;
        QTest::newRow("unpin, 401") << QStringLiteral("401") << MailAction::Unpin << QStringList{QStringLiteral("INBOX"), QStringLiteral("PINNED")};
        QTest::newRow("archive, 401") << QStringLiteral("401") << MailAction::Archive << inbox;
    }

    void aChangeRefusedWithTheSessionIsNotKeptInTheStore()
    {
        // The refusal ends the session, which empties the list while the action waits for its
        // answer; the store must still get the message's old tags back, or the next sign-in
        // shows a state the server does not have.
        QFETCH(QString, authFailure);
        QFETCH(MailAction, action);
        QFETCH(QStringList, tags);
        // The message is stored while the session is still good; the expired token goes in only
        // afterwards, so the first call to be refused is the action's own.
        const auto email = stored(serverMessage(firstWith(QStringLiteral("INBOX")), tags));
        DevServer::configure({{QStringLiteral("authFailure"), authFailure}});
        auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
        QCoro::waitFor(preferences.setString(SharedPreferencesService::jwtKey, DevServer::mintToken(-60)));

        const ActionOutcome outcome = QCoro::waitFor(mail().perform(action, email->id));
        QVERIFY(!outcome.done);
        // Polled, because the session may end a little after the action has given its answer.
        QTRY_VERIFY(!preferences.getString(SharedPreferencesService::jwtKey));
        QVERIFY(mail().emails().isEmpty());
        // Read from the store and not from the list, which is empty by now; this is the case where
        // putting the tags back cannot go through the list.
        QCOMPARE(QCoro::waitFor(store().getEmail(email->id))->tags, tags);
        QCoro::waitFor(store().onClose());
        HiveService reopened(store().directory());
        QCoro::waitFor(reopened.init());
        QCOMPARE(QCoro::waitFor(reopened.getEmail(email->id))->tags, tags);
        QCoro::waitFor(reopened.onClose());
    }

    void sendingReplyingAndDrafts()
    {
        const QVariantMap fields{{QStringLiteral("to"), QStringLiteral("friend@example.com")},
                                 {QStringLiteral("subject"), QStringLiteral("Hello")},
                                 {QStringLiteral("message"), QStringLiteral("Body")},
                                 {QStringLiteral("email_provider"), QStringLiteral("GMAIL")},
                                 {QStringLiteral("send_from"), QStringLiteral("me@example.com")}};
        const SendEmailDto good = QCoro::waitFor(SendEmailDto::jsonWithAttachments(fields, {}));
        // A copy with one field less, so the two messages differ in nothing but the missing "to".
        QVariantMap withoutTo = fields;
        withoutTo.remove(QStringLiteral("to"));
        const SendEmailDto bad = QCoro::waitFor(SendEmailDto::jsonWithAttachments(withoutTo, {}));
        // The id comes from the server's sample and the message is not stored here: replying needs
        // only the id.
        const QString repliedId = firstWith(QStringLiteral("INBOX")).value(QLatin1String("_id")).toString();

        const qsizetype before = logSize();
        QVERIFY(QCoro::waitFor(mail().sendEmail(good)));
        QVERIFY(!QCoro::waitFor(mail().sendEmail(bad))); // the server refuses an empty "to"
        QVERIFY(QCoro::waitFor(mail().replyEmail(good, repliedId)));
        // The same notice is not repeated while it is on screen or waiting: each refusal below
        // comes once the notices before it have gone.
        QTRY_VERIFY(!NoticeQueue::instance().isActive());
        DevServer::configure({{QStringLiteral("failStatus"), 500}});
        QVERIFY(!QCoro::waitFor(mail().replyEmail(good, repliedId)));
        // A null value ends the failing mode, which the draft below needs in order to succeed.
        DevServer::configure({{QStringLiteral("failStatus"), QJsonValue::Null}});
        QTRY_VERIFY(!NoticeQueue::instance().isActive());
        // No answered message: nothing is sent.
        QVERIFY(!QCoro::waitFor(mail().replyEmail(good, QString())));
        const DraftEmailDto draft = QCoro::waitFor(DraftEmailDto::jsonWithAttachments(fields, {}));
        const ApiResponse drafted = QCoro::waitFor(mail().draftEmail(draft));
        QVERIFY(drafted.ok());

        const QJsonArray requests = requestsSince(before);
        // Six calls were made but five requests are expected: the reply without an id must not
        // appear.
        QCOMPARE(describeRequests(requests),
                 (QStringList{QStringLiteral("POST /email/send"), QStringLiteral("POST /email/send"),
                              u"POST /email/" + repliedId + u"/reply", u"POST /email/" + repliedId + u"/reply",
                              QStringLiteral("POST /email/draft/create")}));
        QCOMPARE(requests.first().toObject().value(QLatin1String("body")).toObject(),
                 QJsonDocument::fromJson(good.toJsonText()).object());
        // Five notices for the six calls, as the draft gives none. The last two are the reply
        // refused with status 500 and the reply without an id.
        QTRY_COMPARE(m_world->noticeTexts(),
                     (QStringList{notice_texts::emailSent, notice_texts::sendingFailed, notice_texts::emailReplied,
                                  notice_texts::sendingFailed, notice_texts::sendingFailed}));
    }

    // Sizes are the files' own (sparse files: nothing is written, the metadata says the size).
    void uploadChecks_data()
    {
        // The rows mark the limits from both sides. One file may have 20'000'000 bytes but not one
        // more; four files are admitted and five are not; the total may reach 20'000'000 (10 + 10
        // million) but not 24 million.
        QTest::addColumn<QList<qint64>>("admitted"); // sizes already in the list
        QTest::addColumn<QList<qint64>>("added");
        QTest::addColumn<QString>("notice"); // "" when admitted
        QTest::newRow("exactly 20 MB") << QList<qint64>{} << QList<qint64>{20'000'000} << "";
        QTest::newRow("one byte over 20 MB") << QList<qint64>{} << QList<qint64>{20'000'001} << notice_texts::filesTooLarge;
        // This size does not fit into 32 bits, so the sizes are 64-bit numbers all the way
        // through.
        QTest::newRow("6 GB, refused by its size alone") << QList<qint64>{} << QList<qint64>{6'000'000'000} << notice_texts::filesTooLarge;
        QTest::newRow("three plus two small") << QList<qint64>{10, 10, 10} << QList<qint64>{10, 10} << notice_texts::tooManyFiles;
        QTest::newRow("three plus one") << QList<qint64>{10, 10, 10} << QList<qint64>{10} << "";
        QTest::newRow("12 MB and 12 MB") << QList<qint64>{12'000'000} << QList<qint64>{12'000'000} << notice_texts::totalSizeExceeded;
        QTest::newRow("10 MB and 10 MB together") << QList<qint64>{} << QList<qint64>{10'000'000, 10'000'000} << "";
        // Breaks two rules at once, being a fifth file and one byte too large, so the notice tells
        // which check is made first.
        QTest::newRow("too large is checked before too many") << QList<qint64>{1, 1, 1, 1} << QList<qint64>{20'000'001} << notice_texts::filesTooLarge;
    }

    void uploadChecks()
    {
        QFETCH(QList<qint64>, admitted);
        QFETCH(QList<qint64>, added);
        QFETCH(QString, notice);
        // Counts on over both groups, so that no two files share a name and the refusal of
        // duplicates stays out of this test.
        int counter = 0;
        QList<PickedFile> first;
        for (qint64 size : admitted)
            first.append(PickedFile::fromPath(makeFile(QStringLiteral("admitted%1.bin").arg(counter++), size)));
        // Also run with an empty list, which counts as done and adds nothing.
        QVERIFY(mail().uploadFiles(first).done);
        QCOMPARE(mail().uploadedFiles().size(), admitted.size());

        QList<PickedFile> second;
        for (qint64 size : added)
            second.append(PickedFile::fromPath(makeFile(QStringLiteral("added%1.bin").arg(counter++), size)));
        // Created after the first group was added, so it counts only the signals of the second.
        QSignalSpy changed(&mail(), &EmailService::uploadedFilesChanged);
        const ActionOutcome outcome = mail().uploadFiles(second);
        QCOMPARE(outcome.message, notice);
        QCOMPARE(outcome.done, notice.isEmpty());
        QCOMPARE(m_world->noticeTexts(), notice.isEmpty() ? QStringList() : QStringList{notice});
        // A group is taken whole or not at all: after a refusal the list is the first group, even
        // if some of the new files would have fitted.
        QCOMPARE(mail().uploadedFiles(), notice.isEmpty() ? first + second : first);
        QCOMPARE(changed.size(), notice.isEmpty() ? 1 : 0);
    }

    // Nothing but a readable regular file is admitted, and such a thing is refused at once,
    // unopened: opening a pipe would wait for a writer (this test would hang).
    void onlyRegularFilesAreAdmitted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        QTest::newRow("folder") << "folder" << notice_texts::foldersNotAttached;
        QTest::newRow("named pipe") << "fifo" << notice_texts::fileNotAttachable;
        QTest::newRow("missing") << "missing" << notice_texts::fileNotAttachable;
        QTest::newRow("unreadable") << "unreadable" << notice_texts::fileNotAttachable;
    }

    void onlyRegularFilesAreAdmitted()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        const QString path = m_world->dataDir() + QStringLiteral("/offered");
        // The kind "missing" has no branch, so nothing is made at the path.
        if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == u"unreadable")
            QVERIFY(QFile::setPermissions(makeFile(QStringLiteral("offered"), 10), QFileDevice::WriteOwner));
        // A user such as root can read the file in spite of its permissions, and then the case
        // cannot be set up.
        if (kind == u"unreadable" && QFileInfo(path).isReadable())
            QSKIP("running with rights that read any file");

        const PickedFile good = PickedFile::fromPath(makeFile(QStringLiteral("good.txt"), 5));
        const PickedFile offered = PickedFile::fromPath(path);
        QCOMPARE(offered.name(), QStringLiteral("offered"));
        // The good file comes first in the same group, and the empty list below shows that it was
        // not kept when the second was refused.
        QCOMPARE(mail().uploadFiles({good, offered}).message, notice);
        QCOMPARE(m_world->noticeTexts(), QStringList{notice});
        QVERIFY(mail().uploadedFiles().isEmpty());
    }

    void duplicateIsRefusedBeforeAnyFileIsLookedAt()
    {
        const QString path = makeFile(QStringLiteral("photo.png"), 100);
        QVERIFY(mail().uploadFiles({PickedFile::fromPath(path)}).done);
        QFile::remove(path); // looking at it now would refuse it as missing
        // Built from its parts, with the size given, because the file is gone and fromPath() would
        // have nothing to read. The duplicate stands second, so the new file before it must not be
        // added either.
        const ActionOutcome outcome = mail().uploadFiles({PickedFile::fromPath(makeFile(QStringLiteral("other.txt"), 5)),
                                                          PickedFile(path, QStringLiteral("photo.png"), std::nullopt, 100)});
        QCOMPARE(outcome.message, notice_texts::imageAlreadyUploaded);
        QCOMPARE(m_world->noticeTexts(), QStringList{notice_texts::imageAlreadyUploaded});
        QCOMPARE(mail().uploadedFiles().size(), 1);
    }

    // A listed file counts at its size on disk now: grown, it can block a new file; gone, it
    // counts nothing.
    void listedFilesCountAsTheyStandNow()
    {
        const QString listed = makeFile(QStringLiteral("listed.bin"), 1'000);
        QVERIFY(mail().uploadFiles({PickedFile::fromPath(listed)}).done);
        // Grown from 1'000 to 15'000'000 bytes after it was listed. With the new 6'000'000 that
        // makes 21'000'000, over the limit of 20'000'000; at the size it had when picked, the sum
        // would be 6'001'000 and pass.
        QVERIFY(QFile(listed).resize(15'000'000));
        const PickedFile added = PickedFile::fromPath(makeFile(QStringLiteral("added.bin"), 6'000'000));
        QCOMPARE(mail().uploadFiles({added}).message, notice_texts::totalSizeExceeded);
        QVERIFY(QFile::remove(listed));
        QVERIFY(mail().uploadFiles({added}).done);
        // The file that is gone no longer counts towards the total but keeps its place in the
        // list, hence two.
        QCOMPARE(mail().uploadedFiles().size(), 2);
    }

    void removingAFileRemovesEverySameName()
    {
        // The folder makes it possible to have two different files with the name notes.txt.
        QDir(m_world->dataDir()).mkdir(QStringLiteral("sub"));
        const auto a = PickedFile::fromPath(makeFile(QStringLiteral("notes.txt"), 3));
        const auto b = PickedFile::fromPath(makeFile(QStringLiteral("sub/notes.txt"), 4));
        const auto c = PickedFile::fromPath(makeFile(QStringLiteral("keep.txt"), 5));
        // Files of the same name from different folders are not duplicates, so all three are
        // admitted.
        QVERIFY(mail().uploadFiles({a, b, c}).done);
        // Only `a` is named, but `b` goes as well, because the removal compares names and not
        // paths.
        mail().removeFile(a);
        QCOMPARE(mail().uploadedFiles(), QList<PickedFile>{c});
        mail().clearUploadedFiles();
        QVERIFY(mail().uploadedFiles().isEmpty());
    }

    void downloadsReturnTheServersRecords()
    {
        // Asks for a message with attachments, as first() below needs a non-empty array.
        const QJsonObject json = firstWith(QStringLiteral("INBOX"), true);
        const QString id = json.value(QLatin1String("_id")).toString();
        const QJsonArray attachments = json.value(QLatin1String("attachments")).toArray();
        const QJsonObject first = attachments.first().toObject();

        const auto one = waitForOutcome(mail().downloadAttachment(id, first.value(QLatin1String("attachmentId")).toString()));
        QVERIFY2(one.errorKind.isEmpty(), qPrintable(one.errorMessage));
        QCOMPARE(one.value->size, first.value(QLatin1String("size")).toInteger());
        // The content arrives as base64 text, which is longer than the file (4 characters for 3
        // bytes), so it is decoded before its length is compared with the size.
        QCOMPARE(QByteArray::fromBase64(one.value->data.toLatin1()).size(), one.value->size);

        const auto all = waitForOutcome(mail().downloadAttachments(id));
        QVERIFY(all.errorKind.isEmpty());
        QCOMPARE(all.value->size(), attachments.size());

        // An unknown attachment must end in an error that the caller sees, not in an empty record.
        const auto missing = waitForOutcome(mail().downloadAttachment(id, QStringLiteral("no-such-attachment")));
        QVERIFY(!missing.errorKind.isEmpty());
    }

    void searchLooksAtSubjectPreviewAndSender()
    {
        // Writes to the store only, past the mail service, so loadEmails() has to run before the
        // search can find these messages.
        const auto make = [](const char *id, const char *subject, const char *preview, const char *from) {
            auto email = std::make_shared<Email>();
            email->id = QString::fromLatin1(id);
            email->subject = QString::fromUtf8(subject);
            email->emailPreview = QString::fromUtf8(preview);
            email->receivedFrom = QString::fromUtf8(from);
            QCoro::waitFor(store().saveEmail(email));
        };
        make("3", "Invoice", "", "billing@example.com");
        make("1", "Hello", "your invoice is attached", "a@example.com");
        make("2", "Lunch", "", "invoices@shop.example");
        make("4", "Other", "", "x@example.com");
        // The mailbox in memory holds every stored message; search reads it.
        QCoro::waitFor(mail().loadEmails());
        QStringList found;
        for (const auto &email : QCoro::waitFor(mail().searchEmails(QStringLiteral("INVOICE"))))
            found.append(email->id);
        // Message 1 matches by its preview, 2 by its sender and 3 by its subject, all regardless
        // of case. They were saved as 3, 1, 2, so the result is in the order of the ids.
        QCOMPARE(found, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        // An empty search text matches every message.
        QCOMPARE(QCoro::waitFor(mail().searchEmails(QString())).size(), 4);
        QCOMPARE(mail().emails().size(), 4); // searching changes no state
    }

    // An import's burst is listed in batches: a few inserts and redraws for many messages, every
    // message once and counted; an action on one that still waits for its batch is done on it,
    // and a logout drops what waits.
    void importedMailIsListedInBatches()
    {
        // Watches the model during all the batches, since inserting many rows at once is where
        // wrong row numbers would show.
        QAbstractItemModelTester tester(mail().emailModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(mail().emailModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy update(&mail(), &EmailService::update);
        // The index takes each message as it comes; the count of those still to index that the
        // search note shows follows it a few times a second, not once a message.
        QTRY_VERIFY(mail().searchIndex() && mail().searchIndex()->isOpen());
        // Created only when the index is open, so signals from opening it are not counted.
        QSignalSpy indexing(&mail(), &EmailService::indexingCountChanged);
        // Each message is `n` minutes after 08:00, so the last of the burst, number 39 at 08:39,
        // is the newest and must be in the first row.
        const auto imported = [](int n) {
            auto email = std::make_shared<Email>(Email::empty());
            email->id = u"imported-" + QString::number(n);
            email->tags = QStringList{QStringLiteral("INBOX")};
            email->receivedDate = QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc()).addSecs(n * 60).toString(Qt::ISODate);
            QCoro::waitFor(store().saveEmail(email));
            return email;
        };
        QList<std::shared_ptr<Email>> burst;
        for (int n = 0; n < 40; ++n)
            burst.append(imported(n));
        // Handed over back to back, as the channel's events of one read are.
        std::vector<QCoro::Task<>> saving;
        // The saves are started one after another without waiting for any of them. Waiting would
        // run the event loop and could list each message on its own, so the tasks are kept in a
        // vector instead.
        for (const auto &email : burst)
            saving.push_back(mail().saveEmail(email));
        // No turn of the event loop yet, so no tick of the count's watch: at most the first.
        QVERIFY2(indexing.size() <= 1, qPrintable(QString::number(indexing.size())));
        QTRY_COMPARE(mail().importedCount(), 40);
        QCOMPARE(mail().emails().size(), 40);
        // Two inserts are allowed and not one, because the burst may be cut into two batches;
        // forty would mean a row at a time.
        QVERIFY2(inserted.size() <= 2, qPrintable(QString::number(inserted.size())));
        QVERIFY2(update.size() <= 2, qPrintable(QString::number(update.size())));
        QCOMPARE(mail().emailModel()->idAt(0), burst.last()->id);
        QTRY_COMPARE(mail().indexingCount(), 0);

        // Pinned while it waits for its batch (a message the server knows, so that it agrees).
        const auto waiting = serverMessage(firstWith(QStringLiteral("INBOX")), QStringList{QStringLiteral("INBOX")});
        QCoro::waitFor(store().saveEmail(waiting));
        saving.push_back(mail().saveEmail(waiting));
        // No wait for the batch comes before this, so pinning has to deal with a message that is
        // saved but perhaps not yet listed.
        QVERIFY(QCoro::waitFor(mail().pinEmail(waiting->id)).done);
        // Being pinned puts it above the newer messages of the burst.
        QCOMPARE(mail().emailModel()->idAt(0), waiting->id);
        // The 40 of the burst and this one: its batch must not list it a second time after the
        // pin.
        QCOMPARE(mail().emails().size(), 41);

        const auto dropped = imported(100);
        saving.push_back(mail().saveEmail(dropped));
        // Takes away the 41 listed messages and also the one that is still waiting.
        mail().emptyMailbox();
        const auto after = imported(101);
        saving.push_back(mail().saveEmail(after));
        // Waiting for a message saved later shows that a batch has run since the mailbox was
        // emptied. Only then does the absence of the dropped one mean that it was dropped and not
        // merely late.
        QTRY_VERIFY(mail().emailModel()->find(after->id));
        QVERIFY(!mail().emailModel()->find(dropped->id));
        QCOMPARE(mail().emails().size(), 1);
    }

    // An import into a store that fills up part way lists every message and, when it ends, says
    // how many the store kept and why not the others; an import that was kept whole says nothing.
    void anImportSaysHowManyMessagesTheStoreKept()
    {
#if !defined(Q_OS_LINUX)
        QSKIP("uses the file size limit of Linux to make writes fail");
#else
        const auto imported = [](int n) {
            auto email = std::make_shared<Email>(Email::empty());
            email->id = u"imported-" + QString::number(n);
            email->tags = QStringList{QStringLiteral("INBOX")};
            return email;
        };
        // The first import is kept whole. It must add no notice, which the count of two at the end
        // confirms.
        mail().setIsLoading(true);
        for (int n = 0; n < 3; ++n)
            QCoro::waitFor(mail().importEmail(imported(n)));
        mail().endImport();
        mail().setIsLoading(false);

        mail().setIsLoading(true);
        for (int n = 3; n < 5; ++n)
            QCoro::waitFor(mail().importEmail(imported(n)));
        // The disk is full from here on: a file size limit at the box's end.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error that the store can
        // report; by default the signal would end the process.
        rlimit oldLimit = {};
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        rlimit limit = oldLimit;
        // Five bytes more than the box has now, too few for another record. Only the soft limit is
        // lowered, so the old one can be set again without special rights.
        limit.rlim_cur = rlim_t(QFileInfo(store().directory() + QStringLiteral("/emails.box")).size() + 5);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (int n = 5; n < 8; ++n)
            QCoro::waitFor(mail().importEmail(imported(n)));
        // Put back before any result is checked, since a failed check returns at once and would
        // leave the limit on for the tests after it.
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        mail().endImport();

        QCOMPARE(mail().importedCount(), 5);
        // All eight messages are listed although the store holds five, the three of the first
        // import and two of the second.
        QCOMPARE(mail().emails().size(), 8);
        QCOMPARE(QCoro::waitFor(store().loadEmails()).size(), 5);
        // "File too large" is the system's own text for a write past the file size limit.
        const QString why = QStringLiteral("Cannot write to box \"emails\": File too large");
        QTRY_COMPARE(m_world->notices().size(), 2);
        // Three writes failed but the write error is shown once. The summary counts the second
        // import alone: of its five messages, 3 to 7, the first two were kept.
        QCOMPARE(m_world->notices(), (QList<Notice>{{Notice::Kind::Error, notice_texts::storeNotWritten(why)},
                                                    {Notice::Kind::Error, notice_texts::importPartlySaved(2, 5, why)}}));
#endif
    }

    // A copy delivered again is listed as the stored record, so a change made through the store
    // (pinning) shows in the list.
    void aCopyDeliveredAgainListsTheStoredRecord()
    {
        const auto email = serverMessage(firstWith(QStringLiteral("INBOX")), QStringList{QStringLiteral("INBOX")});
        QCoro::waitFor(mail().saveIncomingEmail(email));
        // A separate object with the same id and content, as a second delivery would bring.
        QCoro::waitFor(mail().saveIncomingEmail(std::make_shared<Email>(*email)));
        QCOMPARE(mail().emails().size(), 1);
        // The list must hold the first object. If the copy took its place, pinning would change
        // the stored record and leave the listed one as it was.
        QCOMPARE(mail().emails().first().get(), email.get());
        QVERIFY(QCoro::waitFor(mail().pinEmail(email->id)).done);
        const EmailListModel &rows = *mail().emailModel();
        // Read through the model's role and not from the record, so the check covers what a view
        // would show for the row.
        QCOMPARE(rows.data(rows.index(rows.rowOf(email->id)), EmailListModel::SectionRole).toString(),
                 QStringLiteral("PINNED"));
    }

    void incomingMailIsNotifiedStoredAndListed()
    {
        const auto email = serverMessage(firstWith(QStringLiteral("INBOX")), QStringList{QStringLiteral("INBOX")});
        // Switched on so that the click on the notification has something to close.
        mail().setIsComposeSelected(true);
        QCoro::waitFor(mail().saveIncomingEmail(email));
        QCoro::waitFor(mail().saveIncomingEmail(email)); // delivered twice: listed once, stored once
        QCOMPARE(mail().emails().size(), 1);
        QVERIFY(QCoro::waitFor(store().getEmail(email->id)));

        // Both deliveries are announced, although the message is listed and stored once.
        QTRY_COMPARE(m_notifier->shown.size(), 2);
        const DesktopNotification &shown = m_notifier->shown.first();
        QCOMPARE(shown.title, u"Ostrel - " + email->receivedFrom);
        // The preview stands between fixed padding: ten spaces before it, then a line break and
        // eight spaces.
        QCOMPARE(shown.body, QString(10, u' ') + email->emailPreview + u'\n' + QString(8, u' '));
        // Each notification needs an identifier of its own, or a click could not be matched to the
        // right one.
        QVERIFY(shown.identifier != m_notifier->shown.last().identifier);

        // Clicking it opens the message and brings the window to the front.
        QVERIFY(m_notifier->click(shown.identifier));
        QVERIFY(!mail().isComposeSelected());
        QTRY_COMPARE(mail().selectedEmail()->id, email->id);
        // Only the last two calls are compared, in their order: the window is shown first and then
        // given the focus. Earlier calls do not matter here.
        QTRY_COMPARE(m_world->windowManager().calls.mid(m_world->windowManager().calls.size() - 2),
                     (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
    }
};

// A GUI application: the services include the message body, a rich-text document.
QTEST_MAIN(TestEmailService)
#include "TestEmailService.moc"
