/*
 * Presents the mail service's selected message to the details view and carries out the actions
 * offered there. follow runs on a new selection and on in-place updates: it holds the message in
 * m_shown, refills the body when the message is another one, and emits emailChanged so that the
 * texts are read again. The getters compute their answers from m_shown on each call. Moves,
 * fetching and quick replies run as detached tasks, with m_quickReplying keeping a second quick
 * reply from starting during the first.
 */
#include "EmailDetailsState.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/Draft.h"
#include "domain/email/DayGroups.h"
#include "domain/email/Email.h"
#include "domain/email/EmailBodyText.h"
#include "domain/email/EmailService.h"
#include "domain/email/ShownText.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/launch/UrlLauncher.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/MailCommands.h"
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

// Built on the first call and shared afterwards. The order here is the order of the menu.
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
    // Takes in a message that was selected before this object existed, for which no signal will
    // come.
    follow();
}

void EmailDetailsState::follow()
{
    const std::shared_ptr<Email> &selected = m_emails.selectedEmail();
    // Pointers are compared, not contents. An update in place, such as a changed tag, therefore
    // leaves the body alone, where show would reset its rows and drop the selection.
    if (selected != m_shown) {
        // Assigned before hasEmail is asked, as that reads m_shown. Sharing ownership also keeps
        // the message alive while it is shown.
        m_shown = selected;
        if (!hasEmail())
            m_body.show(QByteArray());
        else if (selected->textData.isEmpty())
            m_body.show(email_body_text::htmlAsText(selected->textHtml.utf8ForScreen()));
        else
            m_body.show(selected->textData.utf8ForScreen());
    }
    Q_EMIT emailChanged();
}

const Email &EmailDetailsState::email() const
{
    // Static, because a reference to it is returned. It lets the getters work without checking for
    // a missing message.
    static const Email none = Email::empty();
    return m_shown ? *m_shown : none;
}

bool EmailDetailsState::hasEmail() const
{
    // A message with an empty id counts as none, so a null selection and an empty placeholder are
    // treated alike.
    return !email().id.isEmpty();
}

QString EmailDetailsState::emailId() const
{
    return email().id;
}

QString EmailDetailsState::senderName() const
{
    // Direction control characters in received text could reorder what is displayed around them,
    // so shown texts go through this first.
    return shown_text::withoutDirectionControls(email().senderName);
}

QString EmailDetailsState::senderAddress() const
{
    return shown_text::withoutDirectionControls(email().receivedFrom);
}

QString EmailDetailsState::subject() const
{
    const QString subject = shown_text::withoutDirectionControls(email().subject);
    if (subject.size() <= kShownSubjectLength)
        return subject;
    qsizetype end = kShownSubjectLength;
    // If the last unit kept is the first half of a surrogate pair, the cut would split a
    // character; it is dropped too, leaving the text one unit shorter before the ellipsis.
    if (subject.at(end - 1).isHighSurrogate())
        --end;
    return subject.left(end) + QChar(0x2026);
}

QString EmailDetailsState::recipients() const
{
    return shown_text::withoutDirectionControls(email().deliveredTo);
}

QString EmailDetailsState::copyRecipients() const
{
    return shown_text::withoutDirectionControls(email().cc);
}

QString EmailDetailsState::dateText() const
{
    const Clock &clock = Clock::system();
    const std::optional<QDateTime> date = DayGroups(clock).parseReceivedDate(email().receivedDate);
    // A date that cannot be parsed is shown as it was received.
    return date ? TimeFormatter(clock).fullText(*date) : shown_text::withoutDirectionControls(email().receivedDate);
}

QString EmailDetailsState::replyLinkText() const
{
    // get_if gives null when reply holds another alternative, and the shared pointer inside may
    // itself be null, hence the two checks.
    const auto *replied = std::get_if<std::shared_ptr<Email>>(&email().reply);
    if (!replied || !*replied)
        return {};
    return u"This email is a reply to \""_s + shown_text::withoutDirectionControls((*replied)->subject) + u'"';
}

bool EmailDetailsState::hasAttachments() const
{
    return !email().attachments.isEmpty();
}

void EmailDetailsState::setScreenWidth(double width)
{
    if (m_screenWidth == width)
        return;
    // Kept for openReply, which decides by it whether to navigate.
    m_screenWidth = width;
    Q_EMIT screenWidthChanged();
}

// Offers the moves whose tag the message does not have yet: one tagged only as inbox gets Trash
// and Archive, one without tags gets all three.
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
    // Goes through the looks and not the actions, so the menu keeps its order whatever moveActions
    // returns.
    for (const MoveLook &look : moveLooks()) {
        if (actions.contains(look.action))
            targets.append(QVariantMap{{u"label"_s, look.label}, {u"glyph"_s, look.glyph}, {u"action"_s, int(look.action)}});
    }
    return targets;
}

void EmailDetailsState::moveTo(const QString &id, int action)
{
    const auto move = MailAction(action);
    // The action arrives as a plain number, and the cast accepts other values too, so only the
    // three moves are let through.
    const bool isMove = move == MailAction::MoveToInbox || move == MailAction::Trash || move == MailAction::Archive;
    if (id.isEmpty() || !isMove)
        return;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would be gone with the temporary lambda after the first
    // suspension.
    startDetached([](EmailService &emails, MailAction chosen, QString message) -> QCoro::Task<> {
        co_await mail_commands::performWithUndo(emails, chosen, message);
    }(m_emails, move, id), u"moving a message from its details"_s);
}

void EmailDetailsState::reply()
{
    mail_commands::startReply(m_emails);
}

void EmailDetailsState::forward()
{
    mail_commands::startForward(m_emails);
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
    // A copy of the pointer, because replied points into the message shown now, which may be
    // released once the selection changes below.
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
    // hasEmail also guarantees that m_shown is not null, which the dereference below relies on.
    if (m_quickReplying || !hasEmail())
        return;
    Draft &draft = m_emails.quickReplyDraft();
    // Nothing to say: the sender would get an empty message.
    if (draft.body().trimmed().isEmpty() && draft.files().isEmpty()) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::replyIsEmpty);
        return;
    }
    // The recipient's message and the sender must both be set before the task starts, since it
    // begins sending at once.
    draft.answer(*m_shown);
    draft.setSender(ServiceRegistry::instance().find<UserService>().selectedProfile());
    setQuickReplying(true);
    startDetached(sendQuickReply(&draft), u"sending a quick reply"_s);
}

QCoro::Task<> EmailDetailsState::sendQuickReply(QPointer<Draft> draft)
{
    // The details may be destroyed while the draft is being sent; the flag is then left alone. It
    // goes off after the wait whatever the outcome, so that another reply can be tried.
    const QPointer<EmailDetailsState> self(this);
    co_await draft->send();
    if (self)
        self->setQuickReplying(false);
}
