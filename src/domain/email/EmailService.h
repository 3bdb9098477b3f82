#pragma once

#include "domain/api/ApiResponse.h"
#include "domain/email/Draft.h"
#include "domain/email/EmailFetcher.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/MailAction.h"
#include "domain/email/MailSearch.h"
#include "domain/email/MailtoLink.h"
#include "domain/email/constants/AttachmentLimits.h"
#include "domain/email/constants/SelectedEmailMenu.h"
#include "domain/email/dtos/AttachmentResponse.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/files/PickedFile.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiService;
class Clock;
class HiveService;
class SearchIndex;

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
    // The compose form's message (the wide pane and the narrow sheet show the same one), null
    // while no compose form is open.
    Q_PROPERTY(Draft *draft READ draft NOTIFY draftChanged)
    // Messages an import has brought in since the last load or import began.
    Q_PROPERTY(int importedCount READ importedCount NOTIFY importedCountChanged)
    // Why the last search text cannot be read (see SearchQuery), empty when it can.
    Q_PROPERTY(QString searchError READ searchError NOTIFY searchErrorChanged)
    // Messages waiting to be put into the word index: until then a search answers from what is
    // indexed (and from every subject, preview and sender).
    Q_PROPERTY(int indexingCount READ indexingCount NOTIFY indexingCountChanged)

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
    bool isComposeSelected() const { return bool(m_draft); }
    Draft *draft() const { return m_draft.get(); }
    // The quick reply's message under the open message, and the form whose files the file
    // operations below act on: the compose form's while one is open, else the quick reply's.
    Draft &quickReplyDraft();
    Draft &openForm();
    bool isForwardingEmail() const { return m_isForwardingEmail; }
    bool isReplyingEmail() const { return m_isReplyingEmail; }
    SelectedEmailMenu selectedEmailMenu() const { return m_selectedEmailMenu; }
    int selectedEmailMenuIndex() const { return int(m_selectedEmailMenu); }
    const QList<PickedFile> &uploadedFiles() const;
    int uploadedFileCount() const { return int(uploadedFiles().size()); }
    ApiService &apiService() const { return *m_apiService; }
    int importedCount() const { return m_importedCount; }
    const QString &searchError() const { return m_searchError; }
    int indexingCount() const;
    // The word index beside the box, once the stored mail was loaded (null before).
    SearchIndex *searchIndex() const { return m_index.get(); }

    // Setters: plain assignments of the observable (no `update`). A load or an import beginning
    // (loading turning true) starts the import count again.
    Q_INVOKABLE void setIsLoading(bool loading);
    // The compose form: on, a draft opens in the mode the forward and reply flags give; off, the
    // open one closes, saving what was written of a new message or forward as a draft, and
    // both flags go off.
    Q_INVOKABLE void setIsComposeSelected(bool selected);
    // A saved draft opens in the compose form, to be finished (see Draft::resume); sent or
    // saved again, the saved one is deleted.
    void resumeDraft(std::shared_ptr<Email> saved);
    // The session ended: open forms go without a word to the server, which would no longer
    // take them, and the files with them.
    void discardDrafts();
    // The shared body document every form reads (given where the program is put together).
    void setBodyDocument(TextEditorController *body) { m_body = body; }
    void setIsReplyingEmail(bool replying);
    void setIsForwardingEmail(bool forwarding);
    // The folder shown; the list's rows follow.
    void setSelectedEmailMenu(SelectedEmailMenu menu);
    // Writes to a "mailto:" link (the desktop's mail handler): the compose form opens anew with
    // the link's fields, a form already open closing first as on any closing (its draft saved).
    // Outside a session (the login screen has no form) the link waits, the latest one only,
    // and opens once one begins.
    // Whether the form opened now (false: it waits for the sign-in).
    bool composeFromLink(const MailtoLink &link);
    // Whether a session is open, the user's mail shown (given where the program is put
    // together: at start and at each sign-in and end).
    void setSessionOpen(bool open);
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
    // The stored messages whose words match the query's words (see MailSearch.h), in store
    // order; every message for the empty query. The matching runs on worker threads: the event
    // loop goes on meanwhile.
    QCoro::Task<QList<std::shared_ptr<Email>>> searchEmails(QString query);
    // Searches and lists the result (the search box's handler): the words as searchEmails, the
    // other conditions (folder, flags, dates) applied by the list. The latest search wins: when a
    // newer one was started meanwhile, this one's result is dropped and it gives false. A text
    // that cannot be read sets searchError and leaves the list as it is.
    QCoro::Task<bool> search(QString query);
    // An imported message, already stored: listed and counted; the import goes on loading.
    // An import brings its messages in a burst, so they are listed in batches: the first one at
    // the next turn of the event loop, those after it together at most every kImportBatchMs
    // (listImports). An action on a message still waiting is done on it once listed.
    QCoro::Task<> saveEmail(std::shared_ptr<Email> email);
    // An imported message as the channel delivers it: stored, then listed as saveEmail does. One
    // the store does not keep (a full disk, a store that cannot be written) is still listed for
    // this run, and counted for endImport.
    QCoro::Task<> importEmail(std::shared_ptr<Email> email);
    // The import has ended (finished or failed): lists what waits for its batch and, when the
    // store did not keep every message, says how many it kept and why not the others.
    void endImport();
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
    // Takes an action back ("Undo"): the message gets exactly the tags it had before, in the list
    // and in the store, and the server is asked for what its calls can put back (see
    // serverStepsToRestore). A message no longer listed (deleted meanwhile) is left alone; a
    // refusal by the server puts back the tags the message had before this, as for any action.
    QCoro::Task<ActionOutcome> restoreTags(QString id, QStringList tags);
    // Whether the server took the message; the notice tells the user either way. A reply
    // without the answered message's id is refused before anything is sent.
    QCoro::Task<bool> sendEmail(SendEmailDto email);
    QCoro::Task<bool> replyEmail(SendEmailDto email, QString id);
    QCoro::Task<ApiResponse> draftEmail(DraftEmailDto email);
    // Deletes a message replaced by another (a draft once finished or saved again): from the
    // list, the store and the server, without a notice or an "Undo"; whether the server took it.
    QCoro::Task<bool> discardEmail(QString id);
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
    void draftChanged();
    void importedCountChanged();
    void searchErrorChanged();
    void indexingCountChanged();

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
    // `refusal` is the failed call, which words the notice.
    QCoro::Task<ActionOutcome> putTagsBack(Before before, ApiResponse refusal);
    // After the server refused a deletion: the message is stored and listed again.
    QCoro::Task<ActionOutcome> putDeletedBack(Before before, ApiResponse refusal);
    void setSelectedEmail(std::shared_ptr<Email> email);
    void openDraft(std::unique_ptr<Draft> draft);
    void openLink(const MailtoLink &link, bool clearBody);
    // Closes the open form, saving its draft; quietly when another form opens at once.
    void closeDraft(bool announce);
    void filesChanged();
    // The store's record of the message when it holds one, else the message itself.
    QCoro::Task<std::shared_ptr<Email>> storedInstance(std::shared_ptr<Email> email);
    // Queues an imported message for its batch (saveEmail).
    void queueImport(std::shared_ptr<Email> listed);
    // The one way an action is refused: the error notice, and the outcome saying so.
    static ActionOutcome refuse(const QString &message);
    // A search's matching, on a worker thread; nothing when a newer search superseded it.
    // Searches of a generation (see SearchIndex::match) compete: the latest wins.
    QFuture<std::optional<std::vector<SearchCorpus::Slot>>> match(const SearchCorpus::Snapshot &corpus,
                                                                  const QString &query, quint64 generation = 0) const;
    // The same, the newest mail_search::kFirstPage matches first (see mail_search::newest).
    QFuture<std::optional<mail_search::FirstPage>> matchNewest(const SearchCorpus::Snapshot &corpus,
                                                               const QString &query, quint64 generation) const;
    // Opens the word index beside the box and gives it the stored messages it lacks.
    QCoro::Task<> openSearchIndex(QList<std::shared_ptr<Email>> stored);
    // A message stored or stored again: into the word index. `previous`, the record it replaces.
    void indexEmail(const Email &email, const Email *previous);
    void watchIndexing();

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
    // The compose form's message; the quick reply's.
    std::unique_ptr<Draft> m_draft;
    std::unique_ptr<Draft> m_quickReply;
    bool m_sessionOpen = false;
    std::optional<MailtoLink> m_waitingLink;
    QPointer<TextEditorController> m_body;
    bool m_isForwardingEmail = false;
    bool m_isReplyingEmail = false;
    SelectedEmailMenu m_selectedEmailMenu = SelectedEmailMenu::inbox;
    int m_importedCount = 0;
    // Of the messages counted in m_importedCount, those the store did not keep, and why the first
    // of them was not kept.
    int m_importUnsaved = 0;
    QString m_importUnsavedWhy;
    // Imported messages waiting for their batch, and the turn that lists them.
    QList<std::shared_ptr<Email>> m_imports;
    QTimer m_importTurn;
    QElapsedTimer m_sinceImportsListed;
    quint64 m_searchGeneration = 0;
    QString m_searchError;
    const Clock &m_clock;
    std::shared_ptr<SearchIndex> m_index; // shared with the searches under way
    QTimer m_indexingWatch;
    int m_shownIndexingCount = 0;
    std::function<void(const QString &)> m_beforeMatch;
};
