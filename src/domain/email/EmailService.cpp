#include "domain/email/EmailService.h"

#include "domain/api/ApiService.h"
#include "domain/api/EmailEndpoint.h"
#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/system/HiveService.h"
#include "platform/async/Detached.h"
#include "platform/boxstore/BoxError.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/window/WindowManager.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

EmailService::EmailService(std::unique_ptr<ApiService> apiService, HiveService &hive, const Clock &clock)
    : m_apiService(std::move(apiService))
    , m_hive(hive)
    , m_emails(clock)
    , m_selectedEmail(std::make_shared<Email>(Email::empty()))
{
}

EmailService::~EmailService() = default;

void EmailService::onInit()
{
    startDetached(loadEmails(), QStringLiteral("loading the stored mail"));
}

void EmailService::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    if (loading && m_importedCount != 0) {
        m_importedCount = 0;
        Q_EMIT importedCountChanged();
    }
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void EmailService::setIsComposeSelected(bool selected)
{
    if (m_isComposeSelected == selected)
        return;
    m_isComposeSelected = selected;
    Q_EMIT isComposeSelectedChanged();
}

void EmailService::setIsReplyingEmail(bool replying)
{
    if (m_isReplyingEmail == replying)
        return;
    m_isReplyingEmail = replying;
    Q_EMIT isReplyingEmailChanged();
}

void EmailService::setIsForwardingEmail(bool forwarding)
{
    if (m_isForwardingEmail == forwarding)
        return;
    m_isForwardingEmail = forwarding;
    Q_EMIT isForwardingEmailChanged();
}

void EmailService::setSelectedEmailMenu(SelectedEmailMenu menu)
{
    if (m_selectedEmailMenu == menu)
        return;
    m_selectedEmailMenu = menu;
    m_emails.setFolder(menu);
    Q_EMIT selectedEmailMenuChanged();
}

void EmailService::setSelectedEmail(std::shared_ptr<Email> email)
{
    m_selectedEmail = email ? std::move(email) : std::make_shared<Email>(Email::empty());
    Q_EMIT selectedEmailChanged();
}

void EmailService::updateSelectedEmail(std::shared_ptr<Email> email)
{
    setSelectedEmail(std::move(email));
    Q_EMIT update();
}

QCoro::Task<> EmailService::loadEmails()
{
    // The store opens on a worker thread; the service may be gone when it is done.
    const QPointer<EmailService> self(this);
    setIsLoading(true);
    const bool opening = !m_hive.isOpen();
    if (opening && !m_isOpeningStore) {
        m_isOpeningStore = true;
        Q_EMIT isOpeningStoreChanged();
    }
    const auto opened = qScopeGuard([self, opening] {
        if (self && opening && self->m_isOpeningStore) {
            self->m_isOpeningStore = false;
            Q_EMIT self->isOpeningStoreChanged();
        }
    });
    auto loaded = std::make_shared<QPromise<void>>();
    loaded->start();
    m_mailboxLoad = loaded->future();
    const auto listed = qScopeGuard([loaded] { loaded->finish(); });
    QList<std::shared_ptr<Email>> stored;
    try {
        stored = co_await m_hive.loadEmails();
    } catch (...) {
        // A store that cannot be opened leaves an empty mailbox, not one stuck loading.
        if (self)
            self->setIsLoading(false);
        throw;
    }
    if (!self)
        co_return;
    if (stored.isEmpty()) {
        setIsLoading(false);
        co_return;
    }
    // A large mailbox is taken in a slice at a time, so that the window stays responsive.
    QFuture<void> filled = m_emails.replaceInSlices(std::move(stored));
    co_await filled;
    if (!self)
        co_return;
    setIsLoading(false);
    Q_EMIT update();
}

