#pragma once

#include "domain/email/SearchCorpus.h"

#include <optional>
#include <vector>

class SearchIndex;
struct SearchQuery;

// The words of a query matched against the mailbox, on any thread.
//
// A word (or quoted phrase) without an operator matches a message when the subject, preview or
// sender address contains it anywhere ("voice" finds "invoice"), or when any word of the message
// (its body, recipients and attachment names included) begins with it ("invo" finds "invoice"
// in a body), for a word of two characters or more; a phrase matches its words in a row, the last one whole. A word after from:, to:,
// cc:, subject: or filename: matches word beginnings in that part alone. Every word must match;
// a negated one must not. The other conditions of the query (folder, dates, flags) are the
// list's to apply: the records they read belong to the event loop's thread.
//
// Without an index (not opened yet, or unusable) only the subject, preview and sender are read.
namespace mail_search {

// The slots that match, in the order the corpus holds them; nothing when a match of a later
// generation on the same index superseded this one (see SearchIndex::match).
std::optional<std::vector<SearchCorpus::Slot>> match(
    const SearchCorpus::Snapshot &corpus, const SearchQuery &query, SearchIndex *index, quint64 generation = 0);

// The first answer of a search as you type: the newest `limit` messages (by date, as the index
// orders them) of those matching every word through the index, in the corpus's order. Each of
// them matches; what it may lack (an older match, or one found inside a word of the subject,
// preview or sender alone) the full match() brings, unless `complete` says this is that already
// (a query the index has no part in is answered whole at once).
// The first answer's size: more than a window's rows, so that the folder shown has some among them.
constexpr int kFirstPage = 100;
struct FirstPage
{
    std::vector<SearchCorpus::Slot> slots;
    bool complete = false;
};
std::optional<FirstPage> newest(const SearchCorpus::Snapshot &corpus, const SearchQuery &query, SearchIndex *index,
    int limit, quint64 generation = 0);

} // namespace mail_search
