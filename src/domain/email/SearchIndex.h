#pragma once

#include "platform/boxstore/BoxStoredText.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Email;
struct SearchIndexTerms;
struct sqlite3;

// The word index of the mailbox: every word of each message (subject, sender, recipients,
// preview, body, the attachments' file names) in an SQLite full-text file beside the box.
//
// The box stays the one source of truth; this file can always be thrown away and built again
// from it. It is, when it is missing, unreadable, damaged or written by another version of this
// class: open() then starts it empty and the mail service feeds it every message again in the
// background. Messages are named by a 63-bit key worked out from their date and id (keyOf), so
// that the index needs no table of ids, a search result maps onto the mailbox through the corpus,
// and the index's order is the date order: the newest matches of a word are the first ones read
// backwards, which is what a search as you type shows first.
//
// The index holds no copy of the text (an FTS5 "contentless" table: the words and where they
// stand, somewhat less than the bytes of the mail) and no prefix index, which would take two to
// four times as much: a word's beginning is looked up in the sorted words. A message is taken out again only to be replaced by
// a new version of itself, with the text it was indexed from; a deleted message leaves its words
// behind under a key no listed message has, which a search drops, and which come back to life
// unchanged if the message is put back.
//
// Writes go to one worker thread in order, in transactions of a few hundred messages, so a
// search sees the messages indexed so far while a build goes on. Searches read through a
// second connection (the file is in write-ahead-log mode) from any thread.
class SearchIndex
{
public:
    // What is indexed of one message, taken on the thread that owns the records. A body left in
    // the store is read by the worker, without being kept in the record.
    struct Document
    {
        qint64 key = 0;
        QString subject;
        QString sender; // name and address
        QString deliveredTo;
        QString cc;
        QString preview;
        QString files;
        QByteArray body;
        BoxStoredText storedBody;
    };

    // The version of the file's layout and of what is indexed; a file of another one is built again.
    static constexpr int kVersion = 3;

    explicit SearchIndex(QString path);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    // The received second (0 for a date that is not in the server's usual form, or before 1970)
    // above 31 bits of the id's hash: two messages share a key only when both agree.
    static qint64 keyOf(const QString &id, const QString &receivedDate);
    static qint64 keyOf(const Email &email);
    static Document documentOf(const Email &email);

    // Opens the file, or starts it again (see above), on the worker thread. The future gives the
    // keys indexed, for the caller to feed the messages missing from it.
    QFuture<std::unordered_set<qint64>> open();
    // The keys indexed once the work queued so far is done, for a later load to feed what the
    // box gained meanwhile.
    QFuture<std::unordered_set<qint64>> keys();
    bool isOpen() const { return m_open.load(); }
    const QString &path() const { return m_path; }
    // Whether open() found the file unusable and started it again.
    bool wasRebuilt() const { return m_rebuilt; }

    // Queues the messages of `stored` whose keys `indexed` (what open() gave) lacks, a slice at a
    // time with a turn of this thread's event loop after each: the records belong to this thread,
    // and making documents of a whole large mailbox at once would hold its window still.
    // `turned` runs after each turn and says whether to go on (whoever feeds it may be gone).
    static QCoro::Task<> feed(std::weak_ptr<SearchIndex> index, QList<std::shared_ptr<Email>> stored,
        std::unordered_set<qint64> indexed, std::function<bool()> turned);

    // Queues messages for indexing. `previous`, when given, is the text a message with the same
    // key was indexed from: it is taken out first, so that a changed message leaves no stale
    // words. A message already indexed from the same text is skipped.
    void add(Document document, std::optional<Document> previous = std::nullopt);
    void add(std::vector<Document> documents);
    // Messages queued and not yet committed.
    int pendingCount() const { return m_pending.load(); }
    // Waits for the work queued so far on the worker: writes, opening (tests, the benchmark).
    void waitForWrites();

    // The keys of the messages matching an FTS5 expression, ascending; nothing for a malformed
    // expression. With `newest`, only the newest that many (the highest keys). Safe on any
    // thread. Matches given a generation (a search's number, rising) compete: one of a later
    // generation makes an earlier one give up (nullopt), as its result would be dropped anyway;
    // generation 0 never gives up.
    std::optional<std::vector<qint64>> match(const QString &expression, quint64 generation = 0, int newest = 0);

    // The expression for the words of `text` (as the tokenizer splits them) as a phrase in the
    // given columns ({} for every column), the last word as a prefix when `prefix`. Empty when
    // the text holds no word.
    static QString expression(const QString &text, const QString &columns, bool prefix);

    // expression(text, columns, true) with its last word spelled out as the words of the
    // documents that begin with it, when they are at most `most`: FTS5 answers a prefix by reading
    // every such word's list whole, and a few whole words newest first at once. Each of them
    // begins with the prefix, but a word may be missing (see SearchIndexTerms), so this suits a first answer,
    // not an exclusion. The prefix form itself when there are more, or the text ends in no word.
    QString spelledOut(const QString &text, const QString &columns, int most);

    // Bytes of the file and its log, for the benchmark.
    qint64 fileBytes() const;

private:
    struct Job
    {
        Document document;
        std::optional<Document> previous;
    };
    bool openFile(bool fresh);
    std::unordered_set<qint64> indexedKeys() const;
    void closeFile();
    struct Writes;
    void drain();
    void write(Writes &writes, const Job &job);
    bool exec(sqlite3 *db, const char *sql);

    QString m_path;
    QThreadPool m_worker;
    sqlite3 *m_writer = nullptr;
    std::unique_ptr<Writes> m_writes; // on the worker thread only
    sqlite3 *m_reader = nullptr;
    bool m_rebuilt = false;
    // Key -> digest of the text indexed, on the worker thread only.
    std::unordered_map<qint64, quint64> m_digests;
    std::mutex m_queueMutex;
    std::deque<Job> m_queue;
    bool m_draining = false;
    std::atomic<int> m_pending { 0 };
    std::mutex m_readMutex;
    std::atomic<quint64> m_latestMatch { 0 };
    std::atomic<bool> m_open { false };
    // The words of the documents, noted by the tokenizer on the worker (see SearchIndex.cpp).
    std::unique_ptr<SearchIndexTerms> m_terms;
    // The tokenizer as the reader's queries use it, for spelledOut (under m_readMutex).
    void *m_queryWords = nullptr;
};
