#pragma once

#include "domain/email/MailAction.h"

#include <QCoroTask>
#include <QString>

class EmailService;

// The actions on mail that more than one view starts: the list, the details, the keyboard and
// the forms all come here, so none of them reaches into another view for them. None is bound to
// the view that started it: each works on the services and outlives the view.
namespace mail_commands {

// Runs an action and, once it is done, offers the notice with its "Undo" (every action but
// deleting), which gives the message back the tags it had. Not bound to any view: the notice
// outlives the list.
QCoro::Task<ActionOutcome> performWithUndo(EmailService &emails, MailAction action, QString id);

// "Reply" and "Forward" of the selected message: the compose form opens in that mode (in the wide
// pane). Nothing happens while no message is selected.
void startReply(EmailService &emails);
void startForward(EmailService &emails);

// A message of the Drafts folder opens in the compose form to be finished (the wide pane, the
// narrow sheet), with its fields, body and files; false when it is no saved draft.
bool resumeDraft(EmailService &emails, const QString &id);

} // namespace mail_commands
