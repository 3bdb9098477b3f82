#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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

// The action that takes a done action back, given the message's tags before it; none where no
// action can put the message back (a message trashed from "Sent" has no way back to "Sent";
// deleting is for good).
std::optional<MailAction> undoOf(MailAction action, const QStringList &tagsBefore);

// The word for a done action in the notice that offers to take it back: "Moved to trash.", ...
QString doneText(MailAction action);