QCoro::Task<> EmailService::getEmail(QString id)
{
    std::shared_ptr<Email> email = co_await m_hive.getEmail(id);
    if (!email)
        email = co_await getEmailFromApi(id);
    if (!email) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::emailNotFound);
        co_return;
    }
    setSelectedEmail(email);

    if (email->tags.contains(EmailTags::unread)) {
        QJsonObject body;
        body.insert(QLatin1String("tag"), QString(EmailTags::unread));
        const ApiResponse response = co_await m_apiService->put(EmailEndpoint::removeEmailTag(email->id).path, body);
        if (!response.data)
            co_return;
        const QJsonValue tagsValue = response.data->body.toObject().value(QLatin1String("tags"));
        if (!tagsValue.isArray())
            throw FormatError(QStringLiteral("The reply to marking a message read has no list of tags"));
        QStringList tags;
        for (const QJsonValue &tag : tagsValue.toArray())
            tags.append(tag.isString() ? tag.toString() : tag.toVariant().toString());
        co_await m_hive.updateEmailTag(id, tags);
        const std::shared_ptr<Email> listed = m_emails.find(id);
        if (listed)
            listed->tags = tags;
        // Also when it is not listed: a load being taken in may list it.
        m_emails.refresh(id);
        if (!listed)
            co_return;
    }
    Q_EMIT update();
}

QCoro::Task<std::shared_ptr<Email>> EmailService::listedEmail(QString id)
{
    const QPointer<EmailService> self(this);
    std::shared_ptr<Email> listed = m_emails.find(id);
    while (!listed && !m_mailboxLoad.isFinished()) {
        QFuture<void> load = m_mailboxLoad;
        co_await load;
        if (!self)
            co_return std::shared_ptr<Email>();
        listed = m_emails.find(id);
    }
    co_return listed;
}

QCoro::Task<std::shared_ptr<Email>> EmailService::getEmailFromApi(QString id)
{
    const ApiResponse response = co_await m_apiService->get(EmailEndpoint::getEmail(id).path);
    if (response.error) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
        co_return std::shared_ptr<Email>();
    }
    // An unreadable reply is a failed fetch like any other: the store then keeps the message that
    // answers this one with no reply, instead of losing it to the error.
    try {
        if (!response.data->body.isObject())
            throw FormatError(QStringLiteral("The server's message is not a JSON object"));
        co_return std::make_shared<Email>(Email::fromJson(response.data->body.toObject()));
    } catch (const FormatError &error) {
        qCWarning(logApi).noquote() << "message" << id << "from the server is unreadable:" << error.message();
    }
    OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
    co_return std::shared_ptr<Email>();
}

QFuture<std::vector<SearchCorpus::Slot>> EmailService::match(const SearchCorpus::Snapshot &corpus,
                                                             const QString &query) const
{
    // The snapshot's text is immutable (the corpus copies a chunk before changing one that a
    // search holds), so the worker reads it without a lock.
    return QtConcurrent::run([corpus, query, hook = m_beforeMatch] {
        if (hook)
            hook(query);
        return SearchCorpus::search(corpus, query);
    });
}

QCoro::Task<QList<std::shared_ptr<Email>>> EmailService::searchEmails(QString query)
{
    // The mailbox holds every stored message; a load that replaces it meanwhile makes the
    // result stale, and the search runs again on the new one.
    const QPointer<EmailService> self(this);
    for (;;) {
        const EmailListModel::SearchSnapshot snapshot = m_emails.searchSnapshot();
        QFuture<std::vector<SearchCorpus::Slot>> matching = match(snapshot.corpus, query);
        const std::vector<SearchCorpus::Slot> found = co_await matching;
        if (!self) // the program ended meanwhile
            co_return {};
        if (m_emails.searchSnapshot().epoch == snapshot.epoch)
            co_return m_emails.recordsOf(snapshot, found);
    }
}

QCoro::Task<bool> EmailService::search(QString query)
{
    const quint64 generation = ++m_searchGeneration;
    const QPointer<EmailService> self(this);
    for (;;) {
        const EmailListModel::SearchSnapshot snapshot = m_emails.searchSnapshot();
        QFuture<std::vector<SearchCorpus::Slot>> matching = match(snapshot.corpus, query);
        const std::vector<SearchCorpus::Slot> found = co_await matching;
        if (!self || generation != m_searchGeneration)
            co_return false;
        if (m_emails.applySearch(snapshot, found))
            co_return true;
    }
}

