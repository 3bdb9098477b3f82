/*
 * Holds the mailbox's search text and runs a search in the mail service for each change of it.
 * setText starts a detached search, which counts itself in m_running while it lasts; the service's
 * own signals drive the note. A reset of the email model leads to another search only when the
 * model's epoch differs from the one last recorded. The service is held through a guarded pointer
 * that turns null if it is destroyed first.
 */
#include "ui/widgets/MailSearchState.h"

#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"

#include <QQmlEngine>

#include <exception>

// The epoch starts at the model's present value, so a mailbox loaded earlier does not count as
// new. Without a user service, nothing here empties the text on signing out.
MailSearchState::MailSearchState(EmailService &emails, UserService *users, QObject *parent)
    : QObject(parent)
    , m_emails(&emails)
    , m_mailboxEpoch(emails.emailModel()->searchSnapshot().epoch)
{
    // A load resets the list; so do a search, a folder switch and a new day, which leave the
    // mailbox as it was.
    connect(emails.emailModel(), &QAbstractItemModel::modelReset, this, &MailSearchState::searchAgainOnNewMailbox);
    connect(&emails, &EmailService::searchErrorChanged, this, &MailSearchState::noteChanged);
    connect(&emails, &EmailService::indexingCountChanged, this, &MailSearchState::noteChanged);
    if (users) {
        connect(users, &UserService::userChanged, this, [this, users] {
            if (!users->isSignedIn())
                setText(QString());
        });
    }
}

MailSearchState *MailSearchState::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    auto &registry = ServiceRegistry::instance();
    auto *state = new MailSearchState(registry.find<EmailService>(), registry.tryFind<UserService>(), qmlEngine);
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QString MailSearchState::note() const
{
    if (!m_emails)
        return {};
    if (!m_emails->searchError().isEmpty())
        return m_emails->searchError();
    // A search error takes precedence over this line. %L1 groups digits by locale: 1500 reads
    // 1,500 in an English one.
    if (const int left = m_emails->indexingCount(); left > 0)
        return QStringLiteral("Indexing under way (%L1 to go): the messages not indexed yet are found by their "
                              "subject, preview and sender.")
            .arg(left);
    return {};
}

void MailSearchState::setText(const QString &text)
{
    if (m_text == text)
        return;
    // Stored before the signal, so a field that writes the same text back stops at the comparison
    // above.
    m_text = text;
    Q_EMIT textChanged();
    startDetached(search(text), QStringLiteral("search the mailbox"));
}

QCoro::Task<> MailSearchState::search(QString text)
{
    // Guards kept in the coroutine itself, since this object may be destroyed while the search is
    // awaited.
    const QPointer<MailSearchState> self(this);
    const QPointer<EmailService> emails = m_emails;
    if (!emails)
        co_return;
    m_mailboxEpoch = emails->emailModel()->searchSnapshot().epoch;
    // Searches may overlap: two of them count 1, 2, 1, 0, and busyChanged is emitted only at the
    // first and last step.
    if (++m_running == 1)
        Q_EMIT busyChanged();
    std::exception_ptr failure;
    try {
        // False when a newer search superseded this one: the service has dropped its result.
        co_await emails->search(text);
    } catch (...) {
        // Held back until the counter is lowered, so a failed search does not leave the state
        // busy.
        failure = std::current_exception();
    }
    if (self && --self->m_running == 0)
        Q_EMIT self->busyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

void MailSearchState::searchAgainOnNewMailbox()
{
    if (!m_emails)
        return;
    const quint64 epoch = m_emails->emailModel()->searchSnapshot().epoch;
    if (epoch == m_mailboxEpoch)
        return;
    // Recorded even when the text is empty, so later resets with this epoch are ignored.
    m_mailboxEpoch = epoch;
    if (!m_text.isEmpty())
        startDetached(search(m_text), QStringLiteral("search a newly loaded mailbox"));
}
