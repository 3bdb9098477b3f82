#include "domain/email/EmailService.h"

#include "domain/api/ApiService.h"
#include "domain/api/CallFailure.h"
#include "domain/api/EmailEndpoint.h"
#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/ShownText.h"
#include "domain/email/MailSearch.h"
#include "domain/email/SearchIndex.h"
#include "domain/email/SearchQuery.h"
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
#include <QCoroTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <utility>

EmailService::EmailService(std::unique_ptr<ApiService> apiService, HiveService &hive, const Clock &clock)
    : m_apiService(std::move(apiService))
    , m_hive(hive)
    , m_emails(clock)
    , m_selectedEmail(std::make_shared<Email>(Email::empty()))
    , m_clock(clock)
{
    m_indexingWatch.setInterval(250);
    connect(&m_indexingWatch, &QTimer::timeout, this, &EmailService::watchIndexing);
    m_importTurn.setSingleShot(true);
    connect(&m_importTurn, &QTimer::timeout, this, &EmailService::listImports);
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
    if (loading) {
        m_importUnsaved = 0;
        m_importUnsavedWhy.clear();
    }
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

bool EmailService::composeFromLink(const MailtoLink &link)
{
    if (!m_sessionOpen) {
        m_waitingLink = link;
        return false;
    }
    openLink(link, bool(m_draft));
    return true;
}

void EmailService::openLink(const MailtoLink &link, bool clearBody)
{
    // An open form closes first (its draft saved, its text taken as it closes): the new one
    // starts from the link alone.
    closeDraft(false);
    if (clearBody && m_body)
        m_body->clear();
    auto draft = std::make_unique<Draft>(*this, m_body, Draft::Mode::NewMessage, nullptr);
    const std::pair<QString, const QString *> fields[] = {
        {QStringLiteral("to"), &link.to}, {QStringLiteral("cc"), &link.cc}, {QStringLiteral("bcc"), &link.bcc},
        {QStringLiteral("subject"), &link.subject}};
    for (const auto &[key, value] : fields) {
        if (!value->isEmpty())
            draft->setField(key, *value);
    }
    if (!link.body.isEmpty() && m_body)
        m_body->insertPlainTextAtStart(link.body);
    openDraft(std::move(draft));
}

void EmailService::setSessionOpen(bool open)
{
    m_sessionOpen = open;
    // The body may still hold text of a form the last session dropped.
    if (open && m_waitingLink)
        openLink(*std::exchange(m_waitingLink, std::nullopt), true);
}

void EmailService::setIsComposeSelected(bool selected)
{
    if (selected == bool(m_draft))
        return;
    if (selected) {
        const Draft::Mode mode = m_isReplyingEmail ? Draft::Mode::Reply
            : m_isForwardingEmail                  ? Draft::Mode::Forward
                                                   : Draft::Mode::NewMessage;
        openDraft(std::make_unique<Draft>(*this, m_body, mode, m_selectedEmail));
        return;
    }
    closeDraft(true);
}

void EmailService::closeDraft(bool announce)
{
    if (!m_draft)
        return;
    // Closed: what was written of a new message or forward is kept as a draft on the server.
    // Its request is taken now, before whatever closed the form (a message opened from the
    // list) clears the shared body.
    std::unique_ptr<Draft> closed = std::move(m_draft);
    startDetached([](QCoro::Task<bool> saving) -> QCoro::Task<> { co_await std::move(saving); }(closed->save()),
                  QStringLiteral("saving a draft"));
    setIsForwardingEmail(false);
    setIsReplyingEmail(false);
    if (!announce)
        return;
    Q_EMIT draftChanged();
    Q_EMIT isComposeSelectedChanged();
    Q_EMIT uploadedFilesChanged();
}

void EmailService::openDraft(std::unique_ptr<Draft> draft)
{
    // Another form taking the place of the open one: the compose flag stays on throughout, so
    // that the sheet showing it stays up (DraftForm shows the new draft).
    closeDraft(false);
    m_draft = std::move(draft);
    connect(m_draft.get(), &Draft::filesChanged, this, &EmailService::filesChanged);
    Q_EMIT draftChanged();
    Q_EMIT isComposeSelectedChanged();
    Q_EMIT uploadedFilesChanged();
}

void EmailService::filesChanged()
{
    Q_EMIT uploadedFilesChanged();
    Q_EMIT update();
}

void EmailService::resumeDraft(std::shared_ptr<Email> saved)
{
    if (!saved || saved->id.isEmpty())
        return;
    if (m_draft && m_draft->resumedId() == saved->id)
        return;
    // The open form's text is taken before the saved one's body fills the document.
    closeDraft(false);
    openDraft(Draft::resume(*this, m_body, *saved));
    startDetached(m_draft->loadFiles(std::move(saved)), QStringLiteral("downloading a draft's files"));
}

void EmailService::discardDrafts()
{
    const bool wasOpen = bool(m_draft);
    m_draft.reset();
    quickReplyDraft().clearFiles();
    setIsForwardingEmail(false);
    setIsReplyingEmail(false);
    if (wasOpen) {
        Q_EMIT draftChanged();
        Q_EMIT isComposeSelectedChanged();
        Q_EMIT uploadedFilesChanged();
    }
}

Draft &EmailService::quickReplyDraft()
{
    if (!m_quickReply) {
        m_quickReply = std::make_unique<Draft>(*this, m_body, Draft::Mode::Reply, nullptr);
        connect(m_quickReply.get(), &Draft::filesChanged, this, [this] {
            if (!m_draft)
                filesChanged();
        });
    }
    return *m_quickReply;
}

Draft &EmailService::openForm()
{
    return m_draft ? *m_draft : quickReplyDraft();
}

const QList<PickedFile> &EmailService::uploadedFiles() const
{
    return const_cast<EmailService *>(this)->openForm().files();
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
        if (!m_index)
            startDetached(openSearchIndex(stored), QStringLiteral("opening the search index"));
        setIsLoading(false);
        co_return;
    }
    if (!m_index)
        startDetached(openSearchIndex(stored), QStringLiteral("opening the search index"));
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
    listImports();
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
    const EmailEndpoint endpoint = EmailEndpoint::getEmail(id);
    const ApiResponse response = co_await m_apiService->get(endpoint.path, endpoint.maxReplyBytes);
    if (response.error) {
        OstrelSnackbar::showErrorSnackbar(failureNotice(response, notice_texts::sendingFailed));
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

int EmailService::indexingCount() const
{
    return m_shownIndexingCount;
}

QCoro::Task<> EmailService::openSearchIndex(QList<std::shared_ptr<Email>> stored)
{
    const QPointer<EmailService> self(this);
    m_index = std::make_shared<SearchIndex>(m_hive.directory() + QStringLiteral("/emails.words"));
    QFuture<std::unordered_set<qint64>> opened = m_index->open();
    const std::unordered_set<qint64> indexed = co_await opened;
    if (!self || !m_index->isOpen())
        co_return;
    // Documents are taken from the records here, a slice at a time between event-loop turns:
    // the records belong to this thread. The bodies are read by the index's worker.
    constexpr qsizetype kSlice = 2000;
    std::vector<SearchIndex::Document> missing;
    for (qsizetype at = 0; at < stored.size(); ++at) {
        const Email &email = *stored.at(at);
        if (!indexed.contains(SearchIndex::keyOf(email)))
            missing.push_back(SearchIndex::documentOf(email));
        if (missing.size() == std::size_t(kSlice) || at + 1 == stored.size()) {
            m_index->add(std::move(missing));
            missing.clear();
            watchIndexing();
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return;
        }
    }
}

void EmailService::indexEmail(const Email &email, const Email *previous)
{
    if (!m_index)
        return;
    std::optional<SearchIndex::Document> before;
    if (previous)
        before = SearchIndex::documentOf(*previous);
    m_index->add(SearchIndex::documentOf(email), std::move(before));
    // While the watch runs, the count shown follows it: told for each message of an import, the
    // line under the search field was laid out anew for every one.
    if (!m_indexingWatch.isActive())
        watchIndexing();
}

void EmailService::watchIndexing()
{
    // The index's worker only counts; the count shown follows it a few times a second.
    const int pending = m_index ? m_index->pendingCount() : 0;
    if (pending != m_shownIndexingCount) {
        m_shownIndexingCount = pending;
        Q_EMIT indexingCountChanged();
    }
    if (pending == 0) {
        m_indexingWatch.stop();
    } else if (!m_indexingWatch.isActive()) {
        m_indexingWatch.start();
    }
}

QFuture<std::optional<std::vector<SearchCorpus::Slot>>> EmailService::match(const SearchCorpus::Snapshot &corpus,
                                                                           const QString &query,
                                                                           quint64 generation) const
{
    // The snapshot's text is immutable (the corpus copies a chunk before changing one that a
    // search holds), so the worker reads it without a lock; the index has locks of its own.
    return QtConcurrent::run([corpus, query, generation, index = m_index, now = m_clock.now(), hook = m_beforeMatch] {
        if (hook)
            hook(query);
        return mail_search::match(corpus, SearchQuery::parse(query, now), index.get(), generation);
    });
}

QFuture<std::optional<mail_search::FirstPage>> EmailService::matchNewest(const SearchCorpus::Snapshot &corpus,
                                                                        const QString &query,
                                                                        quint64 generation) const
{
    return QtConcurrent::run([corpus, query, generation, index = m_index, now = m_clock.now(), hook = m_beforeMatch] {
        if (hook)
            hook(query);
        return mail_search::newest(corpus, SearchQuery::parse(query, now), index.get(), mail_search::kFirstPage, generation);
    });
}

QCoro::Task<QList<std::shared_ptr<Email>>> EmailService::searchEmails(QString query)
{
    // The mailbox holds every stored message; a load that replaces it meanwhile makes the
    // result stale, and the search runs again on the new one.
    const QPointer<EmailService> self(this);
    for (;;) {
        const EmailListModel::SearchSnapshot snapshot = m_emails.searchSnapshot();
        QFuture<std::optional<std::vector<SearchCorpus::Slot>>> matching = match(snapshot.corpus, query);
        const std::optional<std::vector<SearchCorpus::Slot>> found = co_await matching;
        if (!self) // the program ended meanwhile
            co_return {};
        if (found && m_emails.searchSnapshot().epoch == snapshot.epoch)
            co_return m_emails.recordsOf(snapshot, *found);
    }
}

QCoro::Task<bool> EmailService::search(QString query)
{
    const SearchQuery conditions = SearchQuery::parse(query, m_clock.now());
    if (m_searchError != conditions.error) {
        m_searchError = conditions.error;
        Q_EMIT searchErrorChanged();
    }
    // A text that cannot be read supersedes nothing: the last readable one, still being
    // matched, is the list's.
    if (!conditions.isValid())
        co_return false;
    const quint64 generation = ++m_searchGeneration;
    const QPointer<EmailService> self(this);
    for (;;) {
        // The newest matches are listed first, in a fraction of the time all of them take: most
        // words of a long mailbox's first keystrokes match nearly every message.
        const EmailListModel::SearchSnapshot snapshot = m_emails.searchSnapshot();
        QFuture<std::optional<mail_search::FirstPage>> first = matchNewest(snapshot.corpus, query, generation);
        const std::optional<mail_search::FirstPage> page = co_await first;
        if (!self || generation != m_searchGeneration || !page)
            co_return false;
        if (!m_emails.applySearch(snapshot, page->slots, conditions))
            continue;
        if (page->complete)
            co_return true;
        QFuture<std::optional<std::vector<SearchCorpus::Slot>>> matching = match(snapshot.corpus, query, generation);
        const std::optional<std::vector<SearchCorpus::Slot>> found = co_await matching;
        if (!self || generation != m_searchGeneration || !found)
            co_return false;
        if (m_emails.applySearch(snapshot, *found, conditions))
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
    queueImport(co_await storedInstance(std::move(email)));
}

QCoro::Task<> EmailService::importEmail(std::shared_ptr<Email> email)
{
    QString unsaved;
    try {
        co_await m_hive.saveEmail(email);
        if (m_hive.isReadOnly())
            unsaved = m_hive.readOnlyReason();
    } catch (const BoxError &error) {
        // The store said so at the first failed write; the count comes when the import ends.
        unsaved = error.message();
    }
    if (unsaved.isEmpty()) {
        co_await saveEmail(std::move(email));
        co_return;
    }
    if (m_importUnsaved++ == 0)
        m_importUnsavedWhy = unsaved;
    queueImport(std::move(email));
}

void EmailService::endImport()
{
    listImports();
    if (m_importUnsaved == 0)
        return;
    OstrelSnackbar::showErrorSnackbar(
        notice_texts::importPartlySaved(m_importedCount - m_importUnsaved, m_importedCount, m_importUnsavedWhy));
    m_importUnsaved = 0;
    m_importUnsavedWhy.clear();
}

void EmailService::queueImport(std::shared_ptr<Email> listed)
{
    const std::shared_ptr<Email> previous = m_emails.find(listed->id);
    indexEmail(*listed, previous && previous != listed ? previous.get() : nullptr);
    m_imports.append(std::move(listed));
    if (m_importTurn.isActive())
        return;
    const qint64 since = m_sinceImportsListed.isValid() ? m_sinceImportsListed.elapsed() : kImportBatchMs;
    m_importTurn.start(int(std::clamp<qint64>(kImportBatchMs - since, 0, kImportBatchMs)));
}

void EmailService::listImports()
{
    m_importTurn.stop();
    if (m_imports.isEmpty())
        return;
    const QList<std::shared_ptr<Email>> batch = std::exchange(m_imports, {});
    m_sinceImportsListed.start();
    m_emails.upsertMany(batch);
    // The import goes on until the channel says it has finished (or failed): its waiting view
    // stays, counting the messages, instead of closing at the first one.
    m_importedCount += int(batch.size());
    Q_EMIT importedCountChanged();
    Q_EMIT update();
}

void EmailService::emptyMailbox()
{
    m_importTurn.stop();
    m_imports.clear();
    m_emails.replace({});
}

QCoro::Task<> EmailService::saveIncomingEmail(std::shared_ptr<Email> email)
{
    // Announced only once the store has it: a message announced and then lost to a refused or
    // failed write would be one the user was told about and can never find. One the store cannot
    // take (a full disk; the store has said so) is still listed for this run. A store that cannot
    // be written keeps it for this run, as every change, and said so when it opened: it is
    // announced as any other.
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
    const std::shared_ptr<Email> previous = m_emails.find(listed->id);
    indexEmail(*listed, previous && previous != listed ? previous.get() : nullptr);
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
    return u"Ostrel - " + shown_text::withoutDirectionControls(email.receivedFrom);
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
    notification.category = QStringLiteral("email.arrived");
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

QCoro::Task<ActionOutcome> EmailService::restoreTags(QString id, QStringList tags)
{
    const std::shared_ptr<Email> email = co_await listedEmail(id);
    if (!email)
        co_return ActionOutcome::refused({});
    const QList<MailAction> steps = serverStepsToRestore(email->tags, tags);
    Before before = co_await remember(id, email);
    email->tags = tags;
    if (before.stored && before.stored != email)
        before.stored->tags = tags;
    co_await m_hive.restoreEmail(before.stored ? before.stored : email);
    before.changedTags = email->tags;
    m_emails.refresh(id);
    Q_EMIT update();
    for (const MailAction step : steps) {
        QString path;
        switch (step) {
        case MailAction::Pin:
            path = EmailEndpoint::pinEmail(id).path;
            break;
        case MailAction::Unpin:
            path = EmailEndpoint::unpinEmail(id).path;
            break;
        case MailAction::Archive:
            path = EmailEndpoint::archiveEmail(id).path;
            break;
        case MailAction::Trash:
            path = EmailEndpoint::trashEmail(id).path;
            break;
        case MailAction::MoveToInbox:
            path = EmailEndpoint::moveToInbox(id).path;
            break;
        case MailAction::Delete:
            Q_UNREACHABLE();
        }
        const ApiResponse response = co_await m_apiService->put(std::move(path));
        if (!response.ok())
            co_return co_await putTagsBack(std::move(before), response);
    }
    co_return ActionOutcome::ok();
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

QCoro::Task<ActionOutcome> EmailService::putTagsBack(Before before, ApiResponse refusal)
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
    co_return refuse(failureNotice(refusal, notice_texts::somethingWentWrong));
}

QCoro::Task<ActionOutcome> EmailService::putDeletedBack(Before before, ApiResponse refusal)
{
    const std::shared_ptr<Email> stored = co_await m_hive.getEmail(before.id);
    if (before.stored && !stored)
        co_await m_hive.restoreEmail(before.stored);
    // The store's record is the one to list again, as for any stored message.
    const std::shared_ptr<Email> listed = before.stored ? before.stored : before.listed;
    if (listed && m_emails.epoch() == before.mailbox && !m_emails.find(before.id))
        m_emails.upsert(listed);
    Q_EMIT update();
    co_return refuse(failureNotice(refusal, notice_texts::somethingWentWrong));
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
        co_return co_await putTagsBack(std::move(before), response);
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
        co_return co_await putTagsBack(std::move(before), response);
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
        co_return co_await putTagsBack(std::move(before), response);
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
        co_return co_await putDeletedBack(std::move(before), response);
    setSelectedEmail(nullptr);
    Q_EMIT update();
    OstrelSnackbar::showSuccessSnackbar(notice_texts::emailDeleted);
    co_return ActionOutcome::ok();
}

QCoro::Task<bool> EmailService::sendEmail(SendEmailDto email)
{
    const ApiResponse response = co_await m_apiService->post(EmailEndpoint::sendEmail().path, email.toJsonText());
    if (!response.ok()) {
        OstrelSnackbar::showErrorSnackbar(failureNotice(response, notice_texts::sendingFailed));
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
        OstrelSnackbar::showErrorSnackbar(failureNotice(response, notice_texts::sendingFailed));
        co_return false;
    }
    OstrelSnackbar::showSuccessSnackbar(notice_texts::emailReplied);
    co_return true;
}

QCoro::Task<ApiResponse> EmailService::draftEmail(DraftEmailDto email)
{
    co_return co_await m_apiService->post(EmailEndpoint::draftEmail().path, email.toJsonText());
}

QCoro::Task<bool> EmailService::discardEmail(QString id)
{
    const bool selected = m_selectedEmail->id == id;
    m_emails.remove(id);
    if (co_await m_hive.getEmail(id))
        co_await m_hive.deleteEmail(id);
    if (selected)
        setSelectedEmail(nullptr);
    Q_EMIT update();
    const ApiResponse response = co_await m_apiService->deleteResource(EmailEndpoint::deleteEmail(id).path);
    co_return response.ok();
}

ActionOutcome EmailService::uploadFiles(const QList<PickedFile> &files)
{
    return openForm().addFiles(files);
}

ActionOutcome EmailService::checkFilesToSend(const QList<PickedFile> &files)
{
    return Draft::checkFiles(files);
}

void EmailService::removeFile(const PickedFile &file)
{
    openForm().removeFile(file);
}

void EmailService::clearUploadedFiles()
{
    openForm().clearFiles();
}

QCoro::Task<AttachmentResponse> EmailService::downloadAttachment(QString emailId, QString attachmentId)
{
    const EmailEndpoint endpoint = EmailEndpoint::downloadAttachment(emailId, attachmentId);
    const ApiResponse response = co_await m_apiService->get(endpoint.path, endpoint.maxReplyBytes);
    if (!response.data)
        throw CallFailure(response);
    if (!response.data->body.isObject())
        throw FormatError(QStringLiteral("The attachment download is not a JSON object"));
    co_return AttachmentResponse::fromJson(response.data->body.toObject());
}

QCoro::Task<QList<AttachmentResponse>> EmailService::downloadAttachments(QString emailId)
{
    const EmailEndpoint endpoint = EmailEndpoint::downloadAttachments(emailId);
    const ApiResponse response = co_await m_apiService->get(endpoint.path, endpoint.maxReplyBytes);
    if (!response.data)
        throw CallFailure(response);
    if (!response.data->body.isArray())
        throw FormatError(QStringLiteral("The attachments download is not a JSON array"));
    co_return AttachmentResponse::listFromJson(response.data->body.toArray());
}
