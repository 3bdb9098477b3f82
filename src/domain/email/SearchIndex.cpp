/*
 * Keeps a full-text index of messages in an SQLite FTS5 file and answers word queries from it.
 * Documents enter through a queue that one worker thread drains in batched transactions, skipping
 * those whose stored digest is unchanged; open() and keys() run on the same thread. Queries go
 * through a second connection, guarded by m_readMutex, on whatever thread calls them, and a newer
 * query cuts an older one short. A custom tokenizer notes the words as they are indexed, which
 * lets a typed prefix be replaced by the whole words it begins. A file that cannot be used is
 * deleted and created again.
 */
#include "domain/email/SearchIndex.h"

#include "domain/email/Email.h"
#include "domain/email/EmailListModel.h"
#include "platform/boxstore/BoxError.h"
#include "platform/logging/Logger.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <string>
#include <string_view>
#include <sqlite3.h>

namespace {

constexpr quint64 kFnvOffset = 14695981039346656037ull;
constexpr quint64 kFnvPrime = 1099511628211ull;

// FNV-1a: xor, then multiply, wrapping at 64 bits. Passing one call's result into the next chains
// several pieces into one hash. Keys and digests kept in the file come from it, so a change here
// makes every stored one stop matching.
quint64 mix(quint64 hash, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

quint64 mix(quint64 hash, const QString &text)
{
    // The length first, so that moving text from one field into the next changes the digest.
    const auto length = quint64(text.size());
    hash = mix(hash, &length, sizeof length);
    return mix(hash, text.constData(), std::size_t(text.size()) * sizeof(QChar));
}

// Statements are few and short-lived; this frees one on every path out.
struct Statement
{
    sqlite3_stmt *statement = nullptr;
    // A failed prepare leaves the pointer null, which operator bool reports; finalizing null does
    // nothing.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return statement != nullptr; }
    // Steps once and makes the statement ready for the next values.
    int run()
    {
        // The step's own code is returned, not that of the reset. Clearing the bindings also drops
        // pointers bound as SQLITE_STATIC before their text goes away.
        const int step = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return step;
    }
};

void bindText(sqlite3_stmt *statement, int at, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take a copy, as the converted bytes die when this function
    // returns.
    sqlite3_bind_text(statement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The columns, in the order of the table.
void bindDocument(sqlite3_stmt *statement, int first, const SearchIndex::Document &document, const QByteArray &body)
{
    // Fills seven parameters from `first` on. The delete and the insert both take the key as
    // parameter 1 and call this with 2, so their column lists must stay in this same order.
    bindText(statement, first, document.subject);
    bindText(statement, first + 1, document.sender);
    bindText(statement, first + 2, document.deliveredTo);
    bindText(statement, first + 3, document.cc);
    bindText(statement, first + 4, document.preview);
    sqlite3_bind_text(statement, first + 5, body.constData(), int(body.size()), SQLITE_TRANSIENT);
    bindText(statement, first + 6, document.files);
}

// A body left in the store is read here, on the worker; one that cannot be read any more (the
// box was closed or compacted meanwhile) is indexed without its body.
QByteArray bodyOf(const SearchIndex::Document &document)
{
    if (document.storedBody.isNull())
        return document.body;
    try {
        return document.storedBody.read();
    } catch (const BoxError &error) {
        qCWarning(logStore).noquote() << "a body is indexed without its text:" << error.message();
        return {};
    }
}

quint64 digestOf(const SearchIndex::Document &document, const QByteArray &body)
{
    // The body comes as a parameter because it may have been read from the store just before. The
    // key is left out: digests are looked up by it. Adding or reordering fields changes every
    // digest, and known messages would then all look changed.
    quint64 hash = kFnvOffset;
    for (const QString *field : { &document.subject, &document.sender, &document.deliveredTo, &document.cc,
             &document.preview, &document.files })
        hash = mix(hash, *field);
    const auto length = quint64(body.size());
    hash = mix(hash, &length, sizeof length);
    return mix(hash, body.constData(), std::size_t(body.size()));
}

// The most documents written in one transaction; 2,500 waiting ones take three.
constexpr int kBatch = 1024;

} // namespace

// The words of the documents, for spelledOut: each new word a document brings is written to the
// `terms` table in the document's transaction. Words are told apart by a 64-bit hash here, so
// a word whose hash another one has is not written: a first answer may lack its messages.
struct SearchIndexTerms
{
    // Hashes of the words already noted, filled from the `terms` table at opening, so that a word
    // is written once rather than for each document holding it.
    std::unordered_set<quint64> seen;
    // Words noted since the last write, waiting to be inserted into `terms`.
    std::vector<std::string> fresh;

    void note(const char *word, int size)
    {
        if (seen.insert(mix(kFnvOffset, word, std::size_t(size))).second)
            fresh.emplace_back(word, std::size_t(size));
    }
};

namespace {

// The tokenizer of the index: the standard one (unicode61), noting the words of documents on the
// writer's connection.
struct WordsModule
{
    // The functions and data of unicode61, to which the real splitting is passed on.
    fts5_tokenizer inner {};
    void *innerData = nullptr;
    SearchIndexTerms *terms = nullptr; // null on the reader's connection
};

// One tokenizer instance as FTS5 sees it, behind its opaque pointer. It keeps its module to reach
// the inner functions.
struct Words
{
    WordsModule *module = nullptr;
    Fts5Tokenizer *inner = nullptr;
};

// Carries the caller's callback and context through the inner tokenizer, together with the list
// the words are noted in.
struct Relay
{
    void *context;
    int (*token)(void *, int, const char *, int, int, int);
    SearchIndexTerms *terms;
};

int wordsCreate(void *data, const char **arguments, int count, Fts5Tokenizer **out)
{
    auto *module = static_cast<WordsModule *>(data);
    // Held by a unique_ptr until the inner tokenizer exists, so a failure frees it; after
    // release() the instance belongs to the caller, and wordsDelete() ends it.
    auto words = std::make_unique<Words>();
    words->module = module;
    const int rc = module->inner.xCreate(module->innerData, arguments, count, &words->inner);
    if (rc != SQLITE_OK)
        return rc;
    *out = reinterpret_cast<Fts5Tokenizer *>(words.release());
    return SQLITE_OK;
}

void wordsDelete(Fts5Tokenizer *tokenizer)
{
    auto *words = reinterpret_cast<Words *>(tokenizer);
    words->module->inner.xDelete(words->inner);
    delete words;
}

int wordsTokenize(Fts5Tokenizer *tokenizer, void *context, int flags, const char *text, int size,
    int (*token)(void *, int, const char *, int, int, int))
{
    auto *words = reinterpret_cast<Words *>(tokenizer);
    // Only text of documents is noted. Query text passes straight through, or each half-typed
    // search word would be listed as a word of the mail.
    if (!(flags & FTS5_TOKENIZE_DOCUMENT) || !words->module->terms)
        return words->module->inner.xTokenize(words->inner, context, flags, text, size, token);
    Relay relay { context, token, words->module->terms };
    return words->module->inner.xTokenize(words->inner, &relay, flags, text, size,
        [](void *data, int tokenFlags, const char *word, int wordSize, int start, int end) {
            auto *to = static_cast<Relay *>(data);
            to->terms->note(word, wordSize);
            // The callback's result goes back to the inner tokenizer, so an error from FTS5 stops
            // the splitting.
            return to->token(to->context, tokenFlags, word, wordSize, start, end);
        });
}

// The schema in openFile() spells this name out again; the two must change together.
constexpr const char *kTokenizer = "ostrel_words";

// Makes the index's tokenizer known to a connection, before its table is touched.
WordsModule *registerWords(sqlite3 *db, SearchIndexTerms *terms)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &select, nullptr) != SQLITE_OK)
        return nullptr;
    // FTS5 hands out its API by writing it through a pointer bound under exactly this type name.
    // Without FTS5 in the library the prepare above already fails.
    sqlite3_bind_pointer(select, 1, reinterpret_cast<void *>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(select);
    sqlite3_finalize(select);
    if (!api)
        return nullptr;
    auto module = std::make_unique<WordsModule>();
    module->terms = terms;
    if (api->xFindTokenizer(api, "unicode61", &module->innerData, &module->inner) != SQLITE_OK)
        return nullptr;
    static fts5_tokenizer words { wordsCreate, wordsDelete, wordsTokenize };
    WordsModule *registered = module.get();
    // The connection takes over the module and deletes it through this callback, so the returned
    // pointer is good only while the connection is open.
    if (api->xCreateTokenizer(api, kTokenizer, module.release(), &words,
            [](void *data) { delete static_cast<WordsModule *>(data); })
        != SQLITE_OK)
        return nullptr;
    return registered;
}

} // namespace

// The writer's statements.
struct SearchIndex::Writes
{
    // The table is created with content='' and keeps no copy of the text, so an entry is removed
    // by FTS5's special 'delete' insert, which needs the old value of each column along with the
    // key.
    explicit Writes(sqlite3 *db)
        : remove(db,
              "INSERT INTO words(words, rowid, subject, sender, delivered, cc, preview, body, "
              "files) VALUES('delete', ?, ?, ?, ?, ?, ?, ?, ?)")
        , insert(db,
              "INSERT INTO words(rowid, subject, sender, delivered, cc, preview, body, files) VALUES(?, ?, ?, "
              "?, ?, ?, ?, ?)")
        , record(db, "INSERT OR REPLACE INTO docs(key, digest) VALUES(?, ?)")
        , term(db, "INSERT OR IGNORE INTO terms(term) VALUES(?)")
    {
    }
    Statement remove;
    Statement insert;
    Statement record;
    Statement term;
};

SearchIndex::SearchIndex(QString path)
    : m_path(std::move(path))
{
    // With one thread, jobs run one after another in the order they were started. That is what
    // lets the writer connection, the digests and the word list be used in them without a lock.
    m_worker.setMaxThreadCount(1);
    // The worker's thread lives as long as the index: a message arriving after a quiet spell
    // would otherwise wait for a thread to be made before its words are written.
    m_worker.setExpiryTimeout(-1);
}

SearchIndex::~SearchIndex()
{
    // Queued jobs use this object and its connections, so they must finish before the file is
    // closed; documents still waiting are written by then.
    m_worker.waitForDone();
    closeFile();
}

qint64 SearchIndex::keyOf(const QString &id, const QString &receivedDate)
{
    qint64 ms = 0;
    // A date that cannot be parsed counts as second 0 and sorts as the oldest; clamping keeps the
    // value within 32 bits.
    const quint64 second
        = parseZonedIsoDate(receivedDate, ms) ? quint64(std::clamp<qint64>(ms / 1000, 0, 0xffffffffLL)) : 0;
    const quint64 hash = mix(kFnvOffset, id.constData(), std::size_t(id.size()) * sizeof(QChar));
    // 32 bits of seconds above 31 bits of the id's hash fill 63 bits, so a key is not negative and
    // a higher key means a later second. A date of 5,000 ms gives second 5 and a key from 5 × 2^31
    // = 10737418240 up. Messages of the same second differ only by the hash.
    return qint64((second << 31) | (hash & 0x7fffffffu));
}

qint64 SearchIndex::keyOf(const Email &email)
{
    return keyOf(email.id, email.receivedDate);
}

SearchIndex::Document SearchIndex::documentOf(const Email &email)
{
    Document document;
    document.key = keyOf(email);
    document.subject = email.subject;
    // Name and address share a column, so a search limited to the sender finds either.
    document.sender = email.senderName.isEmpty() ? email.receivedFrom : email.senderName + u' ' + email.receivedFrom;
    document.deliveredTo = email.deliveredTo;
    document.cc = email.cc;
    document.preview = email.emailPreview;
    for (const Attachment &attachment : email.attachments) {
        // The line break keeps the last word of one name apart from the first of the next.
        if (!document.files.isEmpty())
            document.files += u'\n';
        document.files += attachment.filename;
    }
    // Either storedBody or body is set. Calling utf8() on a body still in the store would read it
    // here, on the caller's thread, and keep it in memory.
    if (email.textData.isInStore())
        document.storedBody = email.textData.stored();
    else
        document.body = email.textData.utf8();
    return document;
}

bool SearchIndex::exec(sqlite3 *db, const char *sql)
{
    // SQLite allocates the message, so it is freed with sqlite3_free, which accepts null. When sql
    // holds several statements, the first to fail ends the run.
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    qCWarning(logStore).noquote() << "search index" << m_path << ":" << (message ? message : "failed");
    sqlite3_free(message);
    return false;
}

// Returns false at the first step that fails and leaves whatever was opened to closeFile(), which
// the caller must run. m_open is set only when everything is in place.
bool SearchIndex::openFile(bool fresh)
{
    const QByteArray path = QFile::encodeName(m_path);
    if (fresh) {
        // The log and shared-memory files go with the database: a leftover log does not belong to
        // the new file.
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(m_path + QLatin1String(suffix));
    }
    // NOMUTEX turns off SQLite's own locking of the connection, so the code here must keep two
    // threads from using it at once: the worker alone writes, and queries hold m_readMutex.
    if (sqlite3_open_v2(
            path.constData(), &m_writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        return false;
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // With WAL a query can read while the worker writes. NORMAL may lose the latest commits in a
    // power cut but keeps the file consistent; the lost messages are then missing from `docs` too.
    if (!exec(m_writer, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"))
        return false;
    m_terms = std::make_unique<SearchIndexTerms>();
    if (!registerWords(m_writer, m_terms.get()))
        return false;
    if (fresh) {
        // user_version is set last, so a creation broken off earlier does not leave a file that
        // passes the version check below.
        const QByteArray schema
            = QByteArrayLiteral(
                  "CREATE VIRTUAL TABLE words USING fts5(subject, sender, delivered, cc, preview, body, files, "
                  "content='', columnsize=0, tokenize='ostrel_words remove_diacritics 2');"
                  "CREATE TABLE docs(key INTEGER PRIMARY KEY, digest INTEGER NOT NULL);"
                  "CREATE TABLE terms(term TEXT PRIMARY KEY) WITHOUT ROWID;"
                  "PRAGMA user_version=")
            + QByteArray::number(kVersion) + ';';
        if (!exec(m_writer, schema.constData()))
            return false;
    } else {
        // Setting the version to 0, as other methods do, makes this check fail at the next opening
        // and so brings about the rebuild.
        Statement version(m_writer, "PRAGMA user_version");
        if (!version || sqlite3_step(version.statement) != SQLITE_ROW
            || sqlite3_column_int(version.statement, 0) != kVersion)
            return false;
        // Pages damaged or cut short (a crash, a full disk, a copy broken off) fail here.
        Statement check(m_writer, "PRAGMA quick_check");
        if (!check || sqlite3_step(check.statement) != SQLITE_ROW
            || qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(check.statement, 0)), "ok") != 0)
            return false;
    }
    Statement docs(m_writer, "SELECT key, digest FROM docs");
    if (!docs)
        return false;
    // The whole table is held in memory, so write() can tell new, unchanged and changed messages
    // apart without a query.
    m_digests.clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(docs.statement)) == SQLITE_ROW)
        m_digests.emplace(sqlite3_column_int64(docs.statement, 0), quint64(sqlite3_column_int64(docs.statement, 1)));
    // A list cut short by an error must not be used: the messages missing from it would look new
    // and be indexed a second time.
    if (step != SQLITE_DONE)
        return false;
    Statement terms(m_writer, "SELECT term FROM terms");
    if (!terms)
        return false;
    while ((step = sqlite3_step(terms.statement)) == SQLITE_ROW) {
        // note() is used here to fill `seen`; the words it also puts in `fresh` are in the table
        // already, hence the clear below.
        m_terms->note(reinterpret_cast<const char *>(sqlite3_column_text(terms.statement, 0)),
            sqlite3_column_bytes(terms.statement, 0));
    }
    m_terms->fresh.clear();
    if (step != SQLITE_DONE)
        return false;
    // From here on the members that match() and spelledOut() read are set, so the lock is held to
    // the end.
    std::lock_guard lock(m_readMutex);
    if (sqlite3_open_v2(path.constData(), &m_reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return false;
    WordsModule *module = registerWords(m_reader, nullptr);
    if (!module)
        return false;
    // The same option as in the schema: spelledOut() must fold accents just as the index did, or
    // its words would not be found in `terms`.
    const char *arguments[] = { "remove_diacritics", "2" };
    Fts5Tokenizer *queryWords = nullptr;
    if (wordsCreate(module, arguments, 2, &queryWords) != SQLITE_OK)
        return false;
    m_queryWords = queryWords;
    m_open = true;
    return true;
}

void SearchIndex::closeFile()
{
    // Waits for a query in progress to end. The rest copes with an opening that stopped at any
    // step, since each pointer may be null.
    std::lock_guard lock(m_readMutex);
    m_open = false;
    // Before its connection, which owns the tokenizer's module.
    if (m_queryWords)
        wordsDelete(static_cast<Fts5Tokenizer *>(m_queryWords));
    m_queryWords = nullptr;
    sqlite3_close(m_reader);
    m_reader = nullptr;
    // Its statements before their connection, which does not close while they are there.
    m_writes.reset();
    sqlite3_close(m_writer);
    m_writer = nullptr;
}

QFuture<std::unordered_set<qint64>> SearchIndex::open()
{
    return QtConcurrent::run(&m_worker, [this] {
        // Lets open() be called again on an index already open.
        closeFile();
        // The existing file is tried first, then a new one. A missing file goes the same way
        // without the warning, and m_rebuilt is set in both cases.
        if (!QFileInfo::exists(m_path) || !openFile(false)) {
            if (QFileInfo::exists(m_path))
                qCWarning(logStore).noquote() << "search index" << m_path << "is unusable: it is built again";
            closeFile();
            m_rebuilt = true;
            if (!openFile(true)) {
                qCWarning(logStore).noquote() << "search index" << m_path
                                              << "cannot be written: search reads the "
                                                 "subject, preview and sender only";
                closeFile();
            }
        }
        return indexedKeys();
    });
}

QFuture<std::unordered_set<qint64>> SearchIndex::keys()
{
    // Queued behind the writes already started, so the answer includes them, and m_digests is read
    // on the thread that changes it.
    return QtConcurrent::run(&m_worker, [this] { return indexedKeys(); });
}

std::unordered_set<qint64> SearchIndex::indexedKeys() const
{
    std::unordered_set<qint64> keys;
    keys.reserve(m_digests.size());
    for (const auto &entry : m_digests)
        keys.insert(entry.first);
    return keys;
}

// `previous` is the message as it was last indexed; without it a changed message cannot be
// replaced, see write().
void SearchIndex::add(Document document, std::optional<Document> previous)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back({ std::move(document), std::move(previous) });
        ++m_pending;
        // At most one drain() is under way. It clears this flag under the same lock in which it
        // finds the queue empty, so a job is either seen by the running one or starts another.
        if (m_draining)
            return;
        m_draining = true;
    }
    m_worker.start([this] { drain(); });
}

// Takes no previous versions, so it suits messages that are new or unchanged. The lock is taken
// once for all of them.
void SearchIndex::add(std::vector<Document> documents)
{
    if (documents.empty())
        return;
    {
        std::lock_guard lock(m_queueMutex);
        for (Document &document : documents)
            m_queue.push_back({ std::move(document), std::nullopt });
        m_pending += int(documents.size());
        if (m_draining)
            return;
        m_draining = true;
    }
    m_worker.start([this] { drain(); });
}

// The parameters are taken by value because the coroutine outlives the call.
QCoro::Task<> SearchIndex::feed(std::weak_ptr<SearchIndex> index, QList<std::shared_ptr<Email>> stored,
    std::unordered_set<qint64> indexed, std::function<bool()> turned)
{
    // The bodies are read by the worker; a slice is the fields' strings shared and a key.
    constexpr qsizetype kSlice = 2000;
    std::vector<Document> missing;
    for (qsizetype at = 0; at < stored.size(); ++at) {
        const Email &email = *stored.at(at);
        if (!indexed.contains(keyOf(email)))
            missing.push_back(documentOf(email));
        // Hands over a full slice, and what is left at the last message: 4,500 missing messages go
        // as 2,000, 2,000 and 500.
        if (missing.size() == std::size_t(kSlice) || at + 1 == stored.size()) {
            // Locked only for the add, so the coroutine does not keep the index alive while it is
            // suspended, and ends once the index is gone.
            if (const std::shared_ptr<SearchIndex> open = index.lock())
                open->add(std::move(missing));
            else
                co_return;
            missing.clear();
            // Gives the event loop a turn between slices. Things may have changed meanwhile, so
            // turned() is asked before going on.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!turned())
                co_return;
        }
    }
}

void SearchIndex::waitForWrites()
{
    // A mark queued behind the work so far, rather than QThreadPool::waitForDone, which also
    // ends the pool's thread: the next write would pay for a new one (a few milliseconds on a
    // busy machine, more than the write itself).
    struct Mark
    {
        std::mutex mutex;
        std::condition_variable reached;
        bool done = false;
    };
    // Shared with the job, which may still be unlocking the mutex when the waiter has already
    // returned.
    auto mark = std::make_shared<Mark>();
    // Runs only after a drain() started earlier has emptied the queue, as there is one thread.
    // Called on that thread, this method would wait for itself.
    m_worker.start([mark] {
        std::lock_guard lock(mark->mutex);
        mark->done = true;
        mark->reached.notify_one();
    });
    std::unique_lock lock(mark->mutex);
    mark->reached.wait(lock, [&mark] { return mark->done; });
}

void SearchIndex::drain()
{
    for (;;) {
        std::vector<Job> batch;
        {
            // Held only while a batch is taken out, so add() does not wait for the database.
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty()) {
                m_draining = false;
                return;
            }
            while (!m_queue.empty() && batch.size() < std::size_t(kBatch)) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        // FTS5 keeps a transaction's words in memory only while their keys rise: a lower one
        // writes them out first, as a segment of its own to be merged later. Keys lead with the
        // date, and a store's order need not be the date order; a key's own jobs keep theirs.
        std::stable_sort(batch.begin(), batch.end(),
            [](const Job &a, const Job &b) { return a.document.key < b.document.key; });
        // Without a writer, because the file could not be opened, the batch is dropped; the loop
        // still empties the queue and lowers m_pending.
        if (m_writer && exec(m_writer, "BEGIN")) {
            // Prepared once for the connection: a message arriving alone would otherwise spend
            // a good part of its transaction preparing them.
            if (!m_writes)
                m_writes = std::make_unique<Writes>(m_writer);
            Writes &writes = *m_writes;
            if (writes.remove && writes.insert && writes.record && writes.term) {
                for (const Job &job : batch)
                    write(writes, job);
            } else {
                // Lets the next batch try to prepare them again.
                m_writes.reset();
            }
            if (!exec(m_writer, "COMMIT"))
                exec(m_writer, "ROLLBACK");
        }
        // Lowered after the transaction has ended, so jobs being written still count as pending.
        m_pending -= int(batch.size());
    }
}

void SearchIndex::write(Writes &writes, const Job &job)
{
    // Three cases: an unknown key is inserted, an equal digest ends the job, and a different one
    // takes the old words out before the new are inserted.
    const QByteArray body = bodyOf(job.document);
    const quint64 digest = digestOf(job.document, body);
    const auto known = m_digests.find(job.document.key);
    if (known != m_digests.end()) {
        if (known->second == digest)
            return;
        // Words can only be taken out with the text they were indexed from.
        const QByteArray previousBody = job.previous ? bodyOf(*job.previous) : QByteArray();
        // The digest proves that `previous` is the very text that was indexed. Deleting with any
        // other text would leave the index inconsistent.
        if (!job.previous || digestOf(*job.previous, previousBody) != known->second) {
            qCWarning(logStore).noquote() << "search index" << m_path
                                          << "cannot replace a changed message: it is "
                                             "built again at the next start";
            // Until that rebuild the message stays findable by its old words.
            exec(m_writer, "PRAGMA user_version=0");
            return;
        }
        sqlite3_bind_int64(writes.remove.statement, 1, job.document.key);
        bindDocument(writes.remove.statement, 2, *job.previous, previousBody);
        if (writes.remove.run() != SQLITE_DONE)
            return;
    }
    sqlite3_bind_int64(writes.insert.statement, 1, job.document.key);
    bindDocument(writes.insert.statement, 2, job.document, body);
    if (writes.insert.run() != SQLITE_DONE) {
        qCWarning(logStore).noquote() << "search index" << m_path << ":" << sqlite3_errmsg(m_writer);
        return;
    }
    sqlite3_bind_int64(writes.record.statement, 1, job.document.key);
    // SQLite integers are signed, so the digest is stored with its bits reinterpreted; openFile()
    // casts it back to the same value.
    sqlite3_bind_int64(writes.record.statement, 2, qint64(digest));
    writes.record.run();
    m_digests[job.document.key] = digest;
    // The tokenizer collected these while the statements above ran. Binding without a copy is
    // enough, as each string outlives its run().
    for (const std::string &term : m_terms->fresh) {
        sqlite3_bind_text(writes.term.statement, 1, term.data(), int(term.size()), SQLITE_STATIC);
        writes.term.run();
    }
    m_terms->fresh.clear();
}

// Returns nothing when a later generation has taken over or the index is closed, and an empty list
// when the query cannot be prepared. Generation 0 takes no part in the superseding.
std::optional<std::vector<qint64>> SearchIndex::match(const QString &expression, quint64 generation, int newest)
{
    if (generation != 0) {
        quint64 latest = m_latestMatch.load();
        // Raises m_latestMatch to this generation unless it is higher already; a failed exchange
        // reloads `latest`. With 5 stored, generation 7 makes it 7, while generation 4 leaves it
        // and returns below.
        while (latest < generation && !m_latestMatch.compare_exchange_weak(latest, generation)) { }
        if (generation < m_latestMatch.load())
            return std::nullopt;
        // An older match still running on another thread gives up at once.
        std::unique_lock tryLock(m_readMutex, std::try_to_lock);
        // Failing to get the lock means the reader is in use. If it was free, tryLock lets it go
        // at the end of this block, before it is locked again below.
        if (!tryLock.owns_lock() && m_open.load())
            sqlite3_interrupt(m_reader);
    }
    const auto superseded = [this, generation] { return generation != 0 && generation < m_latestMatch.load(); };
    std::lock_guard lock(m_readMutex);
    // Checked again because a newer match may have come while this one waited for the lock.
    if (!m_reader || superseded())
        return std::nullopt;
    // Row ids are the keys, which lead with the date, so descending order gives the newest
    // messages first.
    Statement select(m_reader,
        newest > 0 ? "SELECT rowid FROM words WHERE words MATCH ? ORDER BY rowid DESC LIMIT ?"
                   : "SELECT rowid FROM words WHERE words MATCH ?");
    if (!select)
        return std::vector<qint64> {};
    bindText(select.statement, 1, expression);
    if (newest > 0)
        sqlite3_bind_int(select.statement, 2, newest);
    std::vector<qint64> keys;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.statement)) == SQLITE_ROW) {
        keys.push_back(sqlite3_column_int64(select.statement, 0));
        // Looks for a newer match at every 4,096th key rather than at each row.
        if ((keys.size() & 4095) == 0 && superseded())
            return std::nullopt;
    }
    if (step == SQLITE_INTERRUPT || superseded())
        return std::nullopt;
    if (step != SQLITE_DONE) {
        // Damage found only now (the pages were sound at opening): the answer holds what could
        // be read, and the next start builds the file again.
        qCWarning(logStore).noquote() << "search index" << m_path << ":" << sqlite3_errmsg(m_reader)
                                      << "- it is built again at the next start";
        // The low byte of an extended result code is its primary code. The version is reset on the
        // worker because the writer connection belongs to it.
        if ((step & 0xff) == SQLITE_CORRUPT)
            m_worker.start([this] { exec(m_writer, "PRAGMA user_version=0"); });
    }
    // Keys are returned ascending in both forms; the limited query delivers them descending.
    if (!std::is_sorted(keys.cbegin(), keys.cend()))
        std::sort(keys.begin(), keys.end());
    return keys;
}

