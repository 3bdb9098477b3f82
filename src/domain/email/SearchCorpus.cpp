#include "domain/email/SearchCorpus.h"

#include "domain/email/Email.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr char kFieldSeparator = '\x1f';
constexpr char kLineSeparator = '\x1e';

void appendField(std::string &text, const QString &field)
{
    const QByteArray lower = field.toLower().toUtf8();
    text.append(lower.constData(), std::size_t(lower.size()));
}

// The first occurrence of `needle` in `haystack` at or after `from`, or npos.
std::size_t find(std::string_view haystack, std::string_view needle, std::size_t from)
{
#if defined(__GLIBC__)
    // glibc's memmem is a two-way search with a vectorised first-byte scan: several times the
    // speed of a generic find on long texts.
    const void *hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit ? std::size_t(static_cast<const char *>(hit) - haystack.data()) : std::string_view::npos;
#else
    return haystack.find(needle, from);
#endif
}

} // namespace

void SearchCorpus::clear()
{
    m_chunks.clear();
}

void SearchCorpus::add(Slot slot, const Email &email)
{
    if (m_chunks.empty() || m_chunks.back()->text.size() >= kChunkBytes)
        m_chunks.push_back(std::make_shared<Chunk>());
    else if (m_chunks.back().use_count() > 1)
        // A search holds this chunk: it keeps its copy, this one goes on growing.
        m_chunks.back() = std::make_shared<Chunk>(*m_chunks.back());
    Chunk &chunk = *m_chunks.back();
    appendField(chunk.text, email.subject);
    chunk.text.push_back(kFieldSeparator);
    appendField(chunk.text, email.emailPreview);
    chunk.text.push_back(kFieldSeparator);
    appendField(chunk.text, email.receivedFrom);
    chunk.text.push_back(kLineSeparator);
    chunk.ends.push_back(std::uint32_t(chunk.text.size()));
    chunk.slots.push_back(slot);
}

SearchCorpus::Snapshot SearchCorpus::snapshot() const
{
    return Snapshot(m_chunks.cbegin(), m_chunks.cend());
}

std::string SearchCorpus::needleOf(const QString &query)
{
    const QByteArray lower = query.toLower().toUtf8();
    if (lower.contains(kFieldSeparator) || lower.contains(kLineSeparator))
        return {};
    return std::string(lower.constData(), std::size_t(lower.size()));
}

std::vector<SearchCorpus::Slot> SearchCorpus::search(const Snapshot &snapshot, const QString &query)
{
    std::vector<Slot> found;
    if (query.isEmpty()) {
        for (const auto &chunk : snapshot)
            found.insert(found.end(), chunk->slots.cbegin(), chunk->slots.cend());
        return found;
    }
    // A query holding a separator could only match across fields: it matches nothing.
    const std::string needle = needleOf(query);
    if (needle.empty())
        return found;
    for (const auto &chunk : snapshot) {
        const std::string_view text(chunk->text);
        std::size_t line = 0;
        std::size_t at = find(text, needle, 0);
        while (at != std::string_view::npos) {
            // The line holding the hit: lines are short, so walking forward beats a binary search.
            while (chunk->ends[line] <= at)
                ++line;
            found.push_back(chunk->slots[line]);
            // The next hit that counts starts on the next line.
            const std::size_t next = chunk->ends[line];
            ++line;
            if (next >= text.size())
                break;
            at = find(text, needle, next);
        }
    }
    return found;
}

std::size_t SearchCorpus::byteSize() const
{
    std::size_t bytes = 0;
    for (const auto &chunk : m_chunks)
        bytes += chunk->text.capacity() + chunk->ends.capacity() * sizeof(std::uint32_t)
            + chunk->slots.capacity() * sizeof(Slot) + sizeof(Chunk);
    return bytes;
}
