/*
 * Writes mail messages to one SQLite table and reads them all back. put() turns the fields into
 * UTF-8 bytes, binds them to a single prepared insert and runs it; loadAll() walks the rows and
 * rebuilds the messages. The table, the insert and the reader are tied together by column position
 * alone, so a new or moved field has to change in all of them. On a new database createSchema()
 * has to run before the first put(), since preparing the insert needs the table.
 */
#include "SqliteMailStore.h"

#include <QByteArrayView>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace {

// Neither byte occurs inside a multi-byte UTF-8 character, so stored text can be split before it
// is decoded. Nothing escapes them, so list items and attachment fields must not contain them.
constexpr char kUnit = '\x1f';
constexpr char kRecord = '\x1e';

const char kCreate[] = "CREATE TABLE IF NOT EXISTS emails ("
                       "id TEXT PRIMARY KEY NOT NULL, email_preview TEXT NOT NULL, subject TEXT NOT NULL, "
                       "delivered_to TEXT NOT NULL, reply_to TEXT NOT NULL, received_from TEXT NOT NULL, "
                       "received_date TEXT NOT NULL, labels TEXT NOT NULL, text_data TEXT NOT NULL, "
                       "user TEXT NOT NULL, cc TEXT NOT NULL, bcc TEXT NOT NULL, attachments TEXT NOT NULL, "
                       "provider TEXT NOT NULL, sender_name TEXT NOT NULL, text_html TEXT NOT NULL, "
                       "tags TEXT NOT NULL, provider_email_id TEXT NOT NULL, thread_id TEXT NOT NULL, reply TEXT)";

// ?1 is the first column of kCreate and m_bound[0]; ?20 is reply and m_bound[19]. Replacing
// deletes the old row and adds a new one.
const char kInsert[] = "INSERT OR REPLACE INTO emails VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                       "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

QByteArray joined(const QStringList &items)
{
    QByteArray out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += kUnit;
        out += items[i].toUtf8();
    }
    return out;
}

// columnAttachments() reads the four fields by position, so the order here must match its switch.
QByteArray attachmentsText(const QList<Attachment> &attachments)
{
    QByteArray out;
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const Attachment &a = attachments[i];
        if (i > 0)
            out += kRecord;
        out += a.filename.toUtf8() + kUnit + a.mimeType.toUtf8() + kUnit + a.attachmentId.toUtf8() + kUnit
            + QByteArray::number(a.size);
    }
    return out;
}

// The view points into memory owned by SQLite and holds only until the next step or the finalize
// of the statement, so callers copy or decode it at once. A NULL column gives an empty view.
QByteArrayView columnBytes(sqlite3_stmt *statement, int column)
{
    // The text first, then its length, as the SQLite documentation asks.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(statement, column));
}

QString columnText(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(columnBytes(statement, column));
}

// Bodies stay UTF-8, as the records keep them; checked like every text the box reads.
MailBody columnBody(sqlite3_stmt *statement, int column)
{
    // Bytes that are not valid UTF-8 stop the load here, where columnText() would put replacement
    // characters in their place.
    std::optional<MailBody> body = MailBody::fromUtf8(columnBytes(statement, column).toByteArray());
    if (!body)
        throw std::runtime_error("a stored body is not UTF-8");
    return *std::move(body);
}

template <typename Each>
void split(QByteArrayView bytes, char separator, Each each)
{
    // Without this, an empty text would yield one empty piece, and an empty list would come back
    // with one empty item.
    if (bytes.isEmpty())
        return;
    qsizetype start = 0;
    // Runs one step past the end to hand over the last piece, which has no separator after it; the
    // size test comes first so that step reads no byte. Splitting "a,bc" at the comma gives (0, 1)
    // at i = 1 and (2, 2) at i = 4.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == separator) {
            each(bytes.sliced(start, i - start));
            start = i + 1;
        }
    }
}

