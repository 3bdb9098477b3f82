#pragma once

#include <QLatin1String>

// The tag words of a message's `tags` that the program reads and writes. Folder words
// (inbox, sent, draft, trash, spam, archived) place a message in a folder; the others mark a state.
// Words the server sends beyond these are kept and stored unchanged.
struct EmailTags
{
    static constexpr QLatin1String inbox{"INBOX"};
    static constexpr QLatin1String sent{"SENT"};
    static constexpr QLatin1String draft{"DRAFT"};
    static constexpr QLatin1String trash{"TRASH"};
    static constexpr QLatin1String spam{"SPAM"};
    static constexpr QLatin1String archived{"ARCHIVED"};
    static constexpr QLatin1String pinned{"PINNED"};
    static constexpr QLatin1String unread{"UNREAD"};
    static constexpr QLatin1String reply{"REPLY"};
};
