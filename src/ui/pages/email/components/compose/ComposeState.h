#pragma once

#include "platform/files/PickedFile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class EmailService;
class TextEditorController;
class UserService;

// The compose form: a new message, a forward or a reply, chosen by the mail service's flags as
// the form opens. It keeps what the user typed (`formData`), checks the addresses when Send is
// pressed, sends, and when the form goes away saves what was written as a draft.
//
// Nothing written is lost: a send or reply that fails (refused by the server, a file that can
// no longer be read) keeps the form, the body and the files, and only a success clears them.
// Send is ignored while one is under way. A reply goes to the message selected when the form
// opened, whatever is selected later. The form closes (its draft taken) the moment the compose
// flag goes off, before a newly opened message clears the shared body.
class ComposeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum class Mode { NewMessage, Forward, Reply };
    Q_ENUM(Mode)

private:
    Q_PROPERTY(Mode mode READ mode CONSTANT)
    // The fields' first texts.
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
    ComposeState(EmailService &emails, UserService &users, TextEditorController &editor, QObject *parent = nullptr);
    ~ComposeState() override;

    // One well-formed address, as the HTML standard's "valid e-mail address" has it.
    static bool isValidAddress(const QString &text);
    struct Errors
    {
        QString to;
        QString bcc;

        bool isEmpty() const { return to.isEmpty() && bcc.isEmpty(); }
        friend bool operator==(const Errors &, const Errors &) = default;
    };
    // The checks of Send: To holds one address, or is empty with something typed in Bcc; Bcc
    // holds addresses separated by commas (an empty last piece, as a typed comma leaves, is
    // ignored).
    static Errors validate(const QString &toText, const QVariantMap &formData, const QString &bccText);
    // A Bcc text ending in a space becomes the trimmed text and a comma.
    static std::optional<QString> spaceToComma(const QString &text);
    // Whether a draft of the request is worth saving: To, if typed, is one address, and some
    // field was typed into or the body is not blank.
    static bool isDraftWorthSaving(const QVariantMap &request);

    // Sends a message (a reply when `replyId` is given) built from the request and the files;
    // whether the server took it. The files are checked again first, as when they were added:
    // one that has grown past the limits, is gone or can no longer be read sends nothing. The
    // notices tell the user either way.
    static QCoro::Task<bool> deliver(EmailService &emails, QVariantMap request, QList<PickedFile> files,
                                     std::optional<QString> replyId);
    // After a message went out: the compose form closes, the body and the files go.
    static void clearAfterSending(EmailService &emails, TextEditorController &editor);

    Mode mode() const { return m_mode; }
    const QString &initialTo() const { return m_initialTo; }
    const QString &initialSubject() const { return m_initialSubject; }
    const QString &initialCc() const { return m_initialCc; }
    const QString &initialBcc() const { return m_initialBcc; }
    QString senderAddress() const;
    QVariantList senderChoices() const;
    const QString &toError() const { return m_errors.to; }
    const QString &bccError() const { return m_errors.bcc; }
    bool isSending() const { return m_sending; }
    const QVariantMap &formData() const { return m_formData; }

    Q_INVOKABLE void handleInputChange(const QString &key, const QString &value);
    // The Bcc field after a change: its text, with the space-to-comma rule applied.
    Q_INVOKABLE QString bccAfterEdit(const QString &text) const;
    Q_INVOKABLE void handleSelectEmail(int index);
    // Send (a reply in reply mode), after checking the fields as they show.
    Q_INVOKABLE void send(const QString &toText, const QString &bccText);
    // The form goes away: a draft of a new message or forward that was not sent, then the
    // forward and reply flags off. Runs once; the compose flag going off runs it too.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void senderChanged();
    void errorsChanged();
    void sendingChanged();

private:
    QVariantMap requestMap(bool trimMessage) const;
    QCoro::Task<> sendMessage();
    static QCoro::Task<> createDraft(QPointer<EmailService> emails, QPointer<TextEditorController> editor, QVariantMap request);
    void setErrors(const Errors &errors);
    void setSending(bool sending);

    EmailService &m_emails;
    UserService &m_users;
    TextEditorController &m_editor;
    Mode m_mode = Mode::NewMessage;
    QString m_initialTo;
    QString m_initialSubject;
    QString m_initialCc;
    QString m_initialBcc;
    // The message a reply answers, as it was when the form opened.
    QString m_replyId;
    QVariantMap m_formData;
    QStringList m_senderEmails;
    Errors m_errors;
    bool m_sending = false;
    bool m_isEmailSent = false;
    bool m_closed = false;
};
