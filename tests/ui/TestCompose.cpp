#include "ShellHarness.h"

#include "domain/api/NoticeTexts.h"
#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/files/PickedFile.h"
#include "platform/navigation/Router.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/MailCommands.h"
#include "ui/pages/email/components/compose/ComposeState.h"
#include "ui/pages/email/components/email_details/EmailDetailsState.h"
#include "ui/pages/email/components/email_list/MailboxState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

EmailService &mail()
{
    return ServiceRegistry::instance().find<EmailService>();
}

TextEditorController &body()
{
    return ServiceRegistry::instance().find<TextEditorController>();
}

// The requests the server took since `from` whose path starts with `prefix`.
QList<QJsonObject> requestsTo(const QString &prefix, qsizetype from = 0)
{
    QList<QJsonObject> found;
    const QJsonArray log = DevServer::requests();
    for (qsizetype i = from; i < log.size(); ++i) {
        const QJsonObject request = log.at(i).toObject();
        if (request.value(u"method"_s).toString() == u"POST" && request.value(u"path"_s).toString().startsWith(prefix))
            found.append(request);
    }
    return found;
}

QJsonObject sentBody(const QJsonObject &request)
{
    return request.value(u"body"_s).toObject();
}

} // namespace

// The compose form: the rules of its fields, then the form itself offscreen against the
// development server, which records what it was sent.
class TestCompose : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    std::optional<QString> m_base;

    bool startWithSampleMailbox(QSize size = QSize(1400, 900))
    {
        return ::startWithSampleMailbox(m_shell, *m_base, size);
    }

    QQuickItem *shown(const QString &objectName) const
    {
        return visibleItem(m_shell->window()->contentItem(), objectName);
    }

    // Types into one of the form's fields as the user does.
    void type(const QString &field, const QString &text)
    {
        QQuickItem *input = findItem(shown(field), u"inputField"_s);
        QVERIFY(input);
        input->forceActiveFocus();
        for (const QChar character : text)
            QTest::keyClick(m_shell->window(), character.toLatin1());
    }

    QString fieldText(const QString &field) const
    {
        return findItem(shown(field), u"inputField"_s)->property("text").toString();
    }

    // The form where it is shown: the wide pane, or the phone's sheet.
    QQuickItem *form() const
    {
        QQuickItem *pane = shown(u"composePane"_s);
        return pane ? pane : shown(u"composeForm"_s);
    }

    void openForm()
    {
        mail().setIsComposeSelected(true);
        QTRY_VERIFY(form());
        // Laid out (the fields' column places them at its first polish), so that a click lands
        // where the user would see the control.
        QTRY_VERIFY(findItem(form(), u"composeCc"_s)->y() > findItem(form(), u"composeTo"_s)->y());
    }

    QString notice() const { return NoticeQueue::instance().current().text; }

