/*
 * Keeps the mailbox and shows the part that the folder and the last search select. A message lives
 * in m_entries at a slot that never changes within an epoch; m_byId finds it by id, m_order holds
 * the slots in use in sorted order, and m_rows is the shown part of m_order. These are searched by
 * bisection, so a message's sort facts may change only after its old places have been looked up.
 * Single changes go through upsert(), remove() and refresh(); whole loads are built apart in
 * Loading and swapped in by takeIn(), which starts a new epoch.
 */
#include "domain/email/EmailListModel.h"

#include "domain/email/ShownText.h"
#include "domain/email/SearchMarks.h"
#include "domain/email/SearchQuery.h"
#include "domain/email/constants/EmailTags.h"

#include <QElapsedTimer>
#include <QPromise>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
// The work a load does per turn of the event loop (replaceInSlices): well inside a frame.
constexpr qint64 kLoadSliceMs = 8;

// Room for the mail that arrives after a load, so the first new message does not move the whole
// list.
std::size_t roomFor(qsizetype count)
{
    // An eighth more and 64 on top: 1,000 messages get room for 1000 + 125 + 64 = 1189.
    return std::size_t(count) + std::size_t(count) / 8 + 64;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
qint64 daysFromCivil(int year, int month, int day)
{
    // The year is counted from March, which puts the leap day at its end; 146097 is the number of
    // days in 400 years. For 1970-01-01 the year becomes 1969, so era 4, year 369 of it, day 306
    // of that year and day 135080 of the era: 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = int(year - era * 400);
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12, as it is the index into the table.
    return month == 2 && isLeap(year) ? 29 : days[std::size_t(month - 1)];
}

// Reads exactly `count` ASCII digits. The caller must have made sure the text is long enough;
// after a failure `value` holds what was read so far and means nothing.
bool digits(const QString &text, qsizetype from, qsizetype count, int &value)
{
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + int(c - u'0');
    }
    return true;
}

} // namespace

// The server's usual form, "2024-05-01T10:20:30Z" (optionally with ".123" and an offset in
// place of "Z"), read without QDateTime: a load of 100,000 messages spends most of its list
// time here otherwise. Any other form goes through DayGroups::parseReceivedDate, which gives
// the same result for these (tested side by side).
bool parseZonedIsoDate(const QString &text, qint64 &ms)
{
    const qsizetype size = text.size();
    // The length test comes first and covers the fixed positions read below, up to index 19.
    if (size < 20 || text.at(4) != u'-' || text.at(7) != u'-' || (text.at(10) != u'T' && text.at(10) != u' ')
        || text.at(13) != u':' || text.at(16) != u':')
        return false;
    int year, month, day, hour, minute, second, millis = 0;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day)
        || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
        return false;
    // The month is checked before the day, because daysInMonth() uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59 || year < 1)
        return false;
    qsizetype at = 19;
    // Only a fraction of exactly three digits is read here; with any other number of digits the
    // function gives up and returns false.
    if (text.at(at) == u'.') {
        if (size < at + 4 || !digits(text, at + 1, 3, millis))
            return false;
        at += 4;
    }
    int offsetMinutes = 0;
    // The size must fit exactly, so text after the zone is refused.
    if (size == at + 1 && text.at(at) == u'Z') {
        offsetMinutes = 0;
    } else if (size == at + 6 && (text.at(at) == u'+' || text.at(at) == u'-') && text.at(at + 3) == u':') {
        int offsetHours, offsetMins;
        if (!digits(text, at + 1, 2, offsetHours) || !digits(text, at + 4, 2, offsetMins) || offsetHours > 23
            || offsetMins > 59)
            return false;
        offsetMinutes = (offsetHours * 60 + offsetMins) * (text.at(at) == u'-' ? -1 : 1);
    } else {
        return false;
    }
    // The offset is subtracted to get to UTC: "1970-01-02T00:00:00+02:00" is 86,400,000 - 120 *
    // 60,000 = 79,200,000. `ms` is written only on success.
    ms = daysFromCivil(year, month, day) * kDayMs + ((hour * 60 + minute) * 60 + second) * qint64(1000) + millis
        - offsetMinutes * qint64(60'000);
    return true;
}

// A load being worked out: the new mailbox, built apart from the one the list shows.
struct EmailListModel::Loading
{
    QList<std::shared_ptr<Email>> emails;
    qsizetype next = 0; // the next of `emails` to take in
    bool sorted = false;
    qint64 startOfToday = 0; // the day the sections were worked out for
    std::vector<Entry> entries;
    QHash<QString, Slot> byId;
    SearchCorpus corpus;
    std::vector<Slot> order;
    // Ids changed in the mailbox shown meanwhile: removed (true), or upserted or refreshed.
    QHash<QString, bool> changed;
    // Finished when the load has been taken in and also when another one supersedes it, so whoever
    // waits on it is not left hanging.
    QPromise<void> done;

