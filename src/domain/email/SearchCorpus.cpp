#include "domain/email/SearchCorpus.h"

#include "domain/email/Email.h"
#include "domain/email/SearchIndex.h"
#include "domain/email/SearchQuery.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

constexpr char kFieldSeparator = '\x1f';
constexpr char kLineSeparator = '\x1e';

void appendField(std::string &text, const QString &field)
{
    // ASCII text (most fields) is lower-cased straight into the chunk: SearchQuery::fold gives the
    // same bytes for it, at many times the cost, and it is most of a load's time.
    const qsizetype size = field.size();
    const QChar *chars = field.constData();
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= chars[i].unicode();
    if (any < 0x80) {
        const std::size_t at = text.size();
        text.resize(at + std::size_t(size));
        char *out = text.data() + at;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = chars[i].unicode();
            out[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        return;
    }
    const QByteArray lower = SearchQuery::fold(field).toUtf8();
    text.append(lower.constData(), std::size_t(lower.size()));
}

// The first occurrence of `needle` in `haystack` at or after `from`, or npos.
std::size_t find(std::string_view haystack, std::string_view needle, std::size_t from)
{
    const std::size_t length = needle.size();
    const std::size_t size = haystack.size();
    const char *text = haystack.data();
    if (from + length > size)
        return std::string_view::npos;
    if (length == 1) {
        const void *hit = std::memchr(text + from, needle[0], size - from);
        return hit ? std::size_t(static_cast<const char *>(hit) - text) : std::string_view::npos;
    }
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen candidate starts at a time, kept when both the needle's first and last bytes match
    // there; only those are compared whole. The C library's searches are much slower for the
    // short needles of the first keystrokes (a byte-by-byte loop for two bytes).
    const std::size_t lastStart = size - length;
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    std::size_t at = from;
    for (; at + 15 <= lastStart; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + length - 1));
        auto candidates = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (candidates) {
            const auto bit = unsigned(std::countr_zero(candidates));
            if (length == 2 || std::memcmp(text + at + bit + 1, needle.data() + 1, length - 2) == 0)
                return at + bit;
            candidates &= candidates - 1;
        }
    }
    for (; at <= lastStart; ++at) {
        if (text[at] == needle[0] && std::memcmp(text + at, needle.data(), length) == 0)
            return at;
    }
    return std::string_view::npos;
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
    // A chunk's text gets its whole room at once (no doubling past it), also when copied.
    const auto fresh = [] {
        auto chunk = std::make_shared<Chunk>();
        chunk->text.reserve(kChunkBytes + 4096);
        return chunk;
    };
    if (m_chunks.empty() || m_chunks.back()->text.size() >= kChunkBytes) {
        m_chunks.push_back(fresh());
    } else if (m_chunks.back().use_count() > 1) {
        // A search holds this chunk: it keeps its copy, this one goes on growing.
        auto copy = fresh();
        copy->text = m_chunks.back()->text;
        copy->ends = m_chunks.back()->ends;
        copy->slots = m_chunks.back()->slots;
        copy->keys = m_chunks.back()->keys;
        m_chunks.back() = std::move(copy);
    }
    Chunk &chunk = *m_chunks.back();
    appendField(chunk.text, email.subject);
    chunk.text.push_back(kFieldSeparator);
    appendField(chunk.text, email.emailPreview);
    chunk.text.push_back(kFieldSeparator);
    appendField(chunk.text, email.receivedFrom);
    chunk.text.push_back(kLineSeparator);
    chunk.ends.push_back(std::uint32_t(chunk.text.size()));
    chunk.slots.push_back(slot);
    chunk.keys.push_back(SearchIndex::keyOf(email));
}

SearchCorpus::Snapshot SearchCorpus::snapshot() const
{
    return Snapshot(m_chunks.cbegin(), m_chunks.cend());
}

std::string SearchCorpus::needleOf(const QString &query)
{
    const QByteArray lower = SearchQuery::fold(query).toUtf8();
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
            + chunk->slots.capacity() * sizeof(Slot) + chunk->keys.capacity() * sizeof(qint64) + sizeof(Chunk);
    return bytes;
}