private Q_SLOTS:
    void initTestCase() { m_base = DevServer::baseUrl(); }

    void init()
    {
        NoticeQueue::instance().clear();
        NoticeQueue::instance().setTiming(60'000, 1);
    }

    void cleanup()
    {
        DevServer::configure({{u"failStatus"_s, QJsonValue()}});
        NoticeQueue::instance().clear();
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // Rules

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"ana@example.com"_s << true;
        QTest::newRow("dotless domain") << u"ana@localhost"_s << true;
        QTest::newRow("symbols before @") << u"a.b+c!#$%&'*/=?^_`{|}~-@x.org"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("two @") << u"a@@x.org"_s << false;
        QTest::newRow("space") << u"a b@x.org"_s << false;
        QTest::newRow("leading space") << u" a@x.org"_s << false;
        QTest::newRow("two addresses") << u"a@x.org,b@y.org"_s << false;
        QTest::newRow("label starting with -") << u"a@-x.org"_s << false;
        QTest::newRow("non-ASCII") << u"\u00fc@x.org"_s << false;
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(Draft::isValidAddress(text), valid);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("bccTyped"); // "bcc" as last typed; "-" never typed
        QTest::addColumn<QString>("bcc");       // the Bcc field as shown
        QTest::addColumn<QString>("toError");
        QTest::addColumn<QString>("bccError");

        const QString missing = u"Please enter a valid email address in either To or Bcc"_s;
        const QString invalid = u"Please enter a valid email address"_s;
        const QString bccInvalid = u"Please enter valid email addresses separated by commas"_s;
        QTest::newRow("nothing") << QString() << u"-"_s << QString() << missing << QString();
        QTest::newRow("Bcc alone") << QString() << u"a@x.org"_s << u"a@x.org"_s << QString() << QString();
        QTest::newRow("To alone") << u"a@x.org"_s << u"-"_s << QString() << QString() << QString();
        QTest::newRow("two in To") << u"a@x.org, b@y.org"_s << u"-"_s << QString() << invalid << QString();
        QTest::newRow("Bcc with the comma a space left") << QString() << u"a@x.org "_s << u"a@x.org,"_s << QString() << QString();
        QTest::newRow("Bcc list") << u"a@x.org"_s << u"b@y.org, c@z.org"_s << u"b@y.org, c@z.org"_s << QString() << QString();
        QTest::newRow("Bcc with a hole") << u"a@x.org"_s << u"b@y.org,,c@z.org"_s << u"b@y.org,,c@z.org"_s << QString() << bccInvalid;
        QTest::newRow("Bcc not an address") << QString() << u"bob"_s << u"bob"_s << QString() << bccInvalid;
        QTest::newRow("Bcc emptied again") << QString() << QString() << QString() << missing << QString();
    }

    void validation()
    {
        QFETCH(QString, to);
        QFETCH(QString, bccTyped);
        QFETCH(QString, bcc);
        QFETCH(QString, toError);
        QFETCH(QString, bccError);
        QVariantMap formData;
        if (bccTyped != u"-")
            formData.insert(u"bcc"_s, bccTyped);
        QCOMPARE(Draft::validate(to, formData, bcc), (Draft::Errors{toError, bccError}));
    }

    void spaceToComma_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("address and space") << u"a@x.org "_s << u"a@x.org,"_s;
        QTest::newRow("second address") << u"a@x.org, b@y.org "_s << u"a@x.org, b@y.org,"_s;
        QTest::newRow("no space at the end") << u"a@x.org"_s << u"a@x.org"_s;
        QTest::newRow("a lone space") << u" "_s << u","_s;
    }

    void spaceToComma()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(ComposeState::spaceToComma(typed).value_or(typed), shown);
    }

    void draftContent_data()
    {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<bool>("saved");
        const auto with = [](QVariantMap fields) {
            fields.insert(u"email_provider"_s, u"GMAIL"_s);
            fields.insert(u"send_from"_s, u"me@x.org"_s);
            if (!fields.contains(u"message"_s))
                fields.insert(u"message"_s, QString());
            return fields;
        };
        QTest::newRow("nothing typed, blank body") << with({}) << false;
        QTest::newRow("Cc typed and emptied") << with({{u"cc"_s, QString()}}) << true;
        QTest::newRow("a body alone") << with({{u"message"_s, u"Hi"_s}}) << true;
        QTest::newRow("To not an address") << with({{u"to"_s, u"bob"_s}, {u"message"_s, u"Hi"_s}}) << false;
        QTest::newRow("To emptied") << with({{u"to"_s, QString()}}) << false;
        QTest::newRow("To an address") << with({{u"to"_s, u"a@x.org"_s}}) << true;
    }

    void draftContent()
    {
        QFETCH(QVariantMap, request);
        QFETCH(bool, saved);
        QCOMPARE(Draft::isWorthSaving(request), saved);
    }

    // The form

    // A new message with a file goes out as typed; only then does the form go, with the body
    // and the files.
    void sendingANewMessage()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        QTemporaryDir folder;
        const QString path = folder.filePath(u"notes.txt"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("attached bytes");
        }
        QVERIFY(mail().uploadFiles({PickedFile::fromPath(path)}).done);
        type(u"composeTo"_s, u"friend@example.com"_s);
        type(u"composeSubject"_s, u"Plans"_s);
        body().insertPlainTextAtStart(u"See you at noon."_s);

        clickItem(shown(u"composeSend"_s));
        QTRY_COMPARE(notice(), notice_texts::emailSent);
        const QList<QJsonObject> sent = requestsTo(u"/email/send"_s);
        QCOMPARE(sent.size(), 1);
        const QJsonObject message = sentBody(sent.first());
        QCOMPARE(message.value(u"to"_s).toString(), u"friend@example.com"_s);
        QCOMPARE(message.value(u"subject"_s).toString(), u"Plans"_s);
        QCOMPARE(message.value(u"message"_s).toString(), u"See you at noon.\n"_s);
        QCOMPARE(message.value(u"email_provider"_s).toString(), u"GMAIL"_s);
        const QJsonObject file = message.value(u"attachments"_s).toArray().first().toObject();
        QCOMPARE(file.value(u"name"_s).toString(), u"notes.txt"_s);
        QCOMPARE(QByteArray::fromBase64(file.value(u"base64Data"_s).toString().toLatin1()), QByteArray("attached bytes"));

        QTRY_VERIFY(!mail().isComposeSelected());
        QCOMPARE(mail().uploadedFileCount(), 0);
        QCOMPARE(body().plainText(), u"\n"_s);
        // Sent: no draft of it.
        QCOMPARE(requestsTo(u"/email/draft"_s).size(), 0);
    }

    // A refused send, or a second press while one is under way: the form, the body and the
    // files stay, and the message goes out once.
    void aRefusedSendKeepsEverything()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        type(u"composeTo"_s, u"friend@example.com"_s);
        body().insertPlainTextAtStart(u"Draft text"_s);

        DevServer::configure({{u"failStatus"_s, 500}});
        QQuickItem *send = shown(u"composeSend"_s);
        clickItem(send);
        // The second press at once, no frame between: by the next frame the refusal may be in.
        QTest::mouseClick(m_shell->window(), Qt::LeftButton, Qt::NoModifier,
                          send->mapToScene(QPointF(send->width() / 2, send->height() / 2)).toPoint());
        QTRY_COMPARE(notice(), notice_texts::sendingFailed);
        QTRY_VERIFY(!shown(u"composeSend"_s)->property("down").toBool());
        QCOMPARE(requestsTo(u"/email/send"_s).size(), 1);
        QVERIFY(mail().isComposeSelected());
        QVERIFY(form());
        QCOMPARE(fieldText(u"composeTo"_s), u"friend@example.com"_s);
        QCOMPARE(body().plainText(), u"Draft text\n"_s);

        // Mended, the next press sends; Ctrl+Enter is the same press.
        DevServer::configure({{u"failStatus"_s, QJsonValue()}});
        NoticeQueue::instance().clear();
        QTest::keyClick(m_shell->window(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(notice(), notice_texts::emailSent);
        QCOMPARE(requestsTo(u"/email/send"_s).size(), 2);
    }

    // The checks show under the fields and nothing is sent.
    void invalidAddressesAreNotSent()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        type(u"composeTo"_s, u"friend@example.com, other@example.com"_s);
        type(u"composeBcc"_s, u"a@x.org "_s);
        QCOMPARE(fieldText(u"composeBcc"_s), u"a@x.org,"_s);
        clickItem(shown(u"composeSend"_s));
        QTRY_COMPARE(findItem(shown(u"composeTo"_s), u"inputError"_s)->property("text").toString(),
                     u"Please enter a valid email address"_s);
        QVERIFY(!findItem(shown(u"composeBcc"_s), u"inputError"_s)->isVisible());
        QCOMPARE(requestsTo(u"/email/send"_s).size(), 0);
    }

    // A reply goes to the message open when the form opened, with "Re: " and the sender filled
    // in, even when the selection is cleared meanwhile; a reply form saves no draft.
    void replyingToTheOpenMessage()
    {
        QVERIFY(startWithSampleMailbox());
        const QJsonObject original = DevServer::emails(u"INBOX"_s).first().toObject();
        const QString id = original.value(u"_id"_s).toString();
        QCoro::waitFor(mail().getEmail(id));
        mail_commands::startReply(mail());
        QTRY_VERIFY(form());
        QCOMPARE(fieldText(u"composeTo"_s), original.value(u"received_from"_s).toString());
        QVERIFY(!shown(u"composeTo"_s)->isEnabled());
        QCOMPARE(fieldText(u"composeSubject"_s), u"Re: "_s + original.value(u"subject"_s).toString());

        mail().updateSelectedEmail(nullptr);
        body().insertPlainTextAtStart(u"Thanks!"_s);
        clickItem(shown(u"composeSend"_s));
        QTRY_COMPARE(notice(), notice_texts::emailReplied);
        const QList<QJsonObject> replies = requestsTo(u"/email/"_s + id + u"/reply"_s);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(sentBody(replies.first()).value(u"subject"_s).toString(), u"Re: "_s + original.value(u"subject"_s).toString());
        QTRY_VERIFY(!mail().isComposeSelected());
        QVERIFY(!mail().isReplyingEmail());
        QCOMPARE(requestsTo(u"/email/draft"_s).size(), 0);
    }

    // A forward starts with the forwarded text and "fw: " and the subject.
    void forwardingAMessage()
    {
        QVERIFY(startWithSampleMailbox());
        const QJsonObject original = DevServer::emails(u"INBOX"_s).first().toObject();
        QCoro::waitFor(mail().getEmail(original.value(u"_id"_s).toString()));
        const QString text = mail().selectedEmail()->textData.toString();
        mail_commands::startForward(mail());
        QTRY_VERIFY(form());
        QCOMPARE(fieldText(u"composeSubject"_s), u"fw: "_s + original.value(u"subject"_s).toString());
        QVERIFY2(body().plainText().startsWith(text), qPrintable(body().plainText().left(80) + u" | "_s + text.left(80)));

        type(u"composeTo"_s, u"friend@example.com"_s);
        clickItem(shown(u"composeSend"_s));
        QTRY_COMPARE(notice(), notice_texts::emailSent);
        const QJsonObject sent = sentBody(requestsTo(u"/email/send"_s).first());
        QCOMPARE(sent.value(u"subject"_s).toString(), u"fw: "_s + original.value(u"subject"_s).toString());
        QVERIFY(sent.value(u"message"_s).toString().startsWith(text));
        QVERIFY(!mail().isForwardingEmail());
    }

    // A message that came only as HTML is forwarded with the text its details show, not empty.
    void forwardingAnHtmlOnlyMessage()
    {
        QVERIFY(startWithSampleMailbox());
        const QJsonObject original = DevServer::emails(u"INBOX"_s).first().toObject();
        QCoro::waitFor(mail().getEmail(original.value(u"_id"_s).toString()));
        auto htmlOnly = std::make_shared<Email>(*mail().selectedEmail());
        htmlOnly->textData = MailBody();
        htmlOnly->textHtml = MailBody(u"<html><head><style>p{}</style></head><body><p>Gr&#252;&#xdf;e &amp; co</p>"
                                      u"<p>second <b>line</b></p></body></html>"_s);
        mail().updateSelectedEmail(htmlOnly);
        mail_commands::startForward(mail());
        QTRY_VERIFY(form());
        QVERIFY2(body().plainText().startsWith(u"Grüße & co\n\nsecond line"_s), qPrintable(body().plainText()));
    }

    // Closing: what was written is saved as a draft, the moment the form closes; an untouched
    // form saves nothing and leaves the files for the next one.
    void closingSavesADraft()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        type(u"composeCc"_s, u"x"_s);
        QTest::keyClick(m_shell->window(), Qt::Key_Backspace);
        body().insertPlainTextAtStart(u"  Unfinished  "_s);
        QTest::keyClick(m_shell->window(), Qt::Key_Escape);
        QTRY_VERIFY(!mail().isComposeSelected());
        QTRY_COMPARE(requestsTo(u"/email/draft/create"_s).size(), 1);
        const QJsonObject draft = sentBody(requestsTo(u"/email/draft/create"_s).first());
        QCOMPARE(draft.value(u"cc"_s).toString(), QString());
        QCOMPARE(draft.value(u"message"_s).toString(), u"Unfinished"_s);
        QTRY_COMPARE(body().plainText(), u"\n"_s);

        openForm();
        mail().setIsComposeSelected(false);
        QTRY_VERIFY(!form());
        QCOMPARE(requestsTo(u"/email/draft/create"_s).size(), 1);
    }

    // "Quick Reply" in the details pane: the shared body and the files, to the sender, with
    // "Re: " added even to a subject that has one. A refusal keeps both; a success clears them.
    void quickReplyFromTheDetails()
    {
        QVERIFY(startWithSampleMailbox());
        const QJsonObject original = [] {
            for (const QJsonValue &message : DevServer::emails(u"INBOX"_s)) {
                if (message.toObject().value(u"subject"_s).toString().startsWith(u"Re: "))
                    return message.toObject();
            }
            return QJsonObject();
        }();
        QVERIFY(!original.isEmpty());
        const QString id = original.value(u"_id"_s).toString();
        QCoro::waitFor(mail().getEmail(id));
        QTemporaryDir folder;
        const QString path = folder.filePath(u"photo.png"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\x89PNG not really");
        }
        QVERIFY(mail().uploadFiles({PickedFile::fromPath(path)}).done);
        QTRY_VERIFY(shown(u"quickReplyButton"_s));
        QTRY_VERIFY(shown(u"composeAttachments"_s));
        body().insertPlainTextAtStart(u"Quick answer"_s);

        DevServer::configure({{u"failStatus"_s, 500}});
        clickItem(shown(u"quickReplyButton"_s));
        QTRY_COMPARE(notice(), notice_texts::sendingFailed);
        QCOMPARE(body().plainText(), u"Quick answer\n"_s);
        QCOMPARE(mail().uploadedFileCount(), 1);

        DevServer::configure({{u"failStatus"_s, QJsonValue()}});
        NoticeQueue::instance().clear();
        QTRY_VERIFY(shown(u"quickReplyButton"_s)->isEnabled());
        clickItem(shown(u"quickReplyButton"_s));
        QTRY_COMPARE(notice(), notice_texts::emailReplied);
        const QList<QJsonObject> replies = requestsTo(u"/email/"_s + id + u"/reply"_s);
        QCOMPARE(replies.size(), 2);
        const QJsonObject reply = sentBody(replies.last());
        QCOMPARE(reply.value(u"to"_s).toString(), original.value(u"received_from"_s).toString());
        QCOMPARE(reply.value(u"subject"_s).toString(), u"Re: "_s + original.value(u"subject"_s).toString());
        QCOMPARE(reply.value(u"message"_s).toString(), u"Quick answer\n"_s);
        QCOMPARE(reply.value(u"attachments"_s).toArray().first().toObject().value(u"name"_s).toString(), u"photo.png"_s);
        QCOMPARE(body().plainText(), u"\n"_s);
        QCOMPARE(mail().uploadedFileCount(), 0);
    }

    // A quick reply with neither text nor files is refused with a notice and nothing is posted;
    // a file alone makes a reply.
    void emptyQuickReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QString() << false << notice_texts::replyIsEmpty;
        QTest::newRow("blanks and line breaks") << u"  \n\t\n "_s << false << notice_texts::replyIsEmpty;
        QTest::newRow("a file alone") << QString() << true << notice_texts::emailReplied;
    }

    void emptyQuickReply()
    {
        QFETCH(QString, text);
        QFETCH(bool, withFile);
        QFETCH(QString, expected);
        QVERIFY(startWithSampleMailbox());
        const QString id = DevServer::emails(u"INBOX"_s).first().toObject().value(u"_id"_s).toString();
        QCoro::waitFor(mail().getEmail(id));
        QTemporaryDir folder;
        if (withFile) {
            const QString path = folder.filePath(u"photo.png"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\x89PNG not really");
            file.close();
            QVERIFY(mail().uploadFiles({PickedFile::fromPath(path)}).done);
        }
        if (!text.isEmpty())
            body().insertPlainTextAtStart(text);
        QTRY_VERIFY(shown(u"quickReplyButton"_s));
        const qsizetype before = DevServer::requests().size();

        clickItem(shown(u"quickReplyButton"_s));
        QTRY_COMPARE(notice(), expected);
        QCOMPARE(requestsTo(u"/email/"_s + id + u"/reply"_s, before).size(), withFile ? 1 : 0);
        if (!withFile) {
            // Refused at the press: no reply is under way.
            QVERIFY(shown(u"quickReplyButton"_s)->isEnabled());
        }
    }

    // Send checks the files again as they stand: grown past the limit (to 2 GB, which is not
    // read to find out), grown past it together, or gone. Each is refused with the notice of
    // that limit, as when a file is added; nothing is posted and the form keeps its fields, body
    // and files. Put right, the same form sends.
    void filesAreCheckedAgainAtSend_data()
    {
        QTest::addColumn<QList<qint64>>("sizesAtSend"); // -1: removed
        QTest::addColumn<QString>("expected");
        QTest::newRow("one grown to 2 GB") << QList<qint64>{10, 2'000'000'000} << notice_texts::filesTooLarge;
        QTest::newRow("grown past the limit together")
            << QList<qint64>{12'000'000, 9'000'000} << notice_texts::totalSizeExceeded;
        QTest::newRow("one gone") << QList<qint64>{-1, 10} << notice_texts::fileNotAttachable;
    }

    void filesAreCheckedAgainAtSend()
    {
        QFETCH(QList<qint64>, sizesAtSend);
        QFETCH(QString, expected);
        QVERIFY(startWithSampleMailbox());
        openForm();
        QTemporaryDir folder;
        QList<PickedFile> files;
        const auto resizeTo = [](const QString &path, qint64 size) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.resize(size);
        };
        for (qsizetype i = 0; i < sizesAtSend.size(); ++i) {
            const QString path = folder.filePath(u"file%1.bin"_s.arg(i));
            QVERIFY(resizeTo(path, 10));
            files.append(PickedFile::fromPath(path));
        }
        QVERIFY(mail().uploadFiles(files).done);
        type(u"composeTo"_s, u"friend@example.com"_s);
        body().insertPlainTextAtStart(u"Keep me"_s);
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (sizesAtSend.at(i) < 0)
                QVERIFY(QFile::remove(files.at(i).path()));
            else
                QVERIFY(resizeTo(files.at(i).path(), sizesAtSend.at(i))); // sparse: no disk spent
        }
        const qsizetype before = DevServer::requests().size();

        clickItem(shown(u"composeSend"_s));
        QTRY_COMPARE(notice(), expected);
        QVERIFY(!form()->findChild<ComposeState *>()->isSending());
        QCOMPARE(requestsTo(u"/email/send"_s, before).size(), 0);
        QVERIFY(mail().isComposeSelected());
        QCOMPARE(fieldText(u"composeTo"_s), u"friend@example.com"_s);
        QCOMPARE(body().plainText(), u"Keep me\n"_s);
        QCOMPARE(mail().uploadedFiles(), files);

        for (const PickedFile &file : std::as_const(files))
            QVERIFY(resizeTo(file.path(), 10));
        NoticeQueue::instance().clear();
        clickItem(shown(u"composeSend"_s));
        QTRY_COMPARE(notice(), notice_texts::emailSent);
        QCOMPARE(requestsTo(u"/email/send"_s, before).size(), 1);
    }

    // Opening another message while writing: the draft takes the body before the new message
    // clears it; the new message then starts with an empty body.
    void openingAMessageWhileWritingKeepsTheDraft()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        type(u"composeTo"_s, u"friend@example.com"_s);
        body().insertPlainTextAtStart(u"Half a thought"_s);

        MailboxState list(mail(), m_shell->world().router());
        list.onEmailPreviewClick(DevServer::emails(u"INBOX"_s).first().toObject().value(u"_id"_s).toString());
        QTRY_COMPARE(requestsTo(u"/email/draft/create"_s).size(), 1);
        const QJsonObject draft = sentBody(requestsTo(u"/email/draft/create"_s).first());
        QCOMPARE(draft.value(u"to"_s).toString(), u"friend@example.com"_s);
        QCOMPARE(draft.value(u"message"_s).toString(), u"Half a thought"_s);
        QCOMPARE(body().plainText(), u"\n"_s);
    }

    // The sender menu lists the linked accounts in order; an index it never offered is ignored.
    void senderMenu()
    {
        m_shell = std::make_unique<ShellWorld>(signedInToken({u"a@x.org"_s, u"b@y.org"_s}));
        QVERIFY(m_shell->startServices());
        ComposeState compose;
        const QString before = compose.senderAddress();
        const QVariantList choices = compose.senderChoices();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.constFirst().toMap().value(u"address"_s).toString(), u"a@x.org"_s);
        QCOMPARE(choices.constLast().toMap().value(u"address"_s).toString(), u"b@y.org"_s);

        compose.handleSelectEmail(2);
        compose.handleSelectEmail(-1);
        QCOMPARE(compose.senderAddress(), before);

        const QVariantMap other = choices.constLast().toMap();
        compose.handleSelectEmail(other.value(u"index"_s).toInt());
        QTRY_COMPARE(compose.senderAddress(), other.value(u"address"_s).toString());
    }

    // Through the menu itself, twice (there and back): a choice closes the menu and shows the
    // chosen sender, and the To field where the menu was then takes the click and the typing
    // without switching the sender again.
    void choosingASenderInTheMenu()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        QObject *menu = form()->findChild<QObject *>(u"senderMenu"_s);
        QVERIFY(menu);
        QQuickItem *to = findItem(shown(u"composeTo"_s), u"inputField"_s);
        // The entries shown: every linked account but the sender.
        const auto entries = [menu] {
            QList<QQuickItem *> shownEntries;
            for (int i = 0; i < menu->property("count").toInt(); ++i) {
                QQuickItem *entry = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
                if (entry && entry->isVisible())
                    shownEntries.append(entry);
            }
            return shownEntries;
        };
        QString typed;
        for (int round = 0; round < 2; ++round) {
            clickItem(shown(u"composeFrom"_s));
            QTRY_VERIFY(menu->property("opened").toBool());
            QCOMPARE(entries().size(), 1);
            QQuickItem *entry = entries().constFirst();
            const QString chosen = entry->property("text").toString();
            QVERIFY(chosen != shown(u"composeSender"_s)->property("text").toString());

            clickItem(entry);
            QTRY_VERIFY(!menu->property("visible").toBool());
            QTRY_COMPARE(shown(u"composeSender"_s)->property("text").toString(), chosen);

            clickItem(to);
            QTRY_VERIFY(to->hasActiveFocus());
            QTest::keyClick(m_shell->window(), char('a' + round));
            typed += QChar(u'a' + round);
            QCOMPARE(fieldText(u"composeTo"_s), typed);
            QVERIFY(!menu->property("visible").toBool());
            QCOMPARE(shown(u"composeSender"_s)->property("text").toString(), chosen);
        }
    }

    // Tab walks the form in reading order with the body straight after Subject, so that typing
    // after Tab goes into the text and never works a style; Shift+Tab walks it all back, the
    // style strip included, which only Shift+Tab from the body enters.
    void tabOrder()
    {
        QVERIFY(startWithSampleMailbox());
        openForm();
        QTemporaryDir folder;
        const QString path = folder.filePath(u"notes.txt"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("attached bytes");
        }
        QVERIFY(mail().uploadFiles({PickedFile::fromPath(path)}).done);
        QTRY_VERIFY(findItem(form(), u"composeAttachmentCard"_s));

        QQuickWindow *window = m_shell->window();
        const auto focusedName = [this, window]() -> QString {
            static const QStringList stops = {
                u"composeFrom"_s, u"composeTo"_s, u"composeCc"_s, u"composeBcc"_s, u"composeSubject"_s,
                u"editorArea"_s, u"composeAttachmentCard"_s, u"attachFilesButton"_s, u"composeSend"_s,
                u"boldButton"_s, u"italicButton"_s, u"underlineButton"_s, u"backgroundColorButton"_s,
                u"clearFormattingButton"_s};
            for (QQuickItem *item = window->activeFocusItem(); item && item != form(); item = item->parentItem()) {
                if (stops.contains(item->objectName()))
                    return item->objectName();
            }
            return window->activeFocusItem() ? u"elsewhere: "_s + window->activeFocusItem()->objectName() : u"none"_s;
        };
        const QStringList forward = {u"composeFrom"_s, u"composeTo"_s, u"composeCc"_s, u"composeBcc"_s,
                                     u"composeSubject"_s, u"editorArea"_s, u"composeAttachmentCard"_s,
                                     u"attachFilesButton"_s, u"composeSend"_s};
        findItem(form(), u"composeFrom"_s)->property("button").value<QQuickItem *>()->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(focusedName(), forward.first());
        for (qsizetype i = 1; i < forward.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QCOMPARE(focusedName(), forward.at(i));
        }
        const QStringList backward = {u"attachFilesButton"_s, u"composeAttachmentCard"_s, u"editorArea"_s,
                                      u"clearFormattingButton"_s, u"backgroundColorButton"_s, u"underlineButton"_s,
                                      u"italicButton"_s, u"boldButton"_s, u"composeSubject"_s, u"composeBcc"_s,
                                      u"composeCc"_s, u"composeTo"_s, u"composeFrom"_s};
        for (const QString &expected : backward) {
            QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedName(), expected);
        }

        // From Subject, Tab and typing (a space among it, which would press a focused button).
        type(u"composeSubject"_s, u"Plans"_s);
        QTest::keyClick(window, Qt::Key_Tab);
        for (const char key : {'a', ' ', 'b'})
            QTest::keyClick(window, key);
        QCOMPARE(body().plainText(), u"a b\n"_s);
        QCOMPARE(fieldText(u"composeSubject"_s), u"Plans"_s);
        QVERIFY(!findItem(form(), u"boldButton"_s)->property("active").toBool());
        // The draft the closing form saves takes no file from a folder about to go.
        mail().clearUploadedFiles();
    }

    // On a phone the form is a sheet; "Cancel" closes the sheet and nothing else.
    void cancelClosesTheSheet()
    {
        QVERIFY(startWithSampleMailbox(QSize(800, 900)));
        const QString route = m_shell->world().router().currentRoute();
        QQuickItem *page = m_shell->currentPage();
        QTRY_VERIFY(pieceShown(page, u"composeButton"_s));
        clickItem(findItem(page, u"composeButton"_s)->property("item").value<QQuickItem *>());
        QObject *sheet = page->findChild<QObject *>(u"composeSheet"_s);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(shown(u"composeCancel"_s));
        QVERIFY(shown(u"composeSendIcon"_s));
        clickItem(shown(u"composeCancel"_s));
        QTRY_VERIFY(!form());
        QCOMPARE(m_shell->world().router().currentRoute(), route);
    }
};

int runComposeTests(int argc, char **argv)
{
    return runTests<TestCompose>(argc, argv);
}

#include "TestCompose.moc"