    void reserve(qsizetype count)
    {
        entries.reserve(roomFor(count));
        byId.reserve(count);
    }

    void add(Entry entry)
    {
        // The earlier entry is emptied, not erased: erasing it would shift the slots behind it,
        // which byId and the corpus already refer to. sort() passes over emptied entries.
        if (const auto existing = byId.constFind(entry.email->id); existing != byId.cend())
            entries[*existing].email.reset(); // a later record of the same id wins
        const auto slot = Slot(entries.size());
        // The corpus and the hash read the record through `entry`, so they come before the move
        // into the vector. The slot must be the index that push_back() is about to fill.
        corpus.add(slot, *entry.email);
        byId.insert(entry.email->id, slot);
        entries.push_back(std::move(entry));
    }

    void sort()
    {
        order.clear();
        // Takes over the spare room of the entries, so that later inserts do not reallocate the
        // order either.
        order.reserve(entries.capacity());
        for (Slot slot = 0; slot < Slot(entries.size()); ++slot) {
            if (entries[slot].email)
                order.push_back(slot);
        }
        std::sort(order.begin(), order.end(), [this](Slot a, Slot b) { return less(entries, a, b); });
        sorted = true;
    }
};

// updateDayContext() must have run before the first entry is made, since rankOf() compares with
// the day bounds it sets. It also starts the midnight timer.
EmailListModel::EmailListModel(const Clock &clock, QObject *parent)
    : QAbstractListModel(parent)
    , m_clock(clock)
    , m_dayGroups(clock)
    , m_timeFormatter(clock)
{
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, &EmailListModel::regroup);
    // With an interval of zero the timer fires once per turn of the event loop, so input and
    // painting get their turn between two slices.
    m_loadTurns.setInterval(0);
    connect(&m_loadTurns, &QTimer::timeout, this, &EmailListModel::loadSlice);
    updateDayContext();
}

// Defined here, where Loading is a complete type, as the destructor of the unique_ptr that holds
// it requires.
EmailListModel::~EmailListModel() = default;

int EmailListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EmailListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Rows hold slots whose record is set, because isShown() requires one; the pointer needs no
    // test here.
    const Entry &entry = m_entries[m_rows[std::size_t(index.row())]];
    const Email &email = *entry.email;
    switch (role) {
    case Qt::DisplayRole:
    // What the user reads to decide what a message is: no direction control reorders it.
    case SubjectRole:
        return shown_text::withoutDirectionControls(email.subject);
    case IdRole:
        return email.id;
    case PreviewRole:
        return shown_text::withoutDirectionControls(email.emailPreview);
    case MarkedSubjectRole:
        // The controls are taken out before the marks go in, so the terms are looked for in the
        // same text that SubjectRole shows.
        return search_marks::marked(shown_text::withoutDirectionControls(email.subject), m_subjectMarks);
    case MarkedPreviewRole:
        return search_marks::marked(shown_text::withoutDirectionControls(email.emailPreview), m_previewMarks);
    case ReceivedFromRole:
        return shown_text::withoutDirectionControls(email.receivedFrom);
    case SenderNameRole:
        return shown_text::withoutDirectionControls(email.senderName);
    case ReceivedDateRole:
        return email.receivedDate;
    case TimeTextRole:
        return entry.hasDate ? m_timeFormatter.listText(QDateTime::fromMSecsSinceEpoch(entry.dateMs, QTimeZone::utc()))
                             : QString();
    case SectionRole:
        // The rank doubles as the index of the section's name, so rankOf() and orderedGroups must
        // agree on the order.
        return m_day.orderedGroups.value(entry.rank);
    case TagsRole:
        return email.tags;
    case ShownTagsRole: {
        QStringList shown;
        for (const QString &tag : email.tags) {
            if (tag == EmailTags::unread || tag == EmailTags::reply)
                shown.append(tag);
        }
        return shown;
    }
    case HasAttachmentsRole:
        return !email.attachments.isEmpty();
    case IsUnreadRole:
        return entry.unread;
    case IsPinnedRole:
        return email.tags.contains(EmailTags::pinned);
    case IsTrashRole:
        return email.tags.contains(EmailTags::trash);
    default:
        return {};
    }
}

QHash<int, QByteArray> EmailListModel::roleNames() const
{
    return {
        {IdRole, "emailId"},
        {SubjectRole, "subject"},
        {PreviewRole, "emailPreview"},
        {MarkedSubjectRole, "markedSubject"},
        {MarkedPreviewRole, "markedPreview"},
        {ReceivedFromRole, "receivedFrom"},
        {SenderNameRole, "senderName"},
        {ReceivedDateRole, "receivedDate"},
        {TimeTextRole, "timeText"},
        {SectionRole, "section"},
        {TagsRole, "tags"},
        {ShownTagsRole, "shownTags"},
        {HasAttachmentsRole, "hasAttachments"},
        {IsUnreadRole, "isUnread"},
        {IsPinnedRole, "isPinned"},
        {IsTrashRole, "isTrash"},
    };
}

