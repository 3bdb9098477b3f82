/*
 * Works out the server calls that take an action back, and words the notice for a done one. The
 * steps come from playing the calls on a local copy of the tags: the folder move first, then the
 * pin against what that move leaves. Nothing is sent here, so the caller must run the steps in the
 * order given.
 */
#include "domain/email/MailAction.h"

#include "domain/api/NoticeTexts.h"
#include "domain/email/constants/EmailTags.h"

#include <algorithm>
#include <iterator>

bool isUndoable(MailAction action)
{
    return action != MailAction::Delete;
}

QList<MailAction> serverStepsToRestore(const QStringList &now, const QStringList &wanted)
{
    // Each move replaces every tag on the server by the folder's word.
    struct Move
    {
        QLatin1String folder;
        MailAction action;
    };
    static constexpr Move moves[] = {{EmailTags::inbox, MailAction::MoveToInbox},
                                     {EmailTags::archived, MailAction::Archive},
                                     {EmailTags::trash, MailAction::Trash}};
    QList<MailAction> steps;
    QStringList server = now;
    // Table order decides when several folder words are wanted: inbox before archive before trash.
    const auto found = std::find_if(std::begin(moves), std::end(moves),
                                    [&wanted](const Move &move) { return wanted.contains(move.folder); });
    if (found != std::end(moves)) {
        // A second folder word left beside the wanted one still forces the move.
        const bool alone = std::all_of(std::begin(moves), std::end(moves), [&](const Move &move) {
            return server.contains(move.folder) == (move.folder == found->folder);
        });
        if (!alone) {
            steps.append(found->action);
            // The move drops the pin as well, so the copy is reset before the pin check. From
            // trash and pinned to inbox and pinned, only inbox is left here, and the steps become
            // MoveToInbox, Pin.
            server = QStringList{found->folder};
        }
    } else if (std::any_of(std::begin(moves), std::end(moves),
                           [&server](const Move &move) { return server.contains(move.folder); })) {
        // Moved out of Sent, Drafts or Spam: the server keeps it where it went, and a pin there
        // would only mark the wrong message.
        return steps;
    }
    if (wanted.contains(EmailTags::pinned) && !server.contains(EmailTags::pinned))
        steps.append(MailAction::Pin);
    else if (!wanted.contains(EmailTags::pinned) && server.contains(EmailTags::pinned))
        steps.append(MailAction::Unpin);
    return steps;
}

QString doneText(MailAction action)
{
    switch (action) {
    case MailAction::Pin:
        return notice_texts::emailPinned;
    case MailAction::Unpin:
        return notice_texts::emailUnpinned;
    case MailAction::Archive:
        return notice_texts::emailArchived;
    case MailAction::Trash:
        return notice_texts::emailTrashed;
    case MailAction::MoveToInbox:
        return notice_texts::emailMovedToInbox;
    case MailAction::Delete:
        return notice_texts::emailDeleted;
    }
    return {};
}
