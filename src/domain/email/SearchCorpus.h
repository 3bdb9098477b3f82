#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Email;

// The searchable text of the mailbox, kept apart from the records so that a search can run on a
// worker thread while the event loop goes on taking in mail.
//
// Each message contributes one line: its subject, preview and sender address, folded as
// SearchQuery::fold does (lower case, no accents), as UTF-8, separated by control characters that typed text never holds. Lines live in chunks of a
// bounded size. A chunk is never changed while a search holds it: adding to a chunk that a
// snapshot still shares copies it first (copy on write), so a snapshot is a few pointers and a
// search never locks anything. A message is identified by the slot number it was added with;
// removed messages are not taken out (the caller drops their slots from results), so the corpus
// is rebuilt when the whole mailbox is replaced.
class SearchCorpus
{
public:
    using Slot = std::uint32_t;

    struct Chunk
    {
        std::string text;
        std::vector<std::uint32_t> ends; // end offset of each line in `text`
        std::vector<Slot> slots;         // the slot of each line
        std::vector<qint64> keys;        // the word index's key of each line's message
    };

    // What a search reads: immutable chunks.
    using Snapshot = std::vector<std::shared_ptr<const Chunk>>;

    void clear();
    void add(Slot slot, const Email &email);
    Snapshot snapshot() const;

    // The slots whose subject, preview or sender address contains `query`, compared folded (in
    // lower case, without accents), in the order they were added. Safe on any thread.
    static std::vector<Slot> search(const Snapshot &snapshot, const QString &query);

    // The folded needle as the corpus holds text; empty when the query cannot be looked up
    // in the corpus (it holds a separator), see search().
    static std::string needleOf(const QString &query);

    // Bytes held, for the memory figures of benchmarks.
    std::size_t byteSize() const;

private:
    static constexpr std::size_t kChunkBytes = 256 * 1024;
    std::vector<std::shared_ptr<Chunk>> m_chunks;
};
