#include "domain/email/MailSearch.h"

#include "domain/email/SearchIndex.h"
#include "domain/email/SearchQuery.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

namespace {

using Slot = SearchCorpus::Slot;

QString columnsOf(SearchQuery::Field field)
{
    switch (field) {
    case SearchQuery::Field::Any:
        return {};
    case SearchQuery::Field::From:
        return QStringLiteral("sender");
    case SearchQuery::Field::To:
        return QStringLiteral("delivered");
    case SearchQuery::Field::Cc:
        return QStringLiteral("cc");
    case SearchQuery::Field::Subject:
        return QStringLiteral("subject");
    case SearchQuery::Field::Filename:
        return QStringLiteral("files");
    }
    return {};
}

// The keys the index found, for a lookup per line of the corpus: keys are hashes already (and
// never negative), so their low bits place them, and a lookup is a probe or two where a binary
// search over 100,000 keys takes seventeen.
class KeySet
{
public:
    explicit KeySet(const std::vector<qint64> &keys)
        : m_slots(std::bit_ceil(keys.size() * 2 + 1), kEmpty)
        , m_mask(m_slots.size() - 1)
    {
        for (const qint64 key : keys) {
            std::size_t at = std::size_t(key) & m_mask;
            while (m_slots[at] != kEmpty && m_slots[at] != key)
                at = (at + 1) & m_mask;
            m_slots[at] = key;
        }
    }
    bool contains(qint64 key) const
    {
        for (std::size_t at = std::size_t(key) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return true;
            if (m_slots[at] == kEmpty)
                return false;
        }
    }

private:
    static constexpr qint64 kEmpty = -1;
    std::vector<qint64> m_slots;
    std::size_t m_mask;
};

// A prefix is asked for as the whole words it begins when they are at most this many.
constexpr int kSpelledOut = 64;

// One letter is the start of most words of any mail: it is looked for in the subject, preview
// and sender alone, which answers at once, instead of in every word.
QString expressionOf(const SearchQuery::Term &term)
{
    return term.text.size() < 2 ? QString() : SearchIndex::expression(term.text, columnsOf(term.field), !term.phrase);
}

// The slot count the corpus needs room for.
Slot slotCountOf(const SearchCorpus::Snapshot &corpus)
{
    Slot slotCount = 0;
    for (const auto &chunk : corpus) {
        if (!chunk->slots.empty())
            slotCount = std::max(slotCount, Slot(*std::max_element(chunk->slots.cbegin(), chunk->slots.cend()) + 1));
    }
    return slotCount;
}

} // namespace

namespace mail_search {

std::optional<FirstPage> newest(
    const SearchCorpus::Snapshot &corpus, const SearchQuery &query, SearchIndex *index, int limit, quint64 generation)
{
    // The index answers the words it holds in one query, newest first, limited; the words it has
    // no part in (one letter) are then looked for in the corpus lines of those messages alone.
    QStringList wanted;
    QStringList unwanted;
    std::vector<std::string> lineMust;
    std::vector<std::string> lineMustNot;
    const bool indexed = index && index->isOpen();
    for (const SearchQuery::Term &term : query.terms) {
        // A word being typed is spelled out as the whole words it begins (where they are few):
        // an exclusion keeps the prefix, which leaves nothing out by mistake.
        const QString expression = indexed && !term.negated && !term.phrase && term.text.size() >= 2
            ? index->spelledOut(term.text, columnsOf(term.field), kSpelledOut)
            : expressionOf(term);
        if (!expression.isEmpty())
            (term.negated ? unwanted : wanted).append(u'(' + expression + u')');
        if (term.field != SearchQuery::Field::Any)
            continue;
        std::string needle = SearchCorpus::needleOf(term.text);
        if (needle.empty())
            continue;
        if (term.negated)
            lineMustNot.push_back(std::move(needle));
        else if (expression.isEmpty())
            lineMust.push_back(std::move(needle));
    }
    if (!indexed || wanted.isEmpty() || limit <= 0) {
        std::optional<std::vector<Slot>> all = match(corpus, query, index, generation);
        if (!all)
            return std::nullopt;
        return FirstPage { std::move(*all), true };
    }
    QString expression = wanted.join(QStringLiteral(" AND "));
    for (const QString &part : std::as_const(unwanted))
        expression += QStringLiteral(" NOT ") + part;
    const std::optional<std::vector<qint64>> keys = index->match(expression, generation, limit);
    if (!keys)
        return std::nullopt;
    FirstPage page;
    if (keys->empty())
        return page;
    const KeySet found(*keys);
    for (const auto &chunk : corpus) {
        for (std::size_t line = 0; line < chunk->keys.size(); ++line) {
            if (!found.contains(chunk->keys[line]))
                continue;
            const std::size_t begin = line == 0 ? 0 : chunk->ends[line - 1];
            const std::string_view text = std::string_view(chunk->text).substr(begin, chunk->ends[line] - begin);
            const auto holds = [text](const std::string &needle) { return text.find(needle) != text.npos; };
            if (std::all_of(lineMust.cbegin(), lineMust.cend(), holds)
                && std::none_of(lineMustNot.cbegin(), lineMustNot.cend(), holds))
                page.slots.push_back(chunk->slots[line]);
        }
    }
    return page;
}

std::optional<std::vector<Slot>> match(
    const SearchCorpus::Snapshot &corpus, const SearchQuery &query, SearchIndex *index, quint64 generation)
{
    const Slot slotCount = slotCountOf(corpus);
    // 1: still a candidate. Terms with nothing to look for leave every message in.
    std::vector<char> kept(slotCount, 1);
    std::vector<char> hit(slotCount);
    const bool indexed = index && index->isOpen();
    for (const SearchQuery::Term &term : query.terms) {
        std::fill(hit.begin(), hit.end(), 0);
        bool asked = false;
        if (term.field == SearchQuery::Field::Any) {
            if (!SearchCorpus::needleOf(term.text).empty()) {
                asked = true;
                for (Slot slot : SearchCorpus::search(corpus, term.text))
                    hit[slot] = 1;
            }
        }
        const QString expression = expressionOf(term);
        if (indexed && !expression.isEmpty()) {
            asked = true;
            const std::optional<std::vector<qint64>> keys = index->match(expression, generation);
            if (!keys)
                return std::nullopt;
            if (!keys->empty()) {
                const KeySet found(*keys);
                for (const auto &chunk : corpus) {
                    for (std::size_t line = 0; line < chunk->keys.size(); ++line) {
                        if (found.contains(chunk->keys[line]))
                            hit[chunk->slots[line]] = 1;
                    }
                }
            }
        }
        if (!asked)
            continue;
        for (Slot slot = 0; slot < slotCount; ++slot)
            kept[slot] = char(kept[slot] && (hit[slot] != term.negated));
    }
    std::vector<Slot> found;
    for (const auto &chunk : corpus) {
        for (Slot slot : chunk->slots) {
            if (kept[slot])
                found.push_back(slot);
        }
    }
    return found;
}

} // namespace mail_search
