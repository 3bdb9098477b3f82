#include "domain/system/HiveService.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/EmailAdapters.h"
#include "domain/email/EmailFetcher.h"
#include "domain/email/constants/EmailTags.h"
#include "platform/async/Detached.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxStore.h"
#include "platform/logging/Logger.h"
#include "platform/system/DataLocation.h"

#include <QCoroFuture>
#include <QPointer>

namespace {

std::function<void()> &beforeStoreOpens()
{
    static std::function<void()> hook;
    return hook;
}

QFuture<void> &openingHold()
{
    static QFuture<void> hold;
    return hold;
}

} // namespace

void HiveService::holdOpeningUntil(QFuture<void> released)
{
    openingHold() = std::move(released);
}

void HiveService::setBeforeStoreOpensForTests(std::function<void()> hook)
{
    beforeStoreOpens() = std::move(hook);
}

HiveService::HiveService(QString directory)
    : m_directory(std::move(directory))
    , m_store(std::make_unique<BoxStore>())
{
}

HiveService::~HiveService() = default;

QCoro::Task<std::unique_ptr<HiveService>> HiveService::create()
{
    auto service = std::make_unique<HiveService>();
    co_await service->init();
    co_return service;
}

QCoro::Task<> HiveService::init()
{
    if (m_directory.isEmpty())
        m_directory = dataDirectory();
    m_store->init(m_directory);
    // A completed write is handed to the operating system at once, so a killed program loses
    // nothing it completed; it is not flushed to the disk one message at a time. The mailbox is
    // a copy of the server's, and a flush per message made an import of 10,000 messages take
    // half a minute. Closing the store flushes it.
    m_store->setDurability(BoxDurability::Buffered);
    // Mail that can be read is shown, whether or not it can be changed: a store the user cannot
    // write (a folder of another user, a read-only disk) must not look like an empty mailbox
    // that invites a second import.
    m_store->setOpenReadOnlyWhenNotWritable(true);
    m_store->registerAdapter(std::make_shared<EmailAdapter>());
    m_store->registerAdapter(std::make_shared<AttachmentAdapter>());
    m_store->setBeforeOpen(beforeStoreOpens());
    m_openingHold = openingHold();
    co_return;
}

bool HiveService::isOpen() const
{
    return m_store->isBoxOpen(emailsBox);
}

bool HiveService::isReadOnly() const
{
    const auto open = m_store->box(emailsBox);
    return open && open->isReadOnly();
}

QString HiveService::readOnlyReason() const
{
    const auto open = m_store->box(emailsBox);
    return open ? open->readOnlyReason() : QString();
}

QCoro::Task<std::shared_ptr<Box>> HiveService::box()
{
    const QPointer<HiveService> self(this);
    // The box opens on a worker thread; every call made meanwhile waits for that one opening.
    // A box that failed to open (damaged beyond recovery, held by another process) would fail
    // again, after parsing the whole file once per call: it is tried once per run, and every
    // later call fails at once with the same reason.
    if (!m_openFailure.isEmpty())
        throw BoxError(m_openFailure);
    // Once open, every call takes this way: a write per message of an import comes through here.
    if (auto open = m_store->box(emailsBox))
        co_return open;
    if (!m_openingHold.isFinished()) {
        QFuture<void> hold = m_openingHold;
        co_await hold;
        if (!self)
            throw BoxError(QStringLiteral("The mail store was closed while it was being opened."));
    }
    try {
        auto listing = std::make_shared<FirstListing>();
        auto opening = m_store->openBox(emailsBox, [listing](const Box &box) {
            listing->emails = box.records<Email>();
            listing->revision = box.revision();
        });
        auto opened = co_await std::move(opening);
        if (!self)
            throw BoxError(QStringLiteral("The mail store was closed while it was being opened."));
        // Empty when this call joined an opening that another call started.
        if (!listing->emails.isEmpty())
            m_firstListing = std::move(listing);
        if (opened->isReadOnly() && !std::exchange(m_readOnlyTold, true))
            OstrelSnackbar::showErrorSnackbar(notice_texts::storeReadOnly(m_directory, opened->readOnlyReason()));
        if (const BoxRecovery &recovery = opened->recovery(); !recovery.isEmpty() && !m_recoveryTold) {
            m_recoveryTold = true;
            OstrelSnackbar::showErrorSnackbar(
                notice_texts::storeRecovered(recovery.droppedRecords, recovery.recordsExact, recovery.savedTo,
                                             !opened->isEmpty()));
        }
        co_return opened;
    } catch (const BoxError &error) {
        if (!self)
            throw;
        m_openFailure = QStringLiteral("The mail store in %1 cannot be used until the program starts again: %2")
                            .arg(m_directory, error.message());
        qCCritical(logStore).noquote() << m_openFailure;
        // The program runs once per data folder, so whatever holds the store is not this
        // program, and only the user can end it: without a word, the mailbox just stays empty.
        if (dynamic_cast<const BoxInUseError *>(&error))
            OstrelSnackbar::showErrorSnackbar(notice_texts::storeInUse(m_directory));
        else
            OstrelSnackbar::showErrorSnackbar(notice_texts::storeNotOpened(m_directory, error.message()));
    }
    throw BoxError(m_openFailure);
}