// ---- order ----------------------------------------------------------------------------------

bool EmailListModel::less(const std::vector<Entry> &entries, Slot a, Slot b)
{
    // Works on the vector passed in, so that a load can sort its own entries before they are the
    // model's. The slot as the last criterion makes the order total: no two messages compare
    // equal, and a bisection for a slot lands on that slot exactly.
    const Entry &x = entries[a];
    const Entry &y = entries[b];
    if (x.rank != y.rank)
        return x.rank < y.rank;
    if (x.hasDate != y.hasDate)
        return x.hasDate; // unreadable dates last
    if (x.hasDate && x.dateMs != y.dateMs)
        return x.dateMs > y.dateMs; // newest first
    return a < b;
}

bool EmailListModel::isShown(const Entry &entry) const
{
    // A search that names folders overrides the one chosen in the menu. Folders are bits, so a
    // message may be in several: the folder with value 3 is tested with 1 << 3 = 8.
    const unsigned folders = m_searchFolders ? *m_searchFolders : 1u << unsigned(m_folder);
    return entry.email && entry.listed && (entry.folders & folders);
}

void EmailListModel::setTagFacts(Entry &entry) const
{
    // Works out again what depends on the tags: folder bits, unread state and rank. For a message
    // already in the lists, call it only after its old positions were looked up and its old share
    // of the unread counts taken off. The date fields must be set before, as rankOf() reads them.
    const QStringList &tags = entry.email->tags;
    entry.folders = 0;
    for (SelectedEmailMenu menu : allSelectedEmailMenus) {
        if (selectedEmailMenuSelects(menu, tags))
            entry.folders |= quint8(1u << unsigned(menu));
    }
    entry.unread = tags.contains(EmailTags::unread);
    entry.rank = rankOf(entry);
}

quint8 EmailListModel::rankOf(const Entry &entry) const
{
    // Gives the index of the message's section: 0 for pinned mail in the inbox, then today,
    // yesterday, the weekdays, and last the older mail, where undated messages go too. Each bound
    // itself counts to the older side, and a date in the future counts as today.
    const QStringList &tags = entry.email->tags;
    if (tags.contains(EmailTags::pinned) && tags.contains(EmailTags::inbox))
        return 0;
    const auto older = quint8(m_day.orderedGroups.size() - 1);
    if (!entry.hasDate)
        return older;
    if (entry.dateMs > m_day.startOfToday)
        return 1;
    if (entry.dateMs > m_day.startOfYesterday)
        return 2;
    if (entry.dateMs <= m_day.startOfSeventhDayBack)
        return older;
    // Reached only by dates between seven days back and yesterday, so a weekday name stands for
    // one recent day.
    return m_day.weekdayRank[entry.weekday];
}

int EmailListModel::rowPosition(Slot slot) const
{
    // Gives the row of a shown slot, or for one not in m_rows the row where it would go. It relies
    // on the rows being sorted by the facts the entries hold now.
    const auto at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), slot,
                                     [this](Slot a, Slot b) { return less(a, b); });
    return int(at - m_rows.cbegin());
}

void EmailListModel::place(Slot slot)
{
    // The entry's facts must be final here: they decide the position, and later bisections look
    // for it there.
    const auto at = std::lower_bound(m_order.cbegin(), m_order.cend(), slot,
                                     [this](Slot a, Slot b) { return less(a, b); });
    m_order.insert(at, slot);
    if (!isShown(m_entries[slot]))
        return;
    const int row = rowPosition(slot);
    // m_rows changes only between the begin and end calls, as views expect the old row count until
    // then.
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, slot);
    endInsertRows();
    Q_EMIT countChanged();
}

void EmailListModel::placeAll(std::vector<Slot> slots)
{
    if (slots.empty())
        return;
    const auto ordered = [this](Slot a, Slot b) { return less(a, b); };
    // Sorts the new slots and merges them in once, instead of shifting the whole order for each
    // message as place() does.
    std::sort(slots.begin(), slots.end(), ordered);
    // Kept as an offset, because the insert may reallocate and invalidate iterators.
    const auto middle = std::ptrdiff_t(m_order.size());
    m_order.insert(m_order.end(), slots.cbegin(), slots.cend());
    std::inplace_merge(m_order.begin(), m_order.begin() + middle, m_order.end(), ordered);

    std::erase_if(slots, [this](Slot slot) { return !isShown(m_entries[slot]); });
    if (slots.empty())
        return;
    // Each run of new rows that falls between the same two rows goes in with one signal.
    for (auto first = slots.cbegin(); first != slots.cend();) {
        // With rows A, D and new slots B, C, E, the first round finds the gap before D and puts in
        // B and C as rows 1 and 2. The second finds no row after E and adds it as row 4. The gap
        // is looked up anew each round because the rows have shifted.
        const auto gap = std::lower_bound(m_rows.cbegin(), m_rows.cend(), *first, ordered);
        const auto next = gap == m_rows.cend() ? slots.cend() : std::lower_bound(first, slots.cend(), *gap, ordered);
        const auto row = int(gap - m_rows.cbegin());
        const int count = int(next - first);
        beginInsertRows({}, row, row + count - 1);
        m_rows.insert(m_rows.begin() + row, first, next);
        endInsertRows();
        first = next;
    }
    Q_EMIT countChanged();
}