QString SearchIndex::expression(const QString &text, const QString &columns, bool prefix)
{
    // Text without a letter or digit has no word to look up, and the empty result tells callers to
    // leave the index out.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return {};
    QString phrase = text;
    // Quoted, the text is one FTS5 string in which words such as AND or a star are not operators;
    // a quote inside is doubled. With the column subject and a prefix, invo becomes {subject} :
    // "invo" *.
    phrase.replace(u'"', QStringLiteral("\"\""));
    QString out = columns.isEmpty() ? QString() : u'{' + columns + QStringLiteral("} : ");
    out += u'"' + phrase + u'"';
    // Text ending in punctuation has a finished last word, so it gets no star.
    if (prefix && text.back().isLetterOrNumber())
        out += QStringLiteral(" *");
    return out;
}

// With "invoice" and "invoices" in `terms`, invo becomes ("invoice" OR "invoices"). Wherever the
// words cannot be listed, the prefix form from expression() is returned instead.
QString SearchIndex::spelledOut(const QString &text, const QString &columns, int most)
{
    const QString prefixForm = expression(text, columns, true);
    if (prefixForm.isEmpty() || !text.back().isLetterOrNumber())
        return prefixForm;
    std::lock_guard lock(m_readMutex);
    if (!m_reader || !m_queryWords)
        return prefixForm;
    // The words of the text as the index's queries split them.
    std::vector<std::string> tokens;
    const QByteArray utf8 = text.toUtf8();
    auto *words = static_cast<Words *>(m_queryWords);
    words->module->inner.xTokenize(words->inner, &tokens, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
        [](void *data, int, const char *word, int size, int, int) {
            static_cast<std::vector<std::string> *>(data)->emplace_back(word, std::size_t(size));
            return SQLITE_OK;
        });
    if (tokens.empty())
        return prefixForm;
    const std::string &last = tokens.back();
    // The primary key sorts words by their bytes, so those beginning with `last` lie together from
    // this point, and the loop ends at the first that does not.
    Statement select(m_reader, "SELECT term FROM terms WHERE term >= ? ORDER BY term LIMIT ?");
    if (!select)
        return prefixForm;
    sqlite3_bind_text(select.statement, 1, last.data(), int(last.size()), SQLITE_STATIC);
    // One more row than allowed shows that there are too many: with `most` at 64, a 65th match
    // brings back the prefix form.
    sqlite3_bind_int(select.statement, 2, most + 1);
    std::string before;
    // Only the last word is being completed. The earlier ones stand whole at the start of each
    // phrase: "new invo" gives "new invoice".
    for (std::size_t at = 0; at + 1 < tokens.size(); ++at)
        before += tokens[at] + ' ';
    QStringList alternatives;
    while (sqlite3_step(select.statement) == SQLITE_ROW) {
        const std::string_view term(reinterpret_cast<const char *>(sqlite3_column_text(select.statement, 0)),
            std::size_t(sqlite3_column_bytes(select.statement, 0)));
        if (!term.starts_with(last))
            break;
        QString phrase = QString::fromUtf8(before.data(), qsizetype(before.size()))
            + QString::fromUtf8(term.data(), qsizetype(term.size()));
        phrase.replace(u'"', QStringLiteral("\"\""));
        alternatives.append(u'"' + phrase + u'"');
    }
    if (alternatives.isEmpty() || alternatives.size() > most)
        return prefixForm;
    QString out = columns.isEmpty() ? QString() : u'{' + columns + QStringLiteral("} : ");
    return out + u'(' + alternatives.join(QStringLiteral(" OR ")) + u')';
}

qint64 SearchIndex::fileBytes() const
{
    qint64 bytes = 0;
    // Recent writes may still lie in the log alone, so it is counted too; a missing file adds 0.
    for (const char *suffix : { "", "-wal" })
        bytes += QFileInfo(m_path + QLatin1String(suffix)).size();
    return bytes;
}
