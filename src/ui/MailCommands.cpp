#include "ui/MailCommands.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/async/Detached.h"
#include "platform/errors/Error.h"
#include "platform/files/PickedFile.h"
#include "platform/logging/Logger.h"
#include "platform/notify/NoticeQueue.h"

#include <QPointer>

namespace mail_commands {

namespace {

const QString kUndoLabel = QStringLiteral("Undo");

QCoro::Task<> takeBack(QPointer<EmailService> emails, MailAction action, QString id)
{
    if (emails)
        co_await emails->perform(action, std::move(id));
}

} // namespace

QCoro::Task<ActionOutcome> performWithUndo(EmailService &emails, MailAction action, QString id)
{
    const std::shared_ptr<Email> email = co_await emails.listedEmail(id);
    const QStringList tagsBefore = email ? email->tags : QStringList();
    const ActionOutcome outcome = co_await emails.perform(action, id);
    if (!outcome.done)
        co_return outcome;
    if (const std::optional<MailAction> back = undoOf(action, tagsBefore)) {
        NoticeQueue::instance().enqueue({Notice::Kind::Success, doneText(action)}, kUndoLabel,
                                        [emails = QPointer<EmailService>(&emails), back = *back, id] {
                                            startDetached(takeBack(emails, back, id), QStringLiteral("an undo"));
                                        });
    }
    co_return outcome;
}

void startReply(EmailService &emails)
{
    if (emails.selectedEmailId().isEmpty())
        return;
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

QCoro::Task<bool> deliver(EmailService &emails, QVariantMap request, QList<PickedFile> files,
                          std::optional<QString> replyId)
{
    // The files as they stand now: one may have grown past the limits or gone since it was
    // added (the refusal's notice says which).
    if (!emails.checkFilesToSend(files).done)
        co_return false;
    try {
        const SendEmailDto message = co_await SendEmailDto::jsonWithAttachments(request, files);
        if (replyId)
            co_return co_await emails.replyEmail(message, *replyId);
        co_return co_await emails.sendEmail(message);
    } catch (const TooLargeError &error) {
        // Grown past the limit between the check and the read.
        qCWarning(logUi) << "A message was not sent:" << error.what();
        OstrelSnackbar::showErrorSnackbar(notice_texts::filesTooLarge);
    } catch (const std::exception &error) {
        // A file to attach that can no longer be read: nothing was sent.
        qCWarning(logUi) << "A message was not sent:" << error.what();
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
    }
    co_return false;
}

void clearAfterSending(EmailService &emails, TextEditorController &editor)
{
    emails.setIsComposeSelected(false);
    emails.clearUploadedFiles();
    editor.clear();
}

} // namespace mail_commands
