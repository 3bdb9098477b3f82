#pragma once

#include "domain/email/DayGroups.h"
#include "domain/email/Email.h"
#include "domain/email/SearchCorpus.h"
#include "domain/email/SearchQuery.h"
#include "domain/email/constants/SelectedEmailMenu.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The server's usual date form ("2024-05-01T10:20:30Z", optionally with milliseconds and an
// offset) as milliseconds since the epoch, read without QDateTime; false for any other form.
bool parseZonedIsoDate(const QString &text, qint64 &ms);

// The mailbox in memory and the list the screens show of it.
//
// The mailbox: one entry per message id (a message delivered again replaces its entry), holding
// the store's shared record and what the list needs of it, worked out once: the received date as
// a number, the folders its tags place it in, whether it is unread. An entry is "listed" unless
// the last search left it out; the listed entries are the mail service's `emails`.
//
// The rows: the listed messages of one folder, in sections ("PINNED", "TODAY", ..., "LAST WEEK OR
// OLDER", see DayGroups), each section newest first; a message whose date cannot be read comes
// last in "LAST WEEK OR OLDER" (or "PINNED") with no time. All messages are kept in that order
// whatever their folder, so a folder's rows are one pass over it. A single change (a message
// added, removed, re-tagged) inserts, removes, moves or changes single rows; only a load, a
// search, a folder switch or a new day reset the model. At the first moment of a new local day
// the sections are worked out again.
class EmailListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // How many messages the mailbox holds, listed or not: a search that finds nothing leaves
    // the mailbox as it is.
    Q_PROPERTY(int mailboxSize READ mailboxSize NOTIFY mailboxSizeChanged)
    // Unread messages per folder, by SelectedEmailMenu position, whether listed or not.
    Q_PROPERTY(QList<int> unreadCounts READ unreadCounts NOTIFY unreadCountsChanged)

