#pragma once

#include "domain/email/Draft.h"
#include "domain/email/MailAction.h"
#include "ui/pages/email/components/email_details/EmailBodyBlocks.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class Email;
class EmailService;
class Router;
class UrlLauncher;

// What the details of the selected message show and the actions they offer: sender, subject,
// the body as rich text with its links, the link to the message it answers, "Reply",
// "Forward" and the entries of "Move to". It follows the mail service's selection and keeps no
// copy of the message beyond the text it shows; actions go through the service.
class EmailDetailsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY emailChanged)
    Q_PROPERTY(QString emailId READ emailId NOTIFY emailChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY emailChanged)
    Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY emailChanged)
    // The subject, cut after kShownSubjectLength characters: a subject of a megabyte would take
    // the pane (and the time to lay it out) from the body.
    Q_PROPERTY(QString subject READ subject NOTIFY emailChanged)
    // The recipients as the message names them ("To", "Cc"), empty when it names none.
    Q_PROPERTY(QString recipients READ recipients NOTIFY emailChanged)
    Q_PROPERTY(QString copyRecipients READ copyRecipients NOTIFY emailChanged)
    // The whole local date and time it was received: "Wed, Mar 4, 1998, 01:46 AM"; a date that
    // cannot be read is shown as it came.
    Q_PROPERTY(QString dateText READ dateText NOTIFY emailChanged)
    // The body in blocks, with its links.
    Q_PROPERTY(EmailBodyBlocks *body READ body CONSTANT)
    // "This email is a reply to "<subject>"" when the message holds the message it answers.
    Q_PROPERTY(QString replyLinkText READ replyLinkText NOTIFY emailChanged)
    Q_PROPERTY(bool hasAttachments READ hasAttachments NOTIFY emailChanged)
    // A quick reply is on its way.
    Q_PROPERTY(bool quickReplying READ isQuickReplying NOTIFY quickReplyingChanged)
    // The window width, for the reply link's choice between the page and the pane.
    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY screenWidthChanged)

public:
    static constexpr qsizetype kShownSubjectLength = 1000;

    explicit EmailDetailsState(QObject *parent = nullptr);
    EmailDetailsState(EmailService &emails, Router &router, UrlLauncher &launcher, QObject *parent = nullptr);

    bool hasEmail() const;
    QString emailId() const;
    QString senderName() const;
    QString senderAddress() const;
    QString subject() const;
    QString recipients() const;
    QString copyRecipients() const;
    QString dateText() const;
    EmailBodyBlocks *body() { return &m_body; }
    QString replyLinkText() const;
    bool hasAttachments() const;
    double screenWidth() const { return m_screenWidth; }
    void setScreenWidth(double width);

    // The entries of "Move to" for the selected message, as the menu opens: { label, glyph,
    // action (a MailAction) }, each folder the message is not in, in the order Inbox, Trash,
    // Archive.
    Q_INVOKABLE QVariantList moveTargets() const;
    static QList<MailAction> moveActions(const QStringList &tags);
    // Moves the message the menu was opened for; when done, the notice offers "Undo".
    Q_INVOKABLE void moveTo(const QString &id, int action);

    // "Reply" and "Forward": the compose form opens in that mode in place of the pane.
    Q_INVOKABLE void reply();
    Q_INVOKABLE void forward();

    // A click on a link of the body: http and https addresses open in the browser.
    Q_INVOKABLE void openLink(const QString &link);
    // A click on the reply link: the message it answers is selected as it is nested in this
    // one; a narrow window shows it on its own page.
    Q_INVOKABLE void openReply();
    // The page of one message ("/emails/<id>") opens it.
    Q_INVOKABLE void fetch(const QString &id);
    // "Compose with AI".
    Q_INVOKABLE void composeWithAi();
    // "Quick Reply": the shared body and the files to attach, as a reply to the sender of the
    // selected message. Only a reply the server took clears them; a press while one is on its
    // way is ignored, and a reply with neither text nor files is refused with a notice.
    Q_INVOKABLE void quickReply();
    bool isQuickReplying() const { return m_quickReplying; }

Q_SIGNALS:
    void emailChanged();
    void screenWidthChanged();
    void quickReplyingChanged();

private:
    void follow();
    QCoro::Task<> sendQuickReply(QPointer<Draft> draft);
    void setQuickReplying(bool replying);
    const Email &email() const;

    EmailService &m_emails;
    QPointer<Router> m_router;
    UrlLauncher &m_launcher;
    // The message whose body is in m_body.
    std::shared_ptr<Email> m_shown;
    EmailBodyBlocks m_body;
    double m_screenWidth = 0;
    bool m_quickReplying = false;
};