QCoro::Task<std::shared_ptr<Email>> EmailService::storedInstance(std::shared_ptr<Email> email)
{
    // The store keeps the first record of an id; listing that same instance keeps one record per
    // message, so a tag change made through the store shows in the list.
    std::shared_ptr<Email> stored = co_await m_hive.getEmail(email->id);
    co_return stored ? stored : email;
}

QCoro::Task<> EmailService::saveEmail(std::shared_ptr<Email> email)
{
    std::shared_ptr<Email> listed = co_await storedInstance(std::move(email));
    m_emails.upsert(std::move(listed));
    // The import goes on until the channel says it has finished (or failed): its waiting view
    // stays, counting the messages, instead of closing at the first one.
    ++m_importedCount;
    Q_EMIT importedCountChanged();
    Q_EMIT update();
    co_return;
}

QCoro::Task<> EmailService::saveIncomingEmail(std::shared_ptr<Email> email)
{
    // Announced only once the store has it: a message announced and then lost to a refused or
    // failed write would be one the user was told about and can never find. One the store cannot
    // take (a full disk; the store has said so) is still listed for this run.
    bool stored = true;
    try {
        co_await m_hive.saveEmail(email);
    } catch (const BoxError &error) {
        stored = false;
        qCWarning(logStore).noquote() << "a new message is listed but not stored:" << error.message();
    }
    std::shared_ptr<Email> listed = email;
    if (stored)
        listed = co_await storedInstance(std::move(email));
    if (stored && isAnnounced(*listed))
        startDetached(showEmailNotifications(listed), QStringLiteral("showing a new-mail notification"));
    m_emails.upsert(std::move(listed));
    setIsLoading(false);
    Q_EMIT update();
}

bool EmailService::isAnnounced(const Email &email)
{
    // A message to oneself is both in the inbox and sent: the user wrote it.
    const QStringList &tags = email.tags;
    return tags.contains(EmailTags::inbox) && !tags.contains(EmailTags::sent) && !tags.contains(EmailTags::draft)
        && !tags.contains(EmailTags::spam);
}

QString EmailService::notificationTitle(const Email &email)
{
    return u"Ostrel - " + email.receivedFrom;
}

QString EmailService::notificationBody(const Email &email)
{
    return QString(10, u' ') + email.emailPreview + u'\n' + QString(8, u' ');
}

QCoro::Task<> EmailService::showEmailNotifications(std::shared_ptr<Email> email)
{
    auto *notifier = ServiceRegistry::instance().tryFind<DesktopNotifier>();
    if (!notifier) {
        qCInfo(logUi) << "no desktop notifier: new mail is not announced";
        co_return;
    }
    DesktopNotification notification;
    notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    notification.title = notificationTitle(*email);
    notification.body = notificationBody(*email);
    notification.silent = false;
    notification.onClick = [this, id = email->id] {
        setIsComposeSelected(false);
        startDetached(getEmail(id), QStringLiteral("opening a message from its notification"));
        if (auto *windowManager = ServiceRegistry::instance().tryFind<WindowManager>()) {
            auto bringToFront = [](WindowManager *manager) -> QCoro::Task<> {
                co_await manager->show();
                co_await manager->focus();
            };
            startDetached(bringToFront(windowManager), QStringLiteral("showing the window for a notification"));
        }
    };
    co_await notifier->show(std::move(notification));
}

ActionOutcome EmailService::refuse(const QString &message)
{
    OstrelSnackbar::showErrorSnackbar(message);
    return ActionOutcome::refused(message);
}

QCoro::Task<ActionOutcome> EmailService::perform(MailAction action, QString id)
{
    switch (action) {
    case MailAction::Pin:
        return pinEmail(std::move(id));
    case MailAction::Unpin:
        return unpinEmail(std::move(id));
    case MailAction::Archive:
        return archiveEmail(std::move(id));
    case MailAction::Trash:
        return trashEmail(std::move(id));
    case MailAction::MoveToInbox:
        return moveToInbox(std::move(id));
    case MailAction::Delete:
        return deleteEmail(std::move(id));
    }
    Q_UNREACHABLE();
}