public:
    using Slot = SearchCorpus::Slot;

    enum Role {
        IdRole = Qt::UserRole + 1,
        SubjectRole,
        PreviewRole,
        ReceivedFromRole,
        SenderNameRole,
        ReceivedDateRole,
        TimeTextRole, // "09:30 AM", "Mar 4, 1998" in the oldest section (TimeFormatter::listText), empty for a date that cannot be read
        SectionRole,  // the day section's name
        TagsRole,
        ShownTagsRole, // the tags a row shows: "UNREAD" and "REPLY", in the message's order
        HasAttachmentsRole,
        IsUnreadRole,
        IsPinnedRole,
        IsTrashRole,
        // The subject and preview as styled text with the last search's words marked; empty
        // when none occurs (the row then shows the plain text).
        MarkedSubjectRole,
        MarkedPreviewRole,
    };
    Q_ENUM(Role)

    explicit EmailListModel(const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~EmailListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The mailbox.
    // Replaces every message (a load): all listed, one entry per id (the last record wins).
    void replace(const QList<std::shared_ptr<Email>> &emails);
    // The same for a large load, without holding the event loop for long: the new mailbox is
    // worked out a few milliseconds at a time across event-loop turns while the list keeps the
    // old one, then taken in with one reset. Changes made meanwhile (upsert, remove, refresh)
    // carry over into it; a later load or replace() supersedes it. The future finishes once the
    // mailbox was replaced or the load superseded.
    QFuture<void> replaceInSlices(QList<std::shared_ptr<Email>> emails);
    // Adds a message, listed, or replaces the record of the same id.
    void upsert(std::shared_ptr<Email> email);
    // The same for many messages at once (an import's batch): the rows that land side by side
    // come in with one insert, the counts change once. One by one, each message of a burst
    // would move the rows after it and make a view lay its rows out again.
    void upsertMany(const QList<std::shared_ptr<Email>> &emails);
    // Removes the message with that id.
    void remove(const QString &id);
    // Takes in a change of the record's tags (made on the shared record).
    void refresh(const QString &id);
    std::shared_ptr<Email> find(const QString &id) const;
    // The listed messages in mailbox order (first added first).
    QList<std::shared_ptr<Email>> emails() const;
    int mailboxSize() const { return int(m_byId.size()); }
    // Counts replacements of the whole mailbox (loads): a change begun before one is out of date.
    quint64 epoch() const { return m_epoch; }
    QList<int> unreadCounts() const;

    // The folder shown.
    SelectedEmailMenu folder() const { return m_folder; }
    void setFolder(SelectedEmailMenu folder);

    // Search: a snapshot of the searchable text to search on any thread, then the result
    // applied back here. Messages added after the snapshot keep their place; messages removed
    // meanwhile stay removed. A result taken before the mailbox was replaced is refused (false).
    struct SearchSnapshot
    {
        SearchCorpus::Snapshot corpus;
        quint64 epoch = 0;
        Slot slotCount = 0;
    };
    SearchSnapshot searchSnapshot() const;
    // The found messages that also meet the query's other conditions (flags, dates) are listed;
    // a folder the query names (in:) is shown in place of the menu's until the next search or
    // folder choice.
    bool applySearch(const SearchSnapshot &snapshot, const std::vector<Slot> &found,
                     const SearchQuery &conditions = {});
    // The records of found slots that are still in the mailbox, in the order found.
    QList<std::shared_ptr<Email>> recordsOf(const SearchSnapshot &snapshot, const std::vector<Slot> &found) const;

    // The row of the message with that id, or -1; the id of a row, or empty.
    Q_INVOKABLE int rowOf(const QString &id) const;
    Q_INVOKABLE QString idAt(int row) const;
    std::shared_ptr<Email> at(int row) const;

    // Works the sections out again for the clock's current day (the model does it itself at
    // local midnight).
    void regroup();

    // Bytes the list holds beyond the records themselves, for the benchmarks' memory figures.
    std::size_t overheadBytes() const;

Q_SIGNALS:
    void countChanged();
    void mailboxSizeChanged();
    void unreadCountsChanged();

private:
    struct Entry
    {
        std::shared_ptr<Email> email; // null once removed
        qint64 dateMs = 0;            // ms since the epoch; only when hasDate
        quint8 weekday = 0;           // 1 (Monday) to 7, in the date's own zone
        quint8 rank = 0;              // the section's place in the order of sections
        quint8 folders = 0;           // bit per SelectedEmailMenu position
        bool hasDate = false;
        bool listed = true;
        bool unread = false;
    };

    // The day's section boundaries and order, worked out once per day.
    struct DayContext
    {
        qint64 startOfToday = 0;
        qint64 startOfYesterday = 0;
        qint64 startOfSeventhDayBack = 0;
        QStringList orderedGroups;
        std::array<quint8, 8> weekdayRank{}; // by weekday 1 to 7
    };

    struct Loading;

    static bool less(const std::vector<Entry> &entries, Slot a, Slot b);
    bool less(Slot a, Slot b) const { return less(m_entries, a, b); }
    bool isShown(const Entry &entry) const;
    static bool meets(const Entry &entry, const SearchQuery &conditions);
    void setTagFacts(Entry &entry) const;
    quint8 rankOf(const Entry &entry) const;
    Slot addEntry(std::shared_ptr<Email> email);
    Entry makeEntry(std::shared_ptr<Email> email) const;
    void loadSlice();
    void takeIn(Loading &loading);
    // A change made while a load is worked out, for the load to carry over.
    void noteChange(const QString &id, bool removed);
    // Inserts into / takes out of the order of all messages and the rows, with the row signals.
    void place(Slot slot);
    // Places new slots (not yet in the order) together: one insert per run of adjacent rows.
    void placeAll(std::vector<Slot> slots);
    void unplace(Slot slot);
    int rowPosition(Slot slot) const; // where the slot is or would go among the rows
    void rebuildRows();
    void resetRows();
    void countUnread(const Entry &entry, int delta);
    void updateDayContext();
    void scheduleMidnight();

    const Clock &m_clock;
    DayGroups m_dayGroups;
    TimeFormatter m_timeFormatter;
    DayContext m_day;
    SelectedEmailMenu m_folder = SelectedEmailMenu::inbox;
    std::optional<quint8> m_searchFolders; // the folders a search with in: shows, by bit
    QStringList m_subjectMarks;            // the last search's words, folded
    QStringList m_previewMarks;

    std::vector<Entry> m_entries; // by slot
    QHash<QString, Slot> m_byId;
    std::vector<Slot> m_order; // every message, in list order
    std::vector<Slot> m_rows;  // the listed messages of the folder, in list order
    SearchCorpus m_corpus;
    quint64 m_epoch = 0; // counts replacements of the whole mailbox
    std::array<int, 7> m_unread{};
    QTimer m_midnight;
    std::unique_ptr<Loading> m_loading;
    QTimer m_loadTurns;
};
