#pragma once

#include "domain/email/MailAction.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class EmailService;
class PickedFile;
class TextEditorController;

// The actions on mail that more than one view starts: the list, the details, the keyboard and
// the forms all come here, so none of them reaches into another view for them. None is bound to
// the view that started it: each works on the services and outlives the view.
namespace mail_commands {

// Runs an action and, once it is done, offers the notice with its "Undo" (when it has a way
// back). The notice outlives the list.
QCoro::Task<ActionOutcome> performWithUndo(EmailService &emails, MailAction action, QString id);

// "Reply" and "Forward" of the selected message: the compose form opens in that mode (in the wide
// pane). Nothing happens while no message is selected.
void startReply(EmailService &emails);
void startForward(EmailService &emails);

// Sends a message (a reply when `replyId` is given) built from the request and the files;
// whether the server took it. The files are checked again first, as when they were added: one
// that has grown past the limits, is gone or can no longer be read sends nothing. The notices
// tell the user either way.
QCoro::Task<bool> deliver(EmailService &emails, QVariantMap request, QList<PickedFile> files,
                          std::optional<QString> replyId);
// After a message went out: the compose form closes, the body and the files go.
void clearAfterSending(EmailService &emails, TextEditorController &editor);

} // namespace mail_commands