QCoro::Task<EmailService::Before> EmailService::remember(QString id, std::shared_ptr<Email> listed)
{
    Before before;
    before.id = std::move(id);
    before.listed = std::move(listed);
    before.listedTags = before.listed ? before.listed->tags : QStringList();
    before.mailbox = m_emails.epoch();
    before.stored = co_await m_hive.getEmail(before.id);
    if (before.stored)
        before.storedTags = before.stored->tags;
    co_return before;
}

QCoro::Task<ActionOutcome> EmailService::putTagsBack(Before before)
{
    // Only what this action left is put back: a message changed again or listed anew meanwhile
    // (a later action, a load) keeps its newer state.
    const bool listedAsLeft = m_emails.epoch() == before.mailbox && m_emails.find(before.id) == before.listed
        && before.listed->tags == before.changedTags;
    const std::shared_ptr<Email> stored = co_await m_hive.getEmail(before.id);
    // The store's record is often the listed one itself; its tags, not the listing, tell whether
    // it is still as this action left it: a sign-out while the server answered empties the list
    // but must not leave the refused change stored.
    const bool storedAsLeft = before.stored && stored == before.stored
        && (stored != before.listed || stored->tags == before.changedTags);
    if (storedAsLeft) {
        before.stored->tags = before.storedTags;
        co_await m_hive.restoreEmail(before.stored);
    }
    if (listedAsLeft && m_emails.find(before.id) == before.listed) {
        before.listed->tags = before.listedTags;
        m_emails.refresh(before.id);
    }
    Q_EMIT update();
    co_return refuse(notice_texts::somethingWentWrong);
}

QCoro::Task<ActionOutcome> EmailService::putDeletedBack(Before before)
{
    const std::shared_ptr<Email> stored = co_await m_hive.getEmail(before.id);
    if (before.stored && !stored)
        co_await m_hive.restoreEmail(before.stored);
    // The store's record is the one to list again, as for any stored message.
    const std::shared_ptr<Email> listed = before.stored ? before.stored : before.listed;
    if (listed && m_emails.epoch() == before.mailbox && !m_emails.find(before.id))
        m_emails.upsert(listed);
    Q_EMIT update();
    co_return refuse(notice_texts::somethingWentWrong);
}

QCoro::Task<ActionOutcome> EmailService::pinEmail(QString id)
{
    const std::shared_ptr<Email> email = co_await listedEmail(id);
    if (!email)
        co_return ActionOutcome::refused({});
    if (email->tags.contains(EmailTags::pinned))
        co_return refuse(notice_texts::alreadyPinned);
    Before before = co_await remember(id, email);
    co_await m_hive.pinEmail(id);
    before.changedTags = email->tags;
    m_emails.refresh(id);
    const ApiResponse response = co_await m_apiService->put(EmailEndpoint::pinEmail(id).path);
    if (!response.ok())
        co_return co_await putTagsBack(std::move(before));
    Q_EMIT update();
    co_return ActionOutcome::ok();
}

QCoro::Task<ActionOutcome> EmailService::unpinEmail(QString id)
{
    const std::shared_ptr<Email> email = co_await listedEmail(id);
    if (!email)
        co_return ActionOutcome::refused({});
    if (!email->tags.contains(EmailTags::pinned))
        co_return refuse(notice_texts::notPinned);
    Before before = co_await remember(id, email);
    // The store repeats this on its instance, which is normally this same record: a shared record
    // loses up to two "PINNED" words.
    email->tags.removeOne(EmailTags::pinned);
    co_await m_hive.unpinEmail(id);
    before.changedTags = email->tags;
    m_emails.refresh(id);
    const ApiResponse response = co_await m_apiService->put(EmailEndpoint::unpinEmail(id).path);
    if (!response.ok())
        co_return co_await putTagsBack(std::move(before));
    Q_EMIT update();
    co_return ActionOutcome::ok();
}