QStringList columnList(sqlite3_stmt *statement, int column)
{
    QStringList items;
    split(columnBytes(statement, column), kUnit, [&](QByteArrayView item) { items.append(QString::fromUtf8(item)); });
    return items;
}

QList<Attachment> columnAttachments(sqlite3_stmt *statement, int column)
{
    QList<Attachment> attachments;
    split(columnBytes(statement, column), kRecord, [&](QByteArrayView record) {
        Attachment a;
        // split() hands over empty fields too, so the count stays right when one of them is empty.
        int field = 0;
        split(record, kUnit, [&](QByteArrayView item) {
            switch (field++) {
            case 0: a.filename = QString::fromUtf8(item); break;
            case 1: a.mimeType = QString::fromUtf8(item); break;
            case 2: a.attachmentId = QString::fromUtf8(item); break;
            default: a.size = item.toByteArray().toLongLong(); break;
            }
        });
        attachments.append(a);
    });
    return attachments;
}

} // namespace

SqliteMailStore::SqliteMailStore(const QString &path)
{
    const QByteArray native = path.toUtf8();
    if (sqlite3_open_v2(native.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which owns the message, so copy the text
        // before closing. The close is needed here because the destructor does not run when a
        // constructor throws.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + message);
    }
}

SqliteMailStore::~SqliteMailStore()
{
    // The statement goes first: sqlite3_close() refuses to close while one is still open. m_insert
    // is null if put() never ran, which sqlite3_finalize() accepts.
    sqlite3_finalize(m_insert);
    sqlite3_close(m_db);
}

QString SqliteMailStore::version()
{
    return QString::fromLatin1(sqlite3_libversion());
}

void SqliteMailStore::fail(const char *what) const
{
    // sqlite3_errmsg() tells of the latest call on this connection, so call this before any other
    // SQLite call that could succeed.
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(m_db));
}

void SqliteMailStore::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql);
}

void SqliteMailStore::createSchema()
{
    // Call this outside begin() and commit(): SQLite does not switch to WAL inside a transaction.
    exec("PRAGMA journal_mode=WAL");
    exec(kCreate);
}

