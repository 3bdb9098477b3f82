/*
 * Drives a message form from opening to end against a development server, one data row per pair of
 * form and ending. lifecycle_data() works out which requests each pair must cause; lifecycle()
 * opens the form, writes in it, attaches a file, notes the length of the server's request log,
 * ends the form and compares what was logged after that point. The form's contents live in
 * EmailService and TextEditorController, which the test both writes to and checks. Server settings
 * outlast a row, so cleanup() puts them back.
 */
#include "ShellHarness.h"

#include "domain/email/Draft.h"
#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/SessionService.h"
#include "domain/user/services/UserService.h"
#include "platform/files/PickedFile.h"
#include "platform/navigation/Router.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/MailCommands.h"
#include "ui/pages/email/components/email_list/MailboxState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

EmailService &mail()
{
    return ServiceRegistry::instance().find<EmailService>();
}

// The body text of whichever form is open: the tests write and read it here for the full form and
// the quick reply alike.
TextEditorController &body()
{
    return ServiceRegistry::instance().find<TextEditorController>();
}

// What the server was asked to do with mail since `from`, in order: "send", "reply", "draft"
// (a POST of each) and "delete" (a DELETE), with the requests themselves.
struct Posted
{
    // Runs parallel to `requests`: kinds[i] names requests[i], so both are always appended
    // together.
    QStringList kinds;
    QList<QJsonObject> requests;
};

// `from` is a log length taken earlier and so the index of the first newer request: with 12 taken
// and 14 logged now, entries 12 and 13 are looked at. The log must not be emptied in between.
Posted postedSince(qsizetype from)
{
    Posted posted;
    const QJsonArray log = DevServer::requests();
    for (qsizetype i = from; i < log.size(); ++i) {
        const QJsonObject request = log.at(i).toObject();
        const QString method = request.value(u"method"_s).toString();
        const QString path = request.value(u"path"_s).toString();
        QString kind;
        if (method == u"POST" && path == u"/email/send")
            kind = u"send"_s;
        else if (method == u"POST" && path == u"/email/draft/create")
            kind = u"draft"_s;
        else if (method == u"POST" && path.endsWith(u"/reply"))
            kind = u"reply"_s;
        else if (method == u"DELETE" && path.startsWith(u"/email/delete/"))
            kind = u"delete"_s;
        // Other requests, such as those that fetch mail, are passed over, so they cannot upset the
        // expected order.
        if (kind.isEmpty())
            continue;
        posted.kinds.append(kind);
        posted.requests.append(request);
    }
    return posted;
}

// The length is given because the bytes contain a zero: 9 before it, the zero, 0xff and 6 after
// make 17. Without it the array would end after "attached ". The 0xff is not valid UTF-8, so
// handling the file as text would change it.
const QByteArray kFileBytes("attached \x00\xff bytes", 17);
const QByteArray kSavedFileBytes("the saved draft's file");

} // namespace

