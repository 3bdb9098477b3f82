#include "ComposeState.h"

#include "domain/email/EmailService.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"

using namespace Qt::StringLiterals;

ComposeState::ComposeState(QObject *parent)
    : ComposeState(ServiceRegistry::instance().find<EmailService>(), ServiceRegistry::instance().find<UserService>(),
                   parent)
{
}

ComposeState::ComposeState(EmailService &emails, UserService &users, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_users(users)
    , m_draft(emails.draft())
{
    if (m_users.user()) {
        for (const GoogleInformation &account : m_users.user()->googleInformation)
            m_senderEmails.append(account.email);
    }
    // A profile chosen elsewhere (or restored at sign-in) is the sender from then on.
    connect(&m_users, &UserService::selectedProfileChanged, this, [this] {
        if (m_draft)
            m_draft->setSender(m_users.selectedProfile());
        else
            Q_EMIT senderChanged();
    });
    if (!m_draft)
        return;
    // The sender in use, unless this draft was given one already (by an earlier view of it).
    if (m_draft->sender().isEmpty())
        m_draft->setSender(m_users.selectedProfile());
    connect(m_draft, &Draft::senderChanged, this, &ComposeState::senderChanged);
    connect(m_draft, &Draft::sendingChanged, this, &ComposeState::sendingChanged);
}

std::optional<QString> ComposeState::spaceToComma(const QString &text)
{
    if (!text.endsWith(u' '))
        return std::nullopt;
    return text.trimmed() + u',';
}

ComposeState::Mode ComposeState::mode() const
{
    return m_draft ? m_draft->mode() : Mode::NewMessage;
}

QString ComposeState::field(QStringView key) const
{
    return m_draft ? m_draft->field(key.toString()) : QString();
}

QString ComposeState::senderAddress() const
{
    return m_draft ? m_draft->sender() : m_users.selectedProfile();
}

QVariantList ComposeState::senderChoices() const
{
    QVariantList choices;
    for (qsizetype index = 0; index < m_senderEmails.size(); ++index)
        choices.append(QVariantMap{{u"address"_s, m_senderEmails.at(index)}, {u"index"_s, int(index)}});
    return choices;
}

bool ComposeState::isSending() const
{
    return m_draft && m_draft->isSending();
}

void ComposeState::handleInputChange(const QString &key, const QString &value)
{
    if (m_draft)
        m_draft->setField(key, value);
}

QString ComposeState::bccAfterEdit(const QString &text) const
{
    return spaceToComma(text).value_or(text);
}

void ComposeState::handleSelectEmail(int index)
{
    if (index < 0 || index >= m_senderEmails.size())
        return;
    const QString address = m_senderEmails.at(index);
    if (m_draft)
        m_draft->setSender(address);
    startDetached(m_users.setSelectedProfile(address), u"choosing the sender"_s);
}

void ComposeState::setErrors(const Draft::Errors &errors)
{
    if (errors == m_errors)
        return;
    m_errors = errors;
    Q_EMIT errorsChanged();
}

void ComposeState::send(const QString &toText, const QString &bccText)
{
    if (!m_draft || m_draft->isSending())
        return;
    const Draft::Errors errors = Draft::validate(toText, m_draft->fields(), bccText);
    setErrors(errors);
    if (!errors.isEmpty())
        return;
    startDetached(sendDraft(m_draft), m_draft->mode() == Mode::Reply ? u"sending a reply"_s : u"sending a message"_s);
}

QCoro::Task<> ComposeState::sendDraft(QPointer<Draft> draft)
{
    EmailService &emails = m_emails;
    const bool sent = co_await draft->send();
    // Sent: the form closes (no draft of it is saved), unless another has taken its place.
    if (sent && draft && emails.draft() == draft)
        emails.setIsComposeSelected(false);
}

void ComposeState::close()
{
    if (m_draft && m_emails.draft() == m_draft)
        m_emails.setIsComposeSelected(false);
}