QCoro::Task<ActionOutcome> EmailService::moveEmail(QString id, Move move)
{
    const std::shared_ptr<Email> email = co_await listedEmail(id);
    if (!email)
        co_return ActionOutcome::refused({});
    const QString tag = move == Move::Archive ? QString(EmailTags::archived)
        : move == Move::Trash                 ? QString(EmailTags::trash)
                                              : QString(EmailTags::inbox);
    if (email->tags.contains(tag)) {
        if (move == Move::Archive)
            co_return refuse(notice_texts::alreadyArchived);
        if (move == Move::Trash)
            co_return refuse(notice_texts::alreadyInTrash);
        co_return ActionOutcome::refused({}); // already in the inbox: quietly nothing
    }
    Before before = co_await remember(id, email);
    email->tags = QStringList{tag};
    before.changedTags = email->tags;
    m_emails.refresh(id);
    QString path;
    switch (move) {
    case Move::Archive:
        co_await m_hive.archiveEmail(id);
        path = EmailEndpoint::archiveEmail(id).path;
        break;
    case Move::Trash:
        co_await m_hive.trashEmail(id);
        path = EmailEndpoint::trashEmail(id).path;
        break;
    case Move::Inbox:
        co_await m_hive.moveToInbox(id);
        path = EmailEndpoint::moveToInbox(id).path;
        break;
    }
    const ApiResponse response = co_await m_apiService->put(std::move(path));
    // Refused, the message is back where it was, so the open message stays open.
    if (!response.ok())
        co_return co_await putTagsBack(std::move(before));
    setSelectedEmail(nullptr);
    Q_EMIT update();
    co_return ActionOutcome::ok();
}

QCoro::Task<ActionOutcome> EmailService::archiveEmail(QString id)
{
    return moveEmail(std::move(id), Move::Archive);
}

QCoro::Task<ActionOutcome> EmailService::trashEmail(QString id)
{
    return moveEmail(std::move(id), Move::Trash);
}

QCoro::Task<ActionOutcome> EmailService::moveToInbox(QString id)
{
    return moveEmail(std::move(id), Move::Inbox);
}

QCoro::Task<ActionOutcome> EmailService::deleteEmail(QString id)
{
    Before before = co_await remember(id, co_await listedEmail(id));
    m_emails.remove(id);
    co_await m_hive.deleteEmail(id);
    const ApiResponse response = co_await m_apiService->deleteResource(EmailEndpoint::deleteEmail(id).path);
    if (!response.ok())
        co_return co_await putDeletedBack(std::move(before));
    setSelectedEmail(nullptr);
    Q_EMIT update();
    OstrelSnackbar::showSuccessSnackbar(notice_texts::emailDeleted);
    co_return ActionOutcome::ok();
}

QCoro::Task<bool> EmailService::sendEmail(SendEmailDto email)
{
    const ApiResponse response = co_await m_apiService->post(EmailEndpoint::sendEmail().path, email.toJsonText());
    if (!response.ok()) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
        co_return false;
    }
    OstrelSnackbar::showSuccessSnackbar(notice_texts::emailSent);
    co_return true;
}

QCoro::Task<bool> EmailService::replyEmail(SendEmailDto email, QString id)
{
    // Without the answered message's id the address would name no message.
    if (id.isEmpty()) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
        co_return false;
    }
    const ApiResponse response = co_await m_apiService->post(EmailEndpoint::replyEmail(id).path, email.toJsonText());
    if (!response.ok()) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
        co_return false;
    }
    OstrelSnackbar::showSuccessSnackbar(notice_texts::emailReplied);
    co_return true;
}

QCoro::Task<ApiResponse> EmailService::draftEmail(DraftEmailDto email)
{
    co_return co_await m_apiService->post(EmailEndpoint::draftEmail().path, email.toJsonText());
}