// One message being written, from its form's opening to its end, for each kind of form and
// each way a form ends: what the server was asked (and with what) and what the form kept.
class TestComposeDrafts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    // Set once in initTestCase() and dereferenced by each row, so it must hold a value before the
    // first one starts.
    std::optional<QString> m_base;

    // Looks among visible items only, as the wide and the narrow layout can both have their items
    // in the tree. Null means that nothing by that name is shown, which the tests use to see a
    // form closed.
    QQuickItem *shown(const QString &objectName) const
    {
        return visibleItem(m_shell->window()->contentItem(), objectName);
    }

    // The compose form where it is shown: the wide pane or the narrow sheet.
    QQuickItem *form() const
    {
        QQuickItem *pane = shown(u"composePane"_s);
        return pane ? pane : shown(u"composeForm"_s);
    }

    // Gives "<no field>" when there is no form or field, so a comparison fails with a readable
    // value instead of a crash.
    QString fieldText(const QString &field) const
    {
        QQuickItem *input = form() ? findItem(form(), field) : nullptr;
        return input ? findItem(input, u"inputField"_s)->property("text").toString() : u"<no field>"_s;
    }

    // Types through real key events, which go to whatever has focus. Only Latin-1 characters can
    // be sent this way. A failed QVERIFY leaves just this helper, not the calling test, though the
    // test is marked as failed.
    void type(const QString &field, const QString &text)
    {
        QQuickItem *input = findItem(findItem(form(), field), u"inputField"_s);
        QVERIFY(input);
        input->forceActiveFocus();
        for (const QChar character : text)
            QTest::keyClick(m_shell->window(), character.toLatin1());
    }

    // The widths used are 800 for the narrow layout and 1400 for the wide one.
    void crossTo(int width)
    {
        m_shell->window()->resize(width, 900);
        QTRY_COMPARE(m_shell->window()->width(), width);
    }

    // A draft saved earlier, as the server pushes it back and the Drafts folder lists it.
    QString savedDraft()
    {
        // Saved through the service and not through a form, so resuming is tested apart from
        // saving. An empty string returned means that some step failed; the caller checks for it.
        QVariantMap fields{{u"to"_s, u"later@example.com"_s}, {u"cc"_s, u"copy@example.com"_s},
                           {u"subject"_s, u"Saved for later"_s}, {u"message"_s, u"To be continued"_s},
                           {u"email_provider"_s, u"GMAIL"_s},
                           {u"send_from"_s, ServiceRegistry::instance().find<UserService>().selectedProfile()}};
        QTemporaryDir folder;
        const QString path = folder.filePath(u"plan.txt"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(kSavedFileBytes) < 0)
            return {};
        // Closed so that the bytes are on disk before the file is read for the draft.
        file.close();
        // waitFor() runs the event loop until the coroutine is done, which also keeps the
        // temporary folder alive while its file is read.
        DraftEmailDto draft = QCoro::waitFor(DraftEmailDto::jsonWithAttachments(fields, {PickedFile::fromPath(path)}));
        const ApiResponse saved = QCoro::waitFor(mail().draftEmail(draft));
        if (!saved.data)
            return {};
        const QString id = saved.data->body.toObject().value(u"_id"_s).toString();
        // Pushed back on the email channel, it is listed in Drafts.
        if (!QTest::qWaitFor([&] { return mail().emailModel()->find(id) != nullptr; }, 30'000))
            return {};
        return id;
    }

private Q_SLOTS:
    void initTestCase() { m_base = DevServer::baseUrl(); }

    // Starts no shell, since the window size depends on the row; lifecycle() does that. The notice
    // queue is a single shared instance, so it is emptied on both sides of a row.
    void init()
    {
        NoticeQueue::instance().clear();
        NoticeQueue::instance().setTiming(60'000, 1);
    }

    void cleanup()
    {
        // The server keeps its settings from row to row, and a row may stop halfway. Left over, a
        // failing status or held sends would break the rows that follow.
        DevServer::configure({{u"failStatus"_s, QJsonValue()}, {u"ownMailPushDelayMs"_s, 1000}, {u"holdSends"_s, false}});
        NoticeQueue::instance().clear();
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // Crosses four forms with nine endings and adds four rows for the quick reply, 40 in all.
    void lifecycle_data()
    {
        QTest::addColumn<QString>("kind");   // the form: new, reply, forward, quick, resumed
        QTest::addColumn<QString>("ending"); // how the form ends
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<bool>("kept"); // the form is still open with everything in it

        struct Form
        {
            QString name;
            QString sends;    // what Send posts
            bool savesDraft;  // closing saves a draft
            bool resumed;     // the old draft is deleted once replaced
        };
        // A reply is the one form here whose closing saves no draft; the resumed draft is the one
        // that has an older copy to delete.
        const Form forms[] = {{u"new"_s, u"send"_s, true, false},
                              {u"reply"_s, u"reply"_s, false, false},
                              {u"forward"_s, u"send"_s, true, false},
                              {u"resumed"_s, u"send"_s, true, true}};
        for (const Form &form : forms) {
            const QStringList sent = form.resumed ? QStringList{form.sends, u"delete"_s} : QStringList{form.sends};
            // What closing unsent posts: nothing for a reply, a draft for a new or forwarded
            // message, and for a resumed one the new draft before the delete, so a saved copy
            // exists throughout.
            const QStringList closed = !form.savesDraft ? QStringList{}
                : form.resumed                          ? QStringList{u"draft"_s, u"delete"_s}
                                                        : QStringList{u"draft"_s};
            // The ending is both the row's label and the value lifecycle() branches on by exact
            // text, so a new wording has to be changed in both places.
            const auto row = [&](const char *ending, const QStringList &posted, bool kept) {
                QTest::addRow("%s, %s", qPrintable(form.name), ending)
                    << form.name << QString::fromLatin1(ending) << posted << kept;
            };
            row("send", sent, false);
            row("another message opened", closed, false);
            row("Escape", closed, false);
            row("Cancel on the narrow sheet", closed, false);
            // Even for a resumed draft there is no delete: the message did not go out, so the old
            // copy must stay.
            row("refused send", {form.sends}, true);
            // Crossed to narrow and back, then sent: only the send reaches the server.
            row("layout change", sent, false);
            row("sign-out", {}, false);
            // Closed while the send is on its way: sent, no copy is left in Drafts; refused, the
            // draft the close would have saved is saved then.
            row("closed while sending", sent, false);
            // For a resumed draft this gives send, draft, delete; for a reply just the reply, as
            // its closing saves nothing.
            QStringList refusedThenSaved{form.sends};
            refusedThenSaved.append(closed);
            row("closed while a send that is refused", refusedThenSaved, false);
        }
        QTest::addRow("quick, send") << u"quick"_s << u"send"_s << QStringList{u"reply"_s} << false;
        QTest::addRow("quick, refused send") << u"quick"_s << u"refused send"_s << QStringList{u"reply"_s} << true;
        QTest::addRow("quick, layout change") << u"quick"_s << u"layout change"_s << QStringList{u"reply"_s} << false;
        QTest::addRow("quick, sign-out") << u"quick"_s << u"sign-out"_s << QStringList{} << false;
    }

    void lifecycle()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ending);
        QFETCH(QStringList, posted);
        QFETCH(bool, kept);
        // Only this ending starts at 800 wide. "layout change" starts wide and crosses over later.
        const bool narrow = ending == u"Cancel on the narrow sheet";
        const bool quick = kind == u"quick";
        QVERIFY(::startWithSampleMailbox(m_shell, *m_base, narrow ? QSize(800, 900) : QSize(1400, 900)));
        // The server pushes the user's own new mail back without delay, so saved drafts get listed
        // promptly; cleanup() restores the delay.
        DevServer::configure({{u"ownMailPushDelayMs"_s, 0}});
        const QString sender = ServiceRegistry::instance().find<UserService>().selectedProfile();
        // The sample inbox must hold two emails: the first is answered or forwarded, the second is
        // the one opened over the form.
        const QJsonArray inbox = DevServer::emails(u"INBOX"_s);
        const QJsonObject answered = inbox.at(0).toObject();
        const QString answeredId = answered.value(u"_id"_s).toString();
        const QString otherId = inbox.at(1).toObject().value(u"_id"_s).toString();
        // Takes the place of the mailbox list: clicks on its entries are made by calling it
        // directly.
        MailboxState list(mail(), m_shell->world().router());

        // The form opens and is written in.
        QTemporaryDir folder;
        const QString filePath = folder.filePath(u"notes.txt"_s);
        {
            // The inner scope closes the file, so its bytes are written out before the form reads
            // them.
            QFile file(filePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kFileBytes);
        }
        QString resumedId;
        QMap<QString, QString> fields; // what the request must carry
        QString text;                  // what the body must start with
        QMap<QString, QByteArray> files{{u"notes.txt"_s, kFileBytes}};
        if (kind == u"resumed") {
            resumedId = savedDraft();
            QVERIFY(!resumedId.isEmpty());
            list.onEmailPreviewClick(resumedId);
            QTRY_VERIFY(form());
            // The draft's own attachment has to come back with it; no file is picked for this
            // form.
            QTRY_COMPARE(mail().uploadedFileCount(), 1);
            files = {{u"plan.txt"_s, kSavedFileBytes}};
            QCOMPARE(fieldText(u"composeTo"_s), u"later@example.com"_s);
            QCOMPARE(fieldText(u"composeCc"_s), u"copy@example.com"_s);
            QCOMPARE(fieldText(u"composeSubject"_s), u"Saved for later"_s);
            // Put in front of the saved text, so the request shows both that the old body was
            // loaded and that the new words were kept.
            body().insertPlainTextAtStart(u"Now "_s);
            fields = {{u"to"_s, u"later@example.com"_s}, {u"cc"_s, u"copy@example.com"_s},
                      {u"subject"_s, u"Saved for later"_s}};
            text = u"Now To be continued"_s;
        } else if (kind == u"new") {
            if (narrow) {
                clickItem(findItem(m_shell->currentPage(), u"composeButton"_s)->property("item").value<QQuickItem *>());
            } else {
                mail().setIsComposeSelected(true);
            }
            QTRY_VERIFY(form());
            // Cc lying below To shows that the fields have been laid out; typing starts only then.
            QTRY_VERIFY(findItem(form(), u"composeCc"_s)->y() > findItem(form(), u"composeTo"_s)->y());
            type(u"composeTo"_s, u"friend@example.com"_s);
            type(u"composeSubject"_s, u"Plans"_s);
            body().insertPlainTextAtStart(u"Body text"_s);
            fields = {{u"to"_s, u"friend@example.com"_s}, {u"subject"_s, u"Plans"_s}};
            text = u"Body text"_s;
        } else {
            // Waited for because replying and forwarding work on the opened email, which has to be
            // there first.
            QCoro::waitFor(mail().getEmail(answeredId));
            const QString subject = answered.value(u"subject"_s).toString();
            if (kind == u"reply") {
                mail_commands::startReply(mail());
                fields = {{u"to"_s, answered.value(u"received_from"_s).toString()}, {u"subject"_s, u"Re: "_s + subject}};
            } else if (kind == u"forward") {
                mail_commands::startForward(mail());
                // A subject "Hello" becomes "fw: Hello" here and "Re: Hello" for a reply. A
                // forward has no recipient yet, so one is typed in below.
                fields = {{u"subject"_s, u"fw: "_s + subject}};
            } else {
                // Nothing starts a quick reply: it stands ready under the opened email, and is
                // expected to carry the same recipient and subject as a full reply.
                fields = {{u"to"_s, answered.value(u"received_from"_s).toString()}, {u"subject"_s, u"Re: "_s + subject}};
            }
            if (quick) {
                QTRY_VERIFY(shown(u"quickReplyButton"_s));
            } else {
                QTRY_VERIFY(form());
            }
            if (kind == u"forward") {
                type(u"composeTo"_s, u"friend@example.com"_s);
                fields.insert(u"to"_s, u"friend@example.com"_s);
            }
            // Goes before whatever the form has already put in the body, which is why later checks
            // only look at how the text begins.
            body().insertPlainTextAtStart(u"My words"_s);
            text = u"My words"_s;
        }
        if (!files.contains(u"plan.txt"_s)) {
            // Through the form's own "Attach files" (the quick reply's under its editor).
            m_shell->openDialog().answer = {filePath};
            QQuickItem *attach = quick ? shown(u"attachFilesButton"_s) : findItem(form(), u"attachFilesButton"_s);
            QVERIFY(attach && attach->isVisible());
            clickItem(attach);
            QTRY_COMPARE(mail().uploadedFileCount(), 1);
        }
        // Taken after all the setup, so the request that saved the draft to be resumed is not
        // counted among the results.
        const qsizetype before = DevServer::requests().size();

        const auto pressSend = [&] {
            clickItem(shown(quick ? u"quickReplyButton"_s : narrow ? u"composeSendIcon"_s : u"composeSend"_s));
        };
        // The form as it was written, wherever it shows.
        const auto checkKept = [&] {
            if (!quick) {
                QTRY_VERIFY(form());
                QCOMPARE(fieldText(u"composeTo"_s), fields.value(u"to"_s));
                QCOMPARE(fieldText(u"composeSubject"_s), fields.value(u"subject"_s));
                // A resumed draft counts as a new message.
                QCOMPARE(mail().draft()->mode(), kind == u"reply" ? Draft::Mode::Reply
                                                  : kind == u"forward" ? Draft::Mode::Forward
                                                                      : Draft::Mode::NewMessage);
            }
            QVERIFY2(body().plainText().startsWith(text), qPrintable(body().plainText().left(60)));
            QCOMPARE(mail().uploadedFileCount(), 1);
        };

        if (ending == u"send") {
            pressSend();
        } else if (ending == u"another message opened") {
            list.onEmailPreviewClick(otherId);
        } else if (ending == u"Escape") {
            // Escape is sent to the window and reaches the form only if something inside it has
            // focus.
            findItem(findItem(form(), u"composeSubject"_s), u"inputField"_s)->forceActiveFocus();
            QTest::keyClick(m_shell->window(), Qt::Key_Escape);
        } else if (ending == u"Cancel on the narrow sheet") {
            clickItem(shown(u"composeCancel"_s));
        } else if (ending == u"refused send") {
            // Set before the click, so that the send itself is what gets refused.
            DevServer::configure({{u"failStatus"_s, 500}});
            pressSend();
        } else if (ending == u"layout change") {
            crossTo(800);
            if (!quick)
                QTRY_VERIFY(m_shell->currentPage()->findChild<QObject *>(u"composeSheet"_s)->property("opened").toBool());
            // Checked on the narrow side and again after returning, as each crossing could lose
            // the text, the fields or the file.
            checkKept();
            crossTo(1400);
            // The sheet has slid away (its shade takes the clicks until then).
            QTRY_VERIFY(!m_shell->currentPage()->findChild<QObject *>(u"composeSheet"_s)->property("visible").toBool());
            if (quick)
                QTRY_VERIFY(shown(u"quickReplyButton"_s));
            else
                QTRY_VERIFY(shown(u"composePane"_s));
            checkKept();
            QVERIFY(drawsAFrame(m_shell->window()));
            // Neither crossing may be taken for a close, which would have saved a draft.
            QCOMPARE(postedSince(before).kinds, QStringList());
            pressSend();
        } else if (ending.startsWith(u"closed while")) {
            // The server keeps the send unanswered, which holds the form in its sending state long
            // enough to close it.
            DevServer::configure({{u"holdSends"_s, true}});
            pressSend();
            QVERIFY(mail().draft()->isSending());
            findItem(findItem(form(), u"composeSubject"_s), u"inputField"_s)->forceActiveFocus();
            QTest::keyClick(m_shell->window(), Qt::Key_Escape);
            QTRY_VERIFY(!form());
            QVERIFY(drawsAFrame(m_shell->window()));
            // Waits until the send has really reached the server, as the log comparison below
            // would mean nothing before that.
            QTRY_COMPARE(DevServer::request("GET", u"/__dev/held-sends"_s)[u"held"_s].toInt(), 1);
            // The held send is logged as it arrived; no draft has come beside it.
            QCOMPARE(postedSince(before).kinds, QStringList{posted.constFirst()});
            // Lets the held send go: status 500 refuses it, a null status lets it through. Whether
            // a draft follows is decided only now.
            DevServer::request("POST", u"/__dev/release-sends"_s,
                               QJsonObject{{u"status"_s, ending.endsWith(u"refused") ? QJsonValue(500) : QJsonValue()}});
        } else if (ending == u"sign-out") {
            QCoro::waitFor(ServiceRegistry::instance().find<SessionService>().signOut(SessionService::EndReason::SignedOut));
        }

        // An empty expectation would match at once in the comparison below. Drawing two frames
        // first gives a request sent by mistake time to show.
        if (posted.isEmpty()) {
            QVERIFY(drawsAFrame(m_shell->window()));
            QVERIFY(drawsAFrame(m_shell->window()));
        }
        // Kinds and order must both match: a resumed draft that is sent has to give send and then
        // delete, never the reverse.
        QTRY_COMPARE(postedSince(before).kinds, posted);
        const Posted done = postedSince(before);
        for (qsizetype i = 0; i < done.kinds.size(); ++i) {
            const QJsonObject request = done.requests.at(i);
            if (done.kinds.at(i) == u"delete") {
                QCOMPARE(request.value(u"path"_s).toString(), u"/email/delete/"_s + resumedId);
                continue;
            }
            if (done.kinds.at(i) == u"reply")
                QCOMPARE(request.value(u"path"_s).toString(), u"/email/"_s + answeredId + u"/reply"_s);
            const QJsonObject message = request.value(u"body"_s).toObject();
            QCOMPARE(message.value(u"send_from"_s).toString(), sender);
            // Only the fields this form set are compared; the request may carry others.
            for (auto field = fields.cbegin(); field != fields.cend(); ++field)
                QCOMPARE(message.value(field.key()).toString(), field.value());
            QVERIFY2(message.value(u"message"_s).toString().startsWith(text),
                     qPrintable(message.value(u"message"_s).toString().left(60)));
            // The files are decoded and compared as a whole map of names to bytes, so a missing,
            // extra or altered one fails. Drafts are checked in the same way as sends.
            QMap<QString, QByteArray> attached;
            for (const QJsonValue &file : message.value(u"attachments"_s).toArray()) {
                attached.insert(file.toObject().value(u"name"_s).toString(),
                                QByteArray::fromBase64(file.toObject().value(u"base64Data"_s).toString().toLatin1()));
            }
            QCOMPARE(attached, files);
        }

        if (kept) {
            checkKept();
        } else {
            if (!quick)
                QTRY_VERIFY(!form());
            // Besides the view being gone, the service must hold nothing of the old form, or the
            // next one would open with its file.
            QTRY_VERIFY(!mail().isComposeSelected());
            QCOMPARE(mail().uploadedFileCount(), 0);
        }
        // Endings that post no delete, such as sign-out or a refused send, are left out, as they
        // must not touch the saved draft.
        if (!resumedId.isEmpty() && posted.contains(u"delete"_s)) {
            // Replaced: the old draft is listed no more.
            QTRY_VERIFY(!mail().emailModel()->find(resumedId));
        }
    }
};

// Entry point for this class, returning the harness's result. The .moc include below brings in the
// meta-object code that a Q_OBJECT class in a .cpp file needs in order to link.
int runComposeDraftsTests(int argc, char **argv)
{
    return runTests<TestComposeDrafts>(argc, argv);
}

#include "TestComposeDrafts.moc"
