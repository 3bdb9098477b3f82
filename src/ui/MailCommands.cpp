/*
 * Runs mail actions against the EmailService and offers an undo for those that allow it. The undo
 * lives in the notice queue and may be chosen long after the action, so it carries its own copies
 * of the id and the earlier tags and holds the service weakly. Reply, forward and drafts work by
 * setting state on the service.
 */
#include "ui/MailCommands.h"

#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "domain/email/constants/EmailTags.h"
#include "platform/async/Detached.h"
#include "platform/notify/NoticeQueue.h"

#include <QPointer>

namespace mail_commands {

namespace {

const QString kUndoLabel = QStringLiteral("Undo");

// Takes its arguments by value because a detached coroutine outlives the callback that started it.
// Does nothing once the service is gone.
QCoro::Task<> takeBack(QPointer<EmailService> emails, QString id, QStringList tagsBefore)
{
    if (emails)
        co_await emails->restoreTags(std::move(id), std::move(tagsBefore));
}

} // namespace

QCoro::Task<ActionOutcome> performWithUndo(EmailService &emails, MailAction action, QString id)
{
    const std::shared_ptr<Email> email = co_await emails.listedEmail(id);
    // Copied before perform runs, since the undo needs the tags as they were before the action.
    const QStringList tagsBefore = email ? email->tags : QStringList();
    const ActionOutcome outcome = co_await emails.perform(action, id);
    if (!outcome.done)
        co_return outcome;
    if (isUndoable(action)) {
        NoticeQueue::instance().enqueue({Notice::Kind::Success, doneText(action)}, kUndoLabel,
                                        [emails = QPointer<EmailService>(&emails), tagsBefore, id] {
                                            startDetached(takeBack(emails, id, tagsBefore), QStringLiteral("an undo"));
                                        });
    }
    co_return outcome;
}

void startReply(EmailService &emails)
{
    if (emails.selectedEmailId().isEmpty())
        return;
    // Set first, so the mode is already in place when the compose form is selected.
    emails.setIsReplyingEmail(true);
    emails.setIsComposeSelected(true);
}

void startForward(EmailService &emails)
{
    if (emails.selectedEmailId().isEmpty())
        return;
    emails.setIsForwardingEmail(true);
    emails.setIsComposeSelected(true);
}

bool resumeDraft(EmailService &emails, const QString &id)
{
    const std::shared_ptr<Email> saved = emails.emailModel()->find(id);
    if (!saved || !saved->tags.contains(EmailTags::draft))
        return false;
    emails.resumeDraft(saved);
    return true;
}

} // namespace mail_commands