void EmailListModel::unplace(Slot slot)
{
    // The counterpart of place(). It must run while the entry still has its record and its old
    // facts: the bisection needs the facts, and isShown() is false without a record, which would
    // leave the row behind.
    const auto at = std::lower_bound(m_order.cbegin(), m_order.cend(), slot,
                                     [this](Slot a, Slot b) { return less(a, b); });
    if (at != m_order.cend() && *at == slot)
        m_order.erase(at);
    if (!isShown(m_entries[slot]))
        return;
    const int row = rowPosition(slot);
    if (row >= int(m_rows.size()) || m_rows[std::size_t(row)] != slot)
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void EmailListModel::rebuildRows()
{
    // m_order is sorted already, so picking from it in order gives sorted rows. No signals are
    // sent here; callers wrap it in a model reset.
    m_rows.clear();
    for (Slot slot : m_order) {
        if (isShown(m_entries[slot]))
            m_rows.push_back(slot);
    }
}

void EmailListModel::resetRows()
{
    // For a change of what is shown, when rows anywhere in the list may come or go.
    const qsizetype before = qsizetype(m_rows.size());
    beginResetModel();
    rebuildRows();
    endResetModel();
    if (qsizetype(m_rows.size()) != before)
        Q_EMIT countChanged();
}

void EmailListModel::countUnread(const Entry &entry, int delta)
{
    // Adds `delta` to each folder the message is in, using the facts in the entry. When these
    // change, call it with -1 before and with 1 after, or the totals drift. What a search hides
    // still counts.
    if (!entry.unread)
        return;
    for (SelectedEmailMenu menu : allSelectedEmailMenus) {
        if (entry.folders & (1u << unsigned(menu)))
            m_unread[std::size_t(menu)] += delta;
    }
}

// ---- the mailbox ----------------------------------------------------------------------------

EmailListModel::Slot EmailListModel::addEntry(std::shared_ptr<Email> email)
{
    // Puts the record under a new slot at the end; emptied slots are not used again, so a slot
    // handed to a search never comes to mean another message in the same epoch. Placing and
    // counting are left to the caller.
    Entry entry = makeEntry(std::move(email));
    const auto slot = Slot(m_entries.size());
    m_corpus.add(slot, *entry.email);
    m_byId.insert(entry.email->id, slot);
    // Last, because it moves `entry`, whose record the two lines above read.
    m_entries.push_back(std::move(entry));
    return slot;
}

EmailListModel::Entry EmailListModel::makeEntry(std::shared_ptr<Email> email) const
{
    Entry entry;
    entry.email = std::move(email);
    const QString &date = entry.email->receivedDate;
    // The quick reading is tried first; DayGroups gets only what it turns down. If both fail the
    // entry stays undated.
    if (parseZonedIsoDate(date, entry.dateMs)) {
        entry.hasDate = true;
        // Named by its UTC weekday, as DayGroups names a zoned date; 1970-01-01 was a Thursday.
        const qint64 days = entry.dateMs >= 0 ? entry.dateMs / kDayMs : (entry.dateMs - kDayMs + 1) / kDayMs;
        // Gives 1 for Monday to 7 for Sunday. Day 0 is (0 + 7 + 3) % 7 + 1 = 4, a Thursday. The
        // division above rounds down for dates before 1970 as well, so one millisecond before the
        // epoch is day -1 and gives 3, a Wednesday.
        entry.weekday = quint8((days % 7 + 7 + 3) % 7 + 1);
    } else if (const std::optional<QDateTime> parsed = m_dayGroups.parseReceivedDate(date)) {
        entry.hasDate = true;
        entry.dateMs = parsed->toMSecsSinceEpoch();
        entry.weekday = quint8(parsed->date().dayOfWeek());
    }
    setTagFacts(entry);
    return entry;
}

void EmailListModel::replace(const QList<std::shared_ptr<Email>> &emails)
{
    // The whole load in one go, by the same path as a sliced one; null records are skipped.
    // takeIn() does the sorting and ends a sliced load that is under way.
    Loading loading;
    loading.startOfToday = m_day.startOfToday;
    loading.reserve(emails.size());
    for (const auto &email : emails) {
        if (email)
            loading.add(makeEntry(email));
    }
    takeIn(loading);
}

QFuture<void> EmailListModel::replaceInSlices(QList<std::shared_ptr<Email>> emails)
{
    // Only prepares the load; loadSlice() does the work from the timer. Until then the old mailbox
    // stays in place and can be changed, with noteChange() keeping track for takeIn().
    auto loading = std::make_unique<Loading>();
    loading->startOfToday = m_day.startOfToday;
    loading->reserve(emails.size());
    loading->emails = std::move(emails);
    QFuture<void> done = loading->done.future();
    loading->done.start();
    if (m_loading)
        m_loading->done.finish(); // superseded
    m_loading = std::move(loading);
    m_loadTurns.start();
    return done;
}

void EmailListModel::loadSlice()
{
    // Each call does one step: take in messages until the time is up, then sort, then swap the
    // result in. The sort and the swap are not split, so each gets a turn to itself.
    Loading &loading = *m_loading;
    QElapsedTimer slice;
    slice.start();
    if (loading.next < loading.emails.size()) {
        while (loading.next < loading.emails.size()) {
            if (const std::shared_ptr<Email> &email = loading.emails[loading.next++])
                loading.add(makeEntry(email));
            // The clock is read only after every 256th message, to keep its cost out of the loop.
            if (loading.next % 256 == 0 && slice.elapsed() >= kLoadSliceMs)
                return;
        }
        loading.emails.clear();
        return;
    }
    if (!loading.sorted) {
        loading.sort();
        return;
    }
    m_loadTurns.stop();
    // Taken out of m_loading before takeIn() runs. The changes replayed there call noteChange(),
    // which would otherwise write into the very hash being walked.
    const std::unique_ptr<Loading> finished = std::move(m_loading);
    takeIn(*finished);
    finished->done.finish();
}

void EmailListModel::takeIn(Loading &loading)
{
    if (m_loading && m_loading.get() != &loading) {
        // A replace() supersedes a load being worked out.
        m_loadTurns.stop();
        m_loading->done.finish();
        m_loading.reset();
    }
    // The ranks were worked out against the old day's bounds, so they and the order built on them
    // no longer hold.
    if (loading.startOfToday != m_day.startOfToday) {
        // A new day began while the load was worked out.
        for (Entry &entry : loading.entries) {
            if (entry.email)
                entry.rank = rankOf(entry);
        }
        loading.sorted = false;
    }
    if (!loading.sorted)
        loading.sort();
    // What the mailbox shown holds of the ids changed meanwhile, before it goes.
    QHash<QString, std::shared_ptr<Email>> carried;
    // Only ids that were not removed are looked up. A null result means the id was refreshed
    // without being in the mailbox shown; the replay below then refreshes the loaded record.
    for (auto it = loading.changed.cbegin(); it != loading.changed.cend(); ++it) {
        if (!it.value())
            carried.insert(it.key(), find(it.key()));
    }

    beginResetModel();
    // Slots now mean other messages, so results of searches begun before this point must be
    // refused; applySearch() and recordsOf() compare this number.
    ++m_epoch;
    m_entries.swap(loading.entries);
    m_byId.swap(loading.byId);
    std::swap(m_corpus, loading.corpus);
    m_order.swap(loading.order);
    // Counted afresh from m_order, which leaves out the entries emptied as duplicates.
    m_unread.fill(0);
    for (Slot slot : m_order)
        countUnread(m_entries[slot], 1);
    rebuildRows();
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT mailboxSizeChanged();
    Q_EMIT unreadCountsChanged();

    // The load was requested before these changes, so they are applied on top of it, each as its
    // own signalled change after the reset.
    for (auto it = loading.changed.cbegin(); it != loading.changed.cend(); ++it) {
        if (it.value())
            remove(it.key());
        else if (std::shared_ptr<Email> record = carried.value(it.key()))
            upsert(std::move(record));
        else
            refresh(it.key());
    }
}

void EmailListModel::noteChange(const QString &id, bool removed)
{
    // Keeps one note per id, the latest: a message removed and then delivered again is carried
    // over, not removed.
    if (m_loading)
        m_loading->changed.insert(id, removed);
}

void EmailListModel::upsert(std::shared_ptr<Email> email)
{
    if (!email)
        return;
    noteChange(email->id, false);
    const auto existing = m_byId.constFind(email->id);
    if (existing != m_byId.cend()) {
        const Slot old = *existing;
        // The same object again: its fields may have changed in place, so only the facts taken
        // from it are renewed.
        if (m_entries[old].email == email) {
            refresh(email->id);
            return;
        }
        // The newer record takes the message's place: one row per id.
        unplace(old);
        countUnread(m_entries[old], -1);
        // Emptied only after unplace(), which needs the record. The slot stays unused and the new
        // record gets one of its own, so a search begun earlier does not take the new text for the
        // old.
        m_entries[old].email.reset();
        m_byId.erase(existing);
        const Slot slot = addEntry(std::move(email));
        countUnread(m_entries[slot], 1);
        place(slot);
        Q_EMIT unreadCountsChanged();
        return;
    }
    const Slot slot = addEntry(std::move(email));
    countUnread(m_entries[slot], 1);
    place(slot);
    Q_EMIT mailboxSizeChanged();
    if (m_entries[slot].unread)
        Q_EMIT unreadCountsChanged();
}

void EmailListModel::upsertMany(const QList<std::shared_ptr<Email>> &emails)
{
    // Kept for comparison at the end, so that a batch of new messages announces its size and its
    // unread counts once instead of once per message.
    const qsizetype sizeBefore = m_byId.size();
    const auto unreadBefore = m_unread;
    std::vector<Slot> added;
    added.reserve(std::size_t(emails.size()));
    for (const std::shared_ptr<Email> &email : emails) {
        if (!email)
            continue;
        // Also true for an id that comes twice in this list, since addEntry() registers it at
        // once. The first copy must then be in m_order before upsert() can take it out again.
        if (m_byId.contains(email->id)) {
            // Delivered again (rare): what came before it goes in first, then the one-row path.
            placeAll(std::exchange(added, {}));
            upsert(email);
            continue;
        }
        noteChange(email->id, false);
        const Slot slot = addEntry(email);
        countUnread(m_entries[slot], 1);
        added.push_back(slot);
    }
    placeAll(std::move(added));
    if (m_byId.size() != sizeBefore)
        Q_EMIT mailboxSizeChanged();
    if (m_unread != unreadBefore)
        Q_EMIT unreadCountsChanged();
}

void EmailListModel::remove(const QString &id)
{
    // Noted even for an id the mailbox shown does not hold, because the load under way may bring
    // it.
    noteChange(id, true);
    const auto existing = m_byId.constFind(id);
    if (existing == m_byId.cend())
        return;
    const Slot slot = *existing;
    // Row, count, record and id go in this order: the first two steps read facts that belong to
    // the record. The signals come last, when all the lists agree again.
    unplace(slot);
    countUnread(m_entries[slot], -1);
    const bool wasUnread = m_entries[slot].unread;
    m_entries[slot].email.reset();
    m_byId.erase(existing);
    Q_EMIT mailboxSizeChanged();
    if (wasUnread)
        Q_EMIT unreadCountsChanged();
}

void EmailListModel::refresh(const QString &id)
{
    // Also for a message the mailbox shown does not hold (yet): a load may; a removal stays one.
    if (m_loading && !m_loading->changed.contains(id))
        noteChange(id, false);
    const auto existing = m_byId.constFind(id);
    if (existing == m_byId.cend())
        return;
    const Slot slot = *existing;
    Entry &entry = m_entries[slot];
    // Old row and old place in the order are looked up now: once the tags' facts change, a
    // bisection by them would look in the wrong spot.
    const bool wasShown = isShown(entry);
    const int oldRow = wasShown ? rowPosition(slot) : -1;
    const auto oldAt = std::lower_bound(m_order.cbegin(), m_order.cend(), slot,
                                        [this](Slot a, Slot b) { return less(a, b); });
    const Entry before = entry;

    countUnread(entry, -1);
    setTagFacts(entry);
    countUnread(entry, 1);
    // Folders count as well: an unread message that moves from one to another changes both counts.
    const bool unreadChanged = before.unread != entry.unread || before.folders != entry.folders;

    // The date is not read again here, so the place in the order can change only with the rank.
    // The slot is taken out first, since the bisection needs the remaining order to be sorted.
    if (before.rank != entry.rank) {
        if (oldAt != m_order.cend() && *oldAt == slot)
            m_order.erase(oldAt);
        const auto newAt = std::lower_bound(m_order.cbegin(), m_order.cend(), slot,
                                            [this](Slot a, Slot b) { return less(a, b); });
        m_order.insert(newAt, slot);
    }

    const bool nowShown = isShown(entry);
    if (wasShown && nowShown) {
        // Where the row goes among the others (the row itself left out).
        m_rows.erase(m_rows.begin() + oldRow);
        const int newRow = rowPosition(slot);
        if (newRow == oldRow) {
            m_rows.insert(m_rows.begin() + newRow, slot);
        } else {
            // Put back for the moment, because beginMoveRows() must be called while the rows are
            // still as the views know them.
            m_rows.insert(m_rows.begin() + oldRow, slot);
            // Qt counts the destination in the rows before the move, hence the extra one on the
            // way down. When A in A, B, C, D goes behind C, newRow is 2 without A, and the
            // destination is 3, in front of D.
            beginMoveRows({}, oldRow, oldRow, {}, newRow > oldRow ? newRow + 1 : newRow);
            m_rows.erase(m_rows.begin() + oldRow);
            m_rows.insert(m_rows.begin() + newRow, slot);
            endMoveRows();
        }
        const QModelIndex changed = index(newRow);
        // Sent even when the row stays where it is, since tags shown in it may differ.
        Q_EMIT dataChanged(changed, changed);
    } else if (wasShown) {
        beginRemoveRows({}, oldRow, oldRow);
        m_rows.erase(m_rows.begin() + oldRow);
        endRemoveRows();
        Q_EMIT countChanged();
    } else if (nowShown) {
        const int row = rowPosition(slot);
        beginInsertRows({}, row, row);
        m_rows.insert(m_rows.begin() + row, slot);
        endInsertRows();
        Q_EMIT countChanged();
    }
    if (unreadChanged)
        Q_EMIT unreadCountsChanged();
}

std::shared_ptr<Email> EmailListModel::find(const QString &id) const
{
    // Finds messages whatever the folder or search, unlike rowOf().
    const auto existing = m_byId.constFind(id);
    return existing == m_byId.cend() ? nullptr : m_entries[*existing].email;
}

QList<std::shared_ptr<Email>> EmailListModel::emails() const
{
    QList<std::shared_ptr<Email>> listed;
    listed.reserve(m_byId.size());
    // Goes through the slots, so the result is in the order the records came in, not in row order.
    // It follows the last search but not the folder.
    for (const Entry &entry : m_entries) {
        if (entry.email && entry.listed)
            listed.append(entry.email);
    }
    return listed;
}

QList<int> EmailListModel::unreadCounts() const
{
    return QList<int>(m_unread.cbegin(), m_unread.cend());
}

void EmailListModel::setFolder(SelectedEmailMenu folder)
{
    if (m_folder == folder)
        return;
    m_folder = folder;
    // A folder chosen in the menu is the one shown, whatever in: the last search named.
    m_searchFolders.reset();
    resetRows();
}

// ---- search ---------------------------------------------------------------------------------

EmailListModel::SearchSnapshot EmailListModel::searchSnapshot() const
{
    // The epoch and the slot count say later which entries the result speaks of: within an epoch
    // slots are only added, so those below the count still mean the same messages.
    return {m_corpus.snapshot(), m_epoch, Slot(m_entries.size())};
}

bool EmailListModel::applySearch(const SearchSnapshot &snapshot, const std::vector<Slot> &found,
                                 const SearchQuery &conditions)
{
    if (snapshot.epoch != m_epoch)
        return false;
    // One flag per slot of the snapshot, so found slots may come in any order. Slots added after
    // the snapshot keep their `listed` as it is, because the search has not seen them.
    std::vector<bool> matched(snapshot.slotCount, false);
    for (Slot slot : found) {
        // The text search supplies `found`; the conditions on state and date are tested here,
        // against the entries as they are now.
        if (slot < snapshot.slotCount && meets(m_entries[slot], conditions))
            matched[slot] = true;
    }
    for (Slot slot = 0; slot < snapshot.slotCount; ++slot)
        m_entries[slot].listed = matched[slot];
    m_subjectMarks.clear();
    m_previewMarks.clear();
    for (const SearchQuery::Term &term : conditions.terms) {
        // A term that must not occur has nothing to mark.
        if (term.negated)
            continue;
        if (term.field == SearchQuery::Field::Any || term.field == SearchQuery::Field::Subject)
            m_subjectMarks.append(term.text);
        if (term.field == SearchQuery::Field::Any)
            m_previewMarks.append(term.text);
    }
    if (conditions.anywhere) {
        // Bits 0 to 6 without the one of lastHeading.
        m_searchFolders = quint8(0x7f & ~(1u << unsigned(SelectedEmailMenu::lastHeading)));
    } else if (conditions.folder) {
        m_searchFolders = quint8(1u << unsigned(*conditions.folder));
    } else {
        m_searchFolders.reset();
    }
    // A reset also makes views ask again for the marked texts, which change even when the same
    // rows stay.
    resetRows();
    return true;
}

bool EmailListModel::meets(const Entry &entry, const SearchQuery &conditions)
{
    // Conditions not set let every message pass. An emptied slot fails, as a message may have been
    // removed while the search ran.
    if (!entry.email)
        return false;
    if (conditions.unread && entry.unread != *conditions.unread)
        return false;
    if (conditions.pinned && entry.email->tags.contains(EmailTags::pinned) != *conditions.pinned)
        return false;
    // `isEmpty()` says the opposite of "has an attachment", so equal values mean a mismatch.
    if (conditions.hasAttachment && entry.email->attachments.isEmpty() == *conditions.hasAttachment)
        return false;
    // Without a date a message meets no date limit. The range includes notBeforeMs and excludes
    // beforeMs, so adjoining ranges share no message.
    if ((conditions.notBeforeMs || conditions.beforeMs) && !entry.hasDate)
        return false;
    if (conditions.notBeforeMs && entry.dateMs < *conditions.notBeforeMs)
        return false;
    return !conditions.beforeMs || entry.dateMs < *conditions.beforeMs;
}

QList<std::shared_ptr<Email>> EmailListModel::recordsOf(const SearchSnapshot &snapshot,
                                                        const std::vector<Slot> &found) const
{
    QList<std::shared_ptr<Email>> records;
    // Slots of an earlier epoch would name other messages, so the answer is empty.
    if (snapshot.epoch != m_epoch)
        return records;
    records.reserve(qsizetype(found.size()));
    for (Slot slot : found) {
        if (slot < m_entries.size() && m_entries[slot].email)
            records.append(m_entries[slot].email);
    }
    return records;
}

// ---- rows -----------------------------------------------------------------------------------

int EmailListModel::rowOf(const QString &id) const
{
    const auto existing = m_byId.constFind(id);
    if (existing == m_byId.cend() || !isShown(m_entries[*existing]))
        return -1;
    const int row = rowPosition(*existing);
    // rowPosition() gives a place even for a slot that is not there, so the row is compared before
    // it is returned.
    return row < int(m_rows.size()) && m_rows[std::size_t(row)] == *existing ? row : -1;
}

QString EmailListModel::idAt(int row) const
{
    const std::shared_ptr<Email> email = at(row);
    return email ? email->id : QString();
}

std::shared_ptr<Email> EmailListModel::at(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return m_entries[m_rows[std::size_t(row)]].email;
}

// ---- days -----------------------------------------------------------------------------------

void EmailListModel::updateDayContext()
{
    // Sets the bounds and section ranks that rankOf() uses. Ranks already stored in entries do not
    // follow by themselves: regroup() works them out again, and takeIn() does so for a load begun
    // on an earlier day.
    const QTimeZone zone = m_clock.localZone();
    const QDateTime startOfToday(m_clock.now().toTimeZone(zone).date(), QTime(0, 0), zone);
    m_day.startOfToday = startOfToday.toMSecsSinceEpoch();
    m_day.startOfYesterday = m_day.startOfToday - kDayMs;
    m_day.startOfSeventhDayBack = m_day.startOfToday - 7 * kDayMs;
    m_day.orderedGroups = m_dayGroups.getOrderedGroups();
    // Indexed by weekday number, 1 to 7, as the entries store it; index 0 is not filled.
    for (int weekday = 1; weekday <= 7; ++weekday)
        m_day.weekdayRank[std::size_t(weekday)] = quint8(m_day.orderedGroups.indexOf(DayGroups::weekdayName(weekday)));
    scheduleMidnight();
}

void EmailListModel::scheduleMidnight()
{
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    const QDateTime tomorrow(m_clock.now().toTimeZone(m_clock.localZone()).date().addDays(1), QTime(0, 0),
                             m_clock.localZone());
    // Fires a second after midnight, so that the date has surely changed: at 23:00 it waits
    // 3,600,000 + 1000 ms. The upper limit of 25 hours leaves room for a day on which the clocks
    // go back.
    const qint64 wait = std::clamp<qint64>(tomorrow.toMSecsSinceEpoch() - now + 1000, 1000, kDayMs + 3'600'000);
    m_midnight.start(std::chrono::milliseconds(wait));
}

void EmailListModel::regroup()
{
    // A new day can rename the section of any row, so the whole list is reset. The same messages
    // stay shown, hence no countChanged. updateDayContext() comes first, as the ranks depend on
    // it, and starts the timer for the next midnight.
    beginResetModel();
    updateDayContext();
    // Goes by m_order, which holds no emptied slots; rankOf() reads the record and must not be
    // given one without it.
    for (Slot slot : m_order)
        m_entries[slot].rank = rankOf(m_entries[slot]);
    std::sort(m_order.begin(), m_order.end(), [this](Slot a, Slot b) { return less(a, b); });
    rebuildRows();
    endResetModel();
}

std::size_t EmailListModel::overheadBytes() const
{
    // The hash's nodes hold the id (a shared copy of the record's) and the slot; spans add about
    // a pointer's worth per entry.
    const std::size_t hashBytes = std::size_t(m_byId.capacity()) * (sizeof(QString) + sizeof(Slot) + sizeof(void *));
    // Counts capacities, not sizes, since reserved room takes memory too. The message records
    // themselves are not included.
    return m_entries.capacity() * sizeof(Entry) + hashBytes + m_order.capacity() * sizeof(Slot)
        + m_rows.capacity() * sizeof(Slot) + m_corpus.byteSize();
}
