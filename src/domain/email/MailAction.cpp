#include "domain/email/MailAction.h"

#include "domain/api/NoticeTexts.h"
#include "domain/email/constants/EmailTags.h"

std::optional<MailAction> undoOf(MailAction action, const QStringList &tagsBefore)
{
    // Moves replace every tag by the folder's word, so the way back is the move to the folder the
    // message came from, when there is such a move.
    const auto moveBack = [&tagsBefore]() -> std::optional<MailAction> {
        if (tagsBefore.contains(EmailTags::inbox))
            return MailAction::MoveToInbox;
        if (tagsBefore.contains(EmailTags::archived))
            return MailAction::Archive;
        if (tagsBefore.contains(EmailTags::trash))
            return MailAction::Trash;
        return std::nullopt;
    };
    switch (action) {
    case MailAction::Pin:
        return MailAction::Unpin;
    case MailAction::Unpin:
        return MailAction::Pin;
    case MailAction::Archive:
    case MailAction::Trash:
    case MailAction::MoveToInbox:
        return moveBack();
    case MailAction::Delete:
        return std::nullopt;
    }
    return std::nullopt;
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