void SqliteMailStore::setSynchronous(Synchronous mode)
{
    // Holds for this connection only and is not stored in the file. With WAL, Full syncs the log
    // at every commit; Normal does not, so a power cut can lose the latest commits.
    exec(mode == Synchronous::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
}

void SqliteMailStore::begin()
{
    exec("BEGIN");
}

void SqliteMailStore::commit()
{
    exec("COMMIT");
}

void SqliteMailStore::put(const Email &email)
{
    if (!m_insert && sqlite3_prepare_v3(m_db, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr) != SQLITE_OK)
        fail("prepare insert");

    // SQLITE_STATIC makes SQLite keep the pointers instead of copying, so the bytes go into
    // members; temporaries would be gone before sqlite3_step() reads them.
    m_bound[0] = email.id.toUtf8();
    m_bound[1] = email.emailPreview.toUtf8();
    m_bound[2] = email.subject.toUtf8();
    m_bound[3] = email.deliveredTo.toUtf8();
    m_bound[4] = email.replyTo.toUtf8();
    m_bound[5] = email.receivedFrom.toUtf8();
    m_bound[6] = email.receivedDate.toUtf8();
    m_bound[7] = joined(email.googleLabels);
    m_bound[8] = email.textData.utf8();
    m_bound[9] = email.user.toUtf8();
    m_bound[10] = email.cc.toUtf8();
    m_bound[11] = email.bcc.toUtf8();
    m_bound[12] = attachmentsText(email.attachments);
    m_bound[13] = email.provider.toUtf8();
    m_bound[14] = email.senderName.toUtf8();
    m_bound[15] = email.textHtml.utf8();
    m_bound[16] = joined(email.tags);
    m_bound[17] = email.providerEmailId.toUtf8();
    m_bound[18] = email.threadId.toUtf8();
    for (int i = 0; i < 19; ++i) {
        // A null QByteArray would bind NULL; the columns are NOT NULL, so bind "" instead.
        const char *data = m_bound[i].isNull() ? "" : m_bound[i].constData();
        if (sqlite3_bind_text(m_insert, i + 1, data, int(m_bound[i].size()), SQLITE_STATIC) != SQLITE_OK)
            fail("bind");
    }
    int replyResult = SQLITE_OK;
    if (const auto *id = std::get_if<QString>(&email.reply)) {
        // A null id is stored as an empty text, not NULL, so loadAll() still sees a reply.
        m_bound[19] = id->toUtf8();
        replyResult = sqlite3_bind_text(m_insert, 20, m_bound[19].isNull() ? "" : m_bound[19].constData(),
                                        int(m_bound[19].size()), SQLITE_STATIC);
    } else if (std::holds_alternative<std::shared_ptr<Email>>(email.reply)) {
        throw std::logic_error("the SQLite baseline keeps replies as ids only");
    } else {
        // Needed even though there is no reply: sqlite3_reset() keeps old bindings, so the reply
        // of the previous message would be written again.
        replyResult = sqlite3_bind_null(m_insert, 20);
    }
    if (replyResult != SQLITE_OK)
        fail("bind reply");
    if (sqlite3_step(m_insert) != SQLITE_DONE) {
        // Reset on failure too, as SQLite rejects new bindings on a statement that was stepped and
        // not reset.
        sqlite3_reset(m_insert);
        fail("insert");
    }
    sqlite3_reset(m_insert);
}

qint64 SqliteMailStore::count()
{
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM emails", -1, &select, nullptr) != SQLITE_OK)
        fail("prepare count");
    const qint64 rows = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : -1;
    sqlite3_finalize(select);
    return rows;
}

QList<std::shared_ptr<Email>> SqliteMailStore::loadAll(bool withBodies)
{
    // The same column numbers either way: empty texts stand in for the bodies left out.
    const char *query = withBodies
        ? "SELECT * FROM emails"
        : "SELECT id, email_preview, subject, delivered_to, reply_to, received_from, received_date, labels, '', "
          "user, cc, bcc, attachments, provider, sender_name, '', tags, provider_email_id, thread_id, reply "
          "FROM emails";
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(m_db, query, -1, &select, nullptr) != SQLITE_OK)
        fail("prepare select");
    QList<std::shared_ptr<Email>> emails;
    int result;
    while ((result = sqlite3_step(select)) == SQLITE_ROW) {
        auto email = std::make_shared<Email>();
        email->id = columnText(select, 0);
        email->emailPreview = columnText(select, 1);
        email->subject = columnText(select, 2);
        email->deliveredTo = columnText(select, 3);
        email->replyTo = columnText(select, 4);
        email->receivedFrom = columnText(select, 5);
        email->receivedDate = columnText(select, 6);
        email->googleLabels = columnList(select, 7);
        email->textData = columnBody(select, 8);
        email->user = columnText(select, 9);
        email->cc = columnText(select, 10);
        email->bcc = columnText(select, 11);
        email->attachments = columnAttachments(select, 12);
        email->provider = columnText(select, 13);
        email->senderName = columnText(select, 14);
        email->textHtml = columnBody(select, 15);
        email->tags = columnList(select, 16);
        email->providerEmailId = columnText(select, 17);
        email->threadId = columnText(select, 18);
        // columnText() gives an empty text for NULL as well, so the type is asked first to keep
        // "no reply" apart from an empty id.
        if (sqlite3_column_type(select, 19) != SQLITE_NULL)
            email->reply = columnText(select, 19);
        emails.append(std::move(email));
    }
    // Finalized before the result is checked, so a failed step frees the statement too.
    sqlite3_finalize(select);
    if (result != SQLITE_DONE)
        fail("select");
    return emails;
}
