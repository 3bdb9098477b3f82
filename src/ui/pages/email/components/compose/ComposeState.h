#pragma once

#include "domain/email/Draft.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class EmailService;
class UserService;

// The compose form's view of the open draft (EmailService::draft): the fields' texts as the
// draft holds them, the sender menu, the checks shown under the fields, Send and close. It keeps
// nothing of its own beyond the messages under the fields: the draft holds the message, so a
// form that goes away and comes back (the window crossing the narrow width swaps the pane for
// the sheet) shows the same mode, fields, body and files, and nothing is saved or sent by the
// view going. Closing is always explicit (Escape, Cancel, the sheet dismissed, another message
// opened), through the mail service's compose flag.
class ComposeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using Mode = Draft::Mode;

private:
    // A reply: To is the answered sender's, fixed.
    Q_PROPERTY(bool isReply READ isReply CONSTANT)
    // The fields' texts as the form opens.
    Q_PROPERTY(QString initialTo READ initialTo CONSTANT)
    Q_PROPERTY(QString initialCc READ initialCc CONSTANT)
    Q_PROPERTY(QString initialBcc READ initialBcc CONSTANT)
    Q_PROPERTY(QString initialSubject READ initialSubject CONSTANT)
    Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY senderChanged)
    // The sender menu: { address, index } for each linked account, the one in use among them
    // (the menu hides it). A fixed list, so that a choice never rebuilds the menu under the
    // entry being chosen.
    Q_PROPERTY(QVariantList senderChoices READ senderChoices CONSTANT)
    // The messages under the fields after Send, empty when the field is fine.
    Q_PROPERTY(QString toError READ toError NOTIFY errorsChanged)
    Q_PROPERTY(QString bccError READ bccError NOTIFY errorsChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY sendingChanged)

public:
    explicit ComposeState(QObject *parent = nullptr);
    ComposeState(EmailService &emails, UserService &users, QObject *parent = nullptr);

    // A Bcc text ending in a space becomes the trimmed text and a comma.
    static std::optional<QString> spaceToComma(const QString &text);

    Mode mode() const;
    bool isReply() const { return mode() == Mode::Reply; }
    QString initialTo() const { return field(u"to"); }
    QString initialCc() const { return field(u"cc"); }
    QString initialBcc() const { return field(u"bcc"); }
    QString initialSubject() const { return field(u"subject"); }
    QString senderAddress() const;
    QVariantList senderChoices() const;
    const QString &toError() const { return m_errors.to; }
    const QString &bccError() const { return m_errors.bcc; }
    bool isSending() const;
    // The draft this form shows; null once it was closed.
    Draft *draft() const { return m_draft; }

    Q_INVOKABLE void handleInputChange(const QString &key, const QString &value);
    // The Bcc field after a change: its text, with the space-to-comma rule applied.
    Q_INVOKABLE QString bccAfterEdit(const QString &text) const;
    Q_INVOKABLE void handleSelectEmail(int index);
    // Send (a reply in reply mode), after checking the fields as they show. Sent, the form
    // closes; refused, it stays as it was.
    Q_INVOKABLE void send(const QString &toText, const QString &bccText);
    // Escape, Cancel: the form closes, its draft saved (see EmailService::setIsComposeSelected).
    Q_INVOKABLE void close();

Q_SIGNALS:
    void senderChanged();
    void errorsChanged();
    void sendingChanged();

private:
    QString field(QStringView key) const;
    QCoro::Task<> sendDraft(QPointer<Draft> draft);
    void setErrors(const Draft::Errors &errors);

    EmailService &m_emails;
    UserService &m_users;
    QPointer<Draft> m_draft;
    QStringList m_senderEmails;
    Draft::Errors m_errors;
};
