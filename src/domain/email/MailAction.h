#pragma once

#include <QString>
#include <QStringList>

#include <QList>

// The changes a user makes to one message from the list or the details.
enum class MailAction { Pin, Unpin, Archive, Trash, MoveToInbox, Delete };

// What became of an action: done, or refused with the message the user was shown.
struct ActionOutcome
{
    bool done = false;
    QString message;

    static ActionOutcome ok() { return {true, {}}; }
    static ActionOutcome refused(QString message) { return {false, std::move(message)}; }
};

// Whether a done action can be taken back: every one but deleting, which is for good. Taking
// back puts the message's tags as they were before the action, word for word.
bool isUndoable(MailAction action);

// The server calls that bring a message's tags from `now` to `wanted` as far as the server's
// calls can: first the move to the folder `wanted` holds, when it is not the one alone in `now`
// (the calls move to the inbox, the archive or the trash only; there is none back to Sent, Drafts
// or Spam: such a message stays where it went on the server), then a pin or an unpin. The other words ("UNREAD", "REPLY") are the client's own: no
// call sets them, the local record keeps them.
QList<MailAction> serverStepsToRestore(const QStringList &now, const QStringList &wanted);

// The word for a done action in the notice that offers to take it back: "Moved to trash.", ...
QString doneText(MailAction action);