QCoro::Task<QList<std::shared_ptr<Email>>> HiveService::loadEmails()
{
    const auto emails = co_await box();
    const auto listing = std::exchange(m_firstListing, nullptr);
    if (listing && listing->revision == emails->revision())
        co_return listing->emails;
    co_return emails->records<Email>();
}

QCoro::Task<std::shared_ptr<Email>> HiveService::getEmail(QString id)
{
    const auto emails = co_await box();
    co_return emails->getRecord<Email>(id);
}

QCoro::Task<> HiveService::saveEmail(std::shared_ptr<Email> email)
{
    const auto emails = co_await box();
    if (emails->containsKey(email->id))
        co_return;
    if (const auto *replyId = std::get_if<QString>(&email->reply)) {
        std::shared_ptr<Email> replied;
        if (m_fetcher)
            replied = co_await m_fetcher->getEmailFromApi(*replyId);
        if (replied) {
            // One level lower than the server sent it: the chain must still fit the store.
            replied->limitReplyDepth(Email::maxReplyDepth - 1);
            email->reply = std::move(replied);
        }
        else
            email->reply = std::monostate();
    }
    co_await written(emails->put(email->id, email));
}

QCoro::Task<> HiveService::written(QCoro::Task<> write)
{
    const QPointer<HiveService> self(this);
    try {
        co_await std::move(write);
    } catch (const BoxError &error) {
        // Once, not for every message of an import into a full disk; again after a write that
        // succeeded in between.
        if (self && !std::exchange(m_writeFailureTold, true)) {
            qCCritical(logStore).noquote() << error.message();
            OstrelSnackbar::showErrorSnackbar(notice_texts::storeNotWritten(error.message()));
        }
        throw;
    }
    if (self)
        m_writeFailureTold = false;
}

QCoro::Task<std::shared_ptr<Email>> HiveService::requireEmail(const QString &id)
{
    const auto emails = co_await box();
    auto email = emails->getRecord<Email>(id);
    if (!email)
        OstrelSnackbar::showErrorSnackbar(notice_texts::emailNotFound);
    co_return email;
}

QCoro::Task<> HiveService::updateEmailTag(QString id, QStringList tags)
{
    const auto email = co_await requireEmail(id);
    if (!email)
        co_return;
    email->tags = std::move(tags);
    co_await written((co_await box())->put(id, email));
}

QCoro::Task<> HiveService::pinEmail(QString id)
{
    const auto email = co_await requireEmail(id);
    if (!email)
        co_return;
    email->tags.append(EmailTags::pinned);
    startDetached(written(email->save()), QStringLiteral("storing a pinned message"));
}

QCoro::Task<> HiveService::unpinEmail(QString id)
{
    const auto email = co_await requireEmail(id);
    if (!email)
        co_return;
    email->tags.removeOne(EmailTags::pinned);
    startDetached(written(email->save()), QStringLiteral("storing an unpinned message"));
}

QCoro::Task<> HiveService::replaceTags(QString id, QString tag)
{
    const auto email = co_await requireEmail(id);
    if (!email)
        co_return;
    email->tags = QStringList{tag};
    startDetached(written(email->save()), QStringLiteral("storing a moved message"));
}

QCoro::Task<> HiveService::archiveEmail(QString id)
{
    return replaceTags(std::move(id), EmailTags::archived);
}

QCoro::Task<> HiveService::trashEmail(QString id)
{
    return replaceTags(std::move(id), EmailTags::trash);
}

QCoro::Task<> HiveService::moveToInbox(QString id)
{
    return replaceTags(std::move(id), EmailTags::inbox);
}

QCoro::Task<> HiveService::deleteEmail(QString id)
{
    const auto email = co_await requireEmail(id);
    if (!email)
        co_return;
    co_await written((co_await box())->remove(id));
}

QCoro::Task<> HiveService::restoreEmail(std::shared_ptr<Email> email)
{
    const auto emails = co_await box();
    co_await written(emails->put(email->id, email));
}

QCoro::Task<> HiveService::onClose()
{
    m_firstListing.reset();
    co_await m_store->closeBox(emailsBox);
    co_await m_store->close();
}