namespace {

// A file offered for attaching as its metadata tells it; the file is not opened.
struct FileFacts
{
    enum Kind { Regular, Folder, Other } kind;
    qint64 size;
};

FileFacts inspect(const QString &path)
{
    const QFileInfo info(path); // follows links to what they point at
    if (info.isDir())
        return {FileFacts::Folder, 0};
    // isFile() holds for regular files only: a pipe, socket or device is none, and opening a
    // pipe would wait for a writer.
    if (!info.isFile() || !info.isReadable())
        return {FileFacts::Other, 0};
    return {FileFacts::Regular, info.size()};
}

// The notice of the first rule for a single file that this one breaks, if any.
std::optional<QString> brokenRule(const FileFacts &facts)
{
    if (facts.kind == FileFacts::Folder)
        return notice_texts::foldersNotAttached;
    if (facts.kind == FileFacts::Other)
        return notice_texts::fileNotAttachable;
    if (facts.size > EmailService::kMaxBytes)
        return notice_texts::filesTooLarge;
    return std::nullopt;
}

} // namespace

ActionOutcome EmailService::uploadFiles(const QList<PickedFile> &files)
{
    QSet<QString> listedPaths;
    for (const PickedFile &admitted : std::as_const(m_uploadedFiles))
        listedPaths.insert(admitted.path());
    for (const PickedFile &file : files) {
        if (listedPaths.contains(file.path()))
            return refuse(notice_texts::imageAlreadyUploaded);
        listedPaths.insert(file.path());
    }

    QList<PickedFile> added;
    qint64 total = 0;
    for (const PickedFile &file : files) {
        const FileFacts facts = inspect(file.path());
        if (const std::optional<QString> broken = brokenRule(facts))
            return refuse(*broken);
        added.append(PickedFile(file.path(), file.name(), file.mimeType(), facts.size));
        total += facts.size;
    }

    if (m_uploadedFiles.size() + files.size() > kMaxFiles)
        return refuse(notice_texts::tooManyFiles);

    // The listed files as they stand now: one that grew since counts at its new size, one that
    // is gone counts nothing (its card shows that it is missing).
    for (const PickedFile &admitted : std::as_const(m_uploadedFiles))
        total += inspect(admitted.path()).size;
    if (total > kMaxBytes)
        return refuse(notice_texts::totalSizeExceeded);

    if (added.isEmpty())
        return ActionOutcome::ok();
    m_uploadedFiles.append(added);
    Q_EMIT uploadedFilesChanged();
    Q_EMIT update();
    return ActionOutcome::ok();
}

ActionOutcome EmailService::checkFilesToSend(const QList<PickedFile> &files)
{
    qint64 total = 0;
    for (const PickedFile &file : files) {
        const FileFacts facts = inspect(file.path());
        if (const std::optional<QString> broken = brokenRule(facts))
            return refuse(*broken);
        total += facts.size;
    }
    if (total > kMaxBytes)
        return refuse(notice_texts::totalSizeExceeded);
    return ActionOutcome::ok();
}

void EmailService::removeFile(const PickedFile &file)
{
    m_uploadedFiles.removeIf([&file](const PickedFile &listed) { return listed.name() == file.name(); });
    Q_EMIT uploadedFilesChanged();
    Q_EMIT update();
}

void EmailService::clearUploadedFiles()
{
    m_uploadedFiles.clear();
    Q_EMIT uploadedFilesChanged();
}

QCoro::Task<AttachmentResponse> EmailService::downloadAttachment(QString emailId, QString attachmentId)
{
    const ApiResponse response =
        co_await m_apiService->get(EmailEndpoint::downloadAttachment(emailId, attachmentId).path);
    if (!response.data)
        throw Error(response.error.value_or(QStringLiteral("The download failed")));
    if (!response.data->body.isObject())
        throw FormatError(QStringLiteral("The attachment download is not a JSON object"));
    co_return AttachmentResponse::fromJson(response.data->body.toObject());
}

QCoro::Task<QList<AttachmentResponse>> EmailService::downloadAttachments(QString emailId)
{
    const ApiResponse response = co_await m_apiService->get(EmailEndpoint::downloadAttachments(emailId).path);
    if (!response.data)
        throw Error(response.error.value_or(QStringLiteral("The download failed")));
    if (!response.data->body.isArray())
        throw FormatError(QStringLiteral("The attachments download is not a JSON array"));
    co_return AttachmentResponse::listFromJson(response.data->body.toArray());
}
