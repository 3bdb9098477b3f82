#include "EmailDetailsState.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/Email.h"
#include "domain/email/EmailBodyText.h"
#include "domain/email/EmailService.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/launch/UrlLauncher.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/pages/email/components/compose/ComposeState.h"
#include "ui/pages/email/components/email_list/MailboxState.h"
#include "ui/utils/Breakpoints.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// The menu's word and glyph (of the icon font) for each move.
struct MoveLook
{
    MailAction action;
    QString label;
    QString glyph;
};

const QList<MoveLook> &moveLooks()
{
    static const QList<MoveLook> looks = {
        {MailAction::MoveToInbox, u"Inbox"_s, QString(QChar(0xEAFA))},
        {MailAction::Trash, u"Trash"_s, QString(QChar(0xEB39))},
        {MailAction::Archive, u"Archive"_s, QString(QChar(0xE815))},
    };
    return looks;
}

} // namespace

EmailDetailsState::EmailDetailsState(QObject *parent)
    : EmailDetailsState(ServiceRegistry::instance().find<EmailService>(), ServiceRegistry::instance().find<Router>(),
                        ServiceRegistry::instance().find<UrlLauncher>(), parent)
{
}

EmailDetailsState::EmailDetailsState(EmailService &emails, Router &router, UrlLauncher &launcher, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_router(&router)
    , m_launcher(launcher)
    , m_body(this)
{
    connect(&m_emails, &EmailService::selectedEmailChanged, this, &EmailDetailsState::follow);
    // Tags and other fields change in place; `update` says so.
    connect(&m_emails, &EmailService::update, this, &EmailDetailsState::follow);
    follow();
}

void EmailDetailsState::follow()
{
    const std::shared_ptr<Email> &selected = m_emails.selectedEmail();
    if (selected != m_shown) {
        m_shown = selected;
        m_body.show(hasEmail() ? selected->textData.utf8ForScreen() : QByteArray());
    }
    Q_EMIT emailChanged();
}

const Email &EmailDetailsState::email() const
{
    static const Email none = Email::empty();
    return m_shown ? *m_shown : none;
}

bool EmailDetailsState::hasEmail() const
{
    return !email().id.isEmpty();
}

QString EmailDetailsState::emailId() const
{
    return email().id;
}

QString EmailDetailsState::senderName() const
{
    return email().senderName;
}

QString EmailDetailsState::senderAddress() const
{
    return email().receivedFrom;
}

QString EmailDetailsState::subject() const
{
    const QString &subject = email().subject;
    if (subject.size() <= kShownSubjectLength)
        return subject;
    qsizetype end = kShownSubjectLength;
    if (subject.at(end - 1).isHighSurrogate())
        --end;
    return subject.left(end) + QChar(0x2026);
}

QString EmailDetailsState::replyLinkText() const
{
    const auto *replied = std::get_if<std::shared_ptr<Email>>(&email().reply);
    if (!replied || !*replied)
        return {};
    return u"This email is a reply to \""_s + (*replied)->subject + u'"';
}

bool EmailDetailsState::hasAttachments() const
{
    return !email().attachments.isEmpty();
}

void EmailDetailsState::setScreenWidth(double width)
{
    if (m_screenWidth == width)
        return;
    m_screenWidth = width;
    Q_EMIT screenWidthChanged();
}

QList<MailAction> EmailDetailsState::moveActions(const QStringList &tags)
{
    QList<MailAction> actions;
    if (!tags.contains(EmailTags::inbox))
        actions.append(MailAction::MoveToInbox);
    if (!tags.contains(EmailTags::trash))
        actions.append(MailAction::Trash);
    if (!tags.contains(EmailTags::archived))
        actions.append(MailAction::Archive);
    return actions;
}

QVariantList EmailDetailsState::moveTargets() const
{
    QVariantList targets;
    if (!hasEmail())
        return targets;
    const QList<MailAction> actions = moveActions(email().tags);
    for (const MoveLook &look : moveLooks()) {
        if (actions.contains(look.action))
            targets.append(QVariantMap{{u"label"_s, look.label}, {u"glyph"_s, look.glyph}, {u"action"_s, int(look.action)}});
    }
    return targets;
}

void EmailDetailsState::moveTo(const QString &id, int action)
{
    const auto move = MailAction(action);
    const bool isMove = move == MailAction::MoveToInbox || move == MailAction::Trash || move == MailAction::Archive;
    if (id.isEmpty() || !isMove)
        return;
    startDetached([](EmailService &emails, MailAction chosen, QString message) -> QCoro::Task<> {
        co_await MailboxState::performWithUndo(emails, chosen, message);
    }(m_emails, move, id), u"moving a message from its details"_s);
}

void EmailDetailsState::startReply(EmailService &emails)
{
    if (emails.selectedEmailId().isEmpty())
        return;
    emails.setIsReplyingEmail(true);
    emails.setIsComposeSelected(true);
}

void EmailDetailsState::startForward(EmailService &emails)
{
    if (emails.selectedEmailId().isEmpty())
        return;
    emails.setIsForwardingEmail(true);
    emails.setIsComposeSelected(true);
}

void EmailDetailsState::reply()
{
    startReply(m_emails);
}

void EmailDetailsState::forward()
{
    startForward(m_emails);
}

void EmailDetailsState::openLink(const QString &link)
{
    // The anchors carry checked addresses; checked again, as the text view hands over any.
    const QUrl target = email_body_text::linkTarget(link);
    if (target.isEmpty())
        return;
    m_launcher.launchUrl(target, UrlLauncher::Mode::PlatformDefault);
}

void EmailDetailsState::openReply()
{
    const auto *replied = std::get_if<std::shared_ptr<Email>>(&email().reply);
    if (!replied || !*replied)
        return;
    const std::shared_ptr<Email> answered = *replied;
    if (is_laptop::down(m_screenWidth) && m_router)
        m_router->navigate(u"/emails/"_s + answered->id);
    m_emails.updateSelectedEmail(answered);
}

void EmailDetailsState::fetch(const QString &id)
{
    if (id.isEmpty())
        return;
    startDetached(m_emails.getEmail(id), u"opening a message's page"_s);
}

void EmailDetailsState::composeWithAi()
{
    OstrelSnackbar::showInfoSnackbar();
}

void EmailDetailsState::setQuickReplying(bool replying)
{
    if (m_quickReplying == replying)
        return;
    m_quickReplying = replying;
    Q_EMIT quickReplyingChanged();
}

void EmailDetailsState::quickReply()
{
    if (m_quickReplying || !hasEmail())
        return;
    // Nothing to say: the sender would get an empty message.
    const TextEditorController &editor = ServiceRegistry::instance().find<TextEditorController>();
    if (editor.plainText().trimmed().isEmpty() && m_emails.uploadedFileCount() == 0) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::replyIsEmpty);
        return;
    }
    setQuickReplying(true);
    startDetached(sendQuickReply(m_shown), u"sending a quick reply"_s);
}

QCoro::Task<> EmailDetailsState::sendQuickReply(std::shared_ptr<Email> email)
{
    const QPointer<EmailDetailsState> self(this);
    EmailService &emails = m_emails;
    auto &registry = ServiceRegistry::instance();
    TextEditorController &editor = registry.find<TextEditorController>();
    const QVariantMap request{{u"to"_s, email->receivedFrom},
                              {u"subject"_s, QString(u"Re: "_s + email->subject)},
                              {u"message"_s, editor.plainText()},
                              {u"email_provider"_s, u"GMAIL"_s},
                              {u"send_from"_s, registry.find<UserService>().selectedProfile()}};
    QCoro::Task<bool> delivery = ComposeState::deliver(emails, request, emails.uploadedFiles(), email->id);
    const bool sent = co_await delivery;
    if (self)
        self->setQuickReplying(false);
    if (sent)
        ComposeState::clearAfterSending(emails, editor);
}
