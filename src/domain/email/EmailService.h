#pragma once

#include "domain/api/ApiResponse.h"
#include "domain/email/EmailFetcher.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/MailAction.h"
#include "domain/email/constants/AttachmentLimits.h"
#include "domain/email/constants/SelectedEmailMenu.h"
#include "domain/email/dtos/AttachmentResponse.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "platform/files/PickedFile.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class ApiService;
class Clock;
class HiveService;

// The front of the mail core (see MailCore.md beside this file): the messages in memory, the
// opening of a message, search, the messages the realtime channel delivers, and every action on
// mail. It holds no list or storage logic of its own: the mailbox and its rows are the list model
// (`emails`), the records live in the store (HiveService), the searchable text in the model's
// corpus. Actions report to the user through notices and give their outcome back to the caller;
// the NOTIFY signals redraw what read a field, `update` redraws everything built on the service.
class EmailService : public QObject, public EmailFetcher
{
    Q_OBJECT
    Q_PROPERTY(EmailListModel *emails READ emailModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The local store is still being read at start (on a worker thread): the mailbox is not known yet.
    Q_PROPERTY(bool isOpeningStore READ isOpeningStore NOTIFY isOpeningStoreChanged)
    Q_PROPERTY(QString selectedEmailId READ selectedEmailId NOTIFY selectedEmailChanged)
    Q_PROPERTY(bool isComposeSelected READ isComposeSelected NOTIFY isComposeSelectedChanged)
    Q_PROPERTY(bool isForwardingEmail READ isForwardingEmail NOTIFY isForwardingEmailChanged)
    Q_PROPERTY(bool isReplyingEmail READ isReplyingEmail NOTIFY isReplyingEmailChanged)
    Q_PROPERTY(int selectedEmailMenu READ selectedEmailMenuIndex NOTIFY selectedEmailMenuChanged)
    Q_PROPERTY(int uploadedFileCount READ uploadedFileCount NOTIFY uploadedFilesChanged)
    // Messages an import has brought in since the last load or import began.
    Q_PROPERTY(int importedCount READ importedCount NOTIFY importedCountChanged)

public:
    // How long imported messages wait to be listed together (see saveEmail): a few batches a
    // second, each one insert of rows and one redraw, instead of one for every message.
    static constexpr int kImportBatchMs = 100;

    // The files to attach (see AttachmentLimits.h).
    static constexpr qint64 kMaxBytes = attachment_limits::maxBytes;
    static constexpr int kMaxFiles = attachment_limits::maxFiles;

    EmailService(std::unique_ptr<ApiService> apiService, HiveService &hive, const Clock &clock);
    ~EmailService() override;

    void onInit();

    // State
    EmailListModel *emailModel() { return &m_emails; }
    // The listed messages, in mailbox order.
    QList<std::shared_ptr<Email>> emails() const { return m_emails.emails(); }
    bool isLoading() const { return m_isLoading; }
    bool isOpeningStore() const { return m_isOpeningStore; }
    const std::shared_ptr<Email> &selectedEmail() const { return m_selectedEmail; }
    QString selectedEmailId() const { return m_selectedEmail->id; }
    bool isComposeSelected() const { return m_isComposeSelected; }
    bool isForwardingEmail() const { return m_isForwardingEmail; }
    bool isReplyingEmail() const { return m_isReplyingEmail; }
    SelectedEmailMenu selectedEmailMenu() const { return m_selectedEmailMenu; }
    int selectedEmailMenuIndex() const { return int(m_selectedEmailMenu); }
    const QList<PickedFile> &uploadedFiles() const { return m_uploadedFiles; }
    int uploadedFileCount() const { return int(m_uploadedFiles.size()); }
    ApiService &apiService() const { return *m_apiService; }
    int importedCount() const { return m_importedCount; }

    // Setters: plain assignments of the observable (no `update`). A load or an import beginning
    // (loading turning true) starts the import count again.
    Q_INVOKABLE void setIsLoading(bool loading);
    Q_INVOKABLE void setIsComposeSelected(bool selected);
    void setIsReplyingEmail(bool replying);
    void setIsForwardingEmail(bool forwarding);
    // The folder shown; the list's rows follow.
    void setSelectedEmailMenu(SelectedEmailMenu menu);
    // Assigns the selection and raises `update`.
    void updateSelectedEmail(std::shared_ptr<Email> email);

    // Loading and reading
    QCoro::Task<> loadEmails();
    QCoro::Task<> getEmail(QString id);
    // The listed record of a message, null when it is not listed. While the stored mail is being
    // taken into the list (at start, after a sign-in), once it is in: a message opened meanwhile
    // (from its notification, or its own page) is found as listed, so that an action on it is
    // done instead of refused.
    QCoro::Task<std::shared_ptr<Email>> listedEmail(QString id);
    QCoro::Task<std::shared_ptr<Email>> getEmailFromApi(QString id) override;
    // The stored messages whose subject, preview or sender address contains the query in any
    // case, in store order; every message for the empty query. The matching runs on a worker
    // thread: the event loop goes on meanwhile.
    QCoro::Task<QList<std::shared_ptr<Email>>> searchEmails(QString query);
    // Searches and lists the result (the search box's handler). The latest search wins: when a
    // newer one was started meanwhile, this one's result is dropped and it gives false.
    QCoro::Task<bool> search(QString query);
    // An imported message, already stored: listed and counted; the import goes on loading.
    // An import brings its messages in a burst, so they are listed in batches: the first one at
    // the next turn of the event loop, those after it together at most every kImportBatchMs
    // (listImports). An action on a message still waiting is done on it once listed.
    QCoro::Task<> saveEmail(std::shared_ptr<Email> email);
    // Lists the imported messages that wait for their batch now.
    void listImports();
    // Empties the mailbox in memory (a logout): also the imported messages not listed yet.
    void emptyMailbox();
    QCoro::Task<> saveIncomingEmail(std::shared_ptr<Email> email);
    QCoro::Task<> showEmailNotifications(std::shared_ptr<Email> email);

    // Actions on one message: done, or refused with the notice the user was shown. Each changes
    // the list and the store first, then asks the server; when the server refuses, the message is
    // put back as it was, in the list and in the store, and the error notice says so.
    QCoro::Task<ActionOutcome> pinEmail(QString id);
    QCoro::Task<ActionOutcome> unpinEmail(QString id);
    QCoro::Task<ActionOutcome> archiveEmail(QString id);
    QCoro::Task<ActionOutcome> trashEmail(QString id);
    QCoro::Task<ActionOutcome> moveToInbox(QString id);
    QCoro::Task<ActionOutcome> deleteEmail(QString id);
    // The action of that kind.
    QCoro::Task<ActionOutcome> perform(MailAction action, QString id);
    // Whether the server took the message; the notice tells the user either way. A reply
    // without the answered message's id is refused before anything is sent.
    QCoro::Task<bool> sendEmail(SendEmailDto email);
    QCoro::Task<bool> replyEmail(SendEmailDto email, QString id);
    QCoro::Task<ApiResponse> draftEmail(DraftEmailDto email);
    // Admits files to the list of files to attach, all of them or none. The checks, in this
    // order, each ending with its error notice: a path already listed; each file in turn, which
    // must be a readable regular file (no folder, pipe or device) of at most 20 MB; at most 4
    // files in all; at most 20 MB in all. Sizes come from the files' metadata: nothing is opened
    // or read, so a pipe or a file of many gigabytes is refused at once. The checks and the
    // append are one step on the event loop, so uploads started back to back are checked one
    // after the other against the list each leaves and cannot pass the limits together.
    ActionOutcome uploadFiles(const QList<PickedFile> &files);
    // The files about to be sent, checked again as they stand now (one may have grown or gone
    // since it was added), with the same rules and notices as uploadFiles but for the count.
    ActionOutcome checkFilesToSend(const QList<PickedFile> &files);
    // Removes every listed file of that name, wherever its folder.
    void removeFile(const PickedFile &file);
    void clearUploadedFiles();
    // Throw Error when the download fails or the reply is not of the expected shape.
    QCoro::Task<AttachmentResponse> downloadAttachment(QString emailId, QString attachmentId);
    QCoro::Task<QList<AttachmentResponse>> downloadAttachments(QString emailId);

    // Whether new mail is worth a desktop notification: only what arrives in the inbox. The
    // channel also brings the user's own sent mail and drafts, and spam, which are no news.
    static bool isAnnounced(const Email &email);
    // The notification's text, as shown by the desktop.
    static QString notificationTitle(const Email &email);
    static QString notificationBody(const Email &email);

Q_SIGNALS:
    void update();
    void isLoadingChanged();
    void isOpeningStoreChanged();
    void selectedEmailChanged();
    void isComposeSelectedChanged();
    void isForwardingEmailChanged();
    void isReplyingEmailChanged();
    void selectedEmailMenuChanged();
    void uploadedFilesChanged();
    void importedCountChanged();

private:
    // A message as it stood before an action changed it: what a refusal by the server puts back.
    struct Before
    {
        QString id;
        std::shared_ptr<Email> listed;
        QStringList listedTags;
        std::shared_ptr<Email> stored; // the store's record, normally the listed one itself
        QStringList storedTags;
        QStringList changedTags; // the listed record's tags once the action changed them
        quint64 mailbox = 0;     // which mailbox the message was listed in (its load)
    };

    enum class Move { Archive, Trash, Inbox };
    QCoro::Task<ActionOutcome> moveEmail(QString id, Move move);
    QCoro::Task<Before> remember(QString id, std::shared_ptr<Email> listed);
    // After the server refused a tag change: the listed and the stored record get their tags
    // back, unless a later change or a new mailbox took their place meanwhile.
    QCoro::Task<ActionOutcome> putTagsBack(Before before);
    // After the server refused a deletion: the message is stored and listed again.
    QCoro::Task<ActionOutcome> putDeletedBack(Before before);
    void setSelectedEmail(std::shared_ptr<Email> email);
    // The store's record of the message when it holds one, else the message itself.
    QCoro::Task<std::shared_ptr<Email>> storedInstance(std::shared_ptr<Email> email);
    // The one way an action is refused: the error notice, and the outcome saying so.
    static ActionOutcome refuse(const QString &message);
    // A search's matching, on a worker thread.
    QFuture<std::vector<SearchCorpus::Slot>> match(const SearchCorpus::Snapshot &corpus, const QString &query) const;

public:
    // Runs on the worker thread before each search's matching (tests slow an older search down).
    void setBeforeMatchForTests(std::function<void(const QString &query)> hook) { m_beforeMatch = std::move(hook); }

private:
    std::unique_ptr<ApiService> m_apiService;
    HiveService &m_hive;
    EmailListModel m_emails;
    bool m_isLoading = false;
    bool m_isOpeningStore = false;
    // Finished unless a load of the stored mail is under way (a default future is finished).
    QFuture<void> m_mailboxLoad;
    std::shared_ptr<Email> m_selectedEmail;
    bool m_isComposeSelected = false;
    bool m_isForwardingEmail = false;
    bool m_isReplyingEmail = false;
    SelectedEmailMenu m_selectedEmailMenu = SelectedEmailMenu::inbox;
    QList<PickedFile> m_uploadedFiles;
    int m_importedCount = 0;
    // Imported messages waiting for their batch, and the turn that lists them.
    QList<std::shared_ptr<Email>> m_imports;
    QTimer m_importTurn;
    QElapsedTimer m_sinceImportsListed;
    quint64 m_searchGeneration = 0;
    std::function<void(const QString &)> m_beforeMatch;
};
