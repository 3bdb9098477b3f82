#pragma once

#include "domain/email/MailAction.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/files/PickedFile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class Email;
class EmailService;
class QTemporaryDir;

// One message being written, for one open form (the compose form in the wide pane or the
// narrow sheet, or the quick reply under an open message): its mode, the message it answers,
// the draft it resumes, the sender, the typed fields and the files to attach. The body is the
// program's one shared document, which the draft reads as it sends or saves.
//
// The draft, not its view, is the form's state: a view that goes away (the window crossing the
// narrow width swaps the pane for the sheet) takes nothing with it, and the next view shows the
// same draft. Only an explicit close ends it (see EmailService::setIsComposeSelected).
//
// It checks its addresses, builds its request, and sends or saves itself; each gives its
// outcome back. Nothing written is lost: a send that fails (refused by the server, a file that
// can no longer be read) keeps the fields, the body and the files; only a success clears them.
class Draft : public QObject
{
    Q_OBJECT

public:
    enum class Mode { NewMessage, Forward, Reply };
    Q_ENUM(Mode)

private:
    Q_PROPERTY(Mode mode READ mode CONSTANT)
    Q_PROPERTY(QString answeredId READ answeredId CONSTANT)
    Q_PROPERTY(QString resumedId READ resumedId CONSTANT)
    Q_PROPERTY(QString sender READ sender NOTIFY senderChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY sendingChanged)
    Q_PROPERTY(bool loadingFiles READ isLoadingFiles NOTIFY loadingFilesChanged)

public:
    // `answered`: the message a reply answers or a forward passes on, as it is now. A forward
    // puts the forwarded text in front of the body.
    Draft(EmailService &emails, TextEditorController *body, Mode mode, const std::shared_ptr<Email> &answered,
          QObject *parent = nullptr);
    // Resumes a saved draft: its fields and body; its files arrive through `loadFiles`.
    static std::unique_ptr<Draft> resume(EmailService &emails, TextEditorController *body, const Email &saved);
    ~Draft() override;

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
    static Errors validate(const QString &toText, const QVariantMap &fields, const QString &bccText);
    // Whether a draft of the request is worth saving: To, if typed, is one address, and some
    // field was typed into or the body is not blank.
    static bool isWorthSaving(const QVariantMap &request);

    Mode mode() const { return m_mode; }
    QString answeredId() const { return m_answeredId; }
    const QString &resumedId() const { return m_resumedId; }
    const QString &sender() const { return m_sender; }
    bool isSending() const { return m_sending; }
    bool isSent() const { return m_sent; }
    bool isLoadingFiles() const { return m_loadingFiles; }
    // The typed fields ("to", "cc", "bcc", "subject"); a key is absent until first written.
    const QVariantMap &fields() const { return m_fields; }
    Q_INVOKABLE QString field(const QString &key) const { return m_fields.value(key).toString(); }
    void setField(const QString &key, const QString &value);
    void setSender(const QString &address);
    // Makes this a reply to `answered`: its sender as To, "Re: " and its subject.
    void answer(const Email &answered);
    // The body as plain text ("\n" for an empty one).
    QString body() const;

    // The files to attach: admitted all or none, by the rules of EmailService::uploadFiles.
    const QList<PickedFile> &files() const { return m_files; }
    ActionOutcome addFiles(const QList<PickedFile> &files);
    // The files about to be sent, checked again as they stand now.
    static ActionOutcome checkFiles(const QList<PickedFile> &files);
    void removeFile(const PickedFile &file);
    void clearFiles();
    // A resumed draft's files, downloaded through the attachment endpoints into a folder of
    // its own that goes with the draft. A file that cannot be had is left out with a notice.
    QCoro::Task<> loadFiles(std::shared_ptr<Email> saved);

    // The request as the server takes it: the fields, the body (trimmed for a draft), the
    // provider and the sender.
    QVariantMap request(bool forDraft) const;
    // Sends after `validate` passed: a reply to the answered message, else a new message;
    // whether the server took it (the notices say so). Sent, the body and the files go and the
    // draft it resumed is deleted. Ignored while a send is under way.
    QCoro::Task<bool> send();
    // Saves what was written as a draft when it is worth saving and was not sent; whether one
    // was saved. Saved, the draft it resumed is deleted, and the body goes unless a newer form
    // wrote another meanwhile. The request is taken at once: the draft may go as this waits.
    // While a send is under way nothing is saved now: the send saves the draft if it is
    // refused, and a sent message needs none.
    QCoro::Task<bool> save();

Q_SIGNALS:
    void senderChanged();
    void sendingChanged();
    void filesChanged();
    void loadingFilesChanged();

private:
    void setSending(bool sending);
    static QCoro::Task<bool> saveRequest(QPointer<EmailService> emails, QPointer<TextEditorController> body,
                                         QVariantMap request, QList<PickedFile> files, QString resumedId,
                                         std::shared_ptr<QTemporaryDir> fileFolder);

    EmailService &m_emails;
    QPointer<TextEditorController> m_body;
    Mode m_mode = Mode::NewMessage;
    QString m_answeredId;
    QString m_resumedId;
    QString m_sender;
    QVariantMap m_fields;
    QList<PickedFile> m_files;
    // Where a resumed draft's files were downloaded; shared with a save still reading them.
    std::shared_ptr<QTemporaryDir> m_fileFolder;
    bool m_sending = false;
    // Set by a save asked for while a send was under way; shared with that send, which
    // outlives the draft when its form closes.
    std::shared_ptr<bool> m_closedWhileSending = std::make_shared<bool>(false);
    bool m_sent = false;
    bool m_loadingFiles = false;
};
