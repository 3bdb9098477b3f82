#pragma once

#include "domain/email/Email.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The baseline: the same mail records kept the way a program would keep them in SQLite. One table
// "emails" with one column per field in field order (the id is the primary key, as it is the
// box's key). Lists go into one text column each, the items separated by U+001F; attachments are
// separated by U+001E and their four fields by U+001F (an empty text is an empty list). A reply
// is its id, or NULL. The database runs in WAL mode.
class SqliteMailStore
{
public:
    enum class Synchronous { Full, Normal };

    // Opens (creating when needed) the database file; throws std::runtime_error.
    explicit SqliteMailStore(const QString &path);
    ~SqliteMailStore();
    SqliteMailStore(const SqliteMailStore &) = delete;
    SqliteMailStore &operator=(const SqliteMailStore &) = delete;

    // Creates the table and switches the file to WAL mode.
    void createSchema();
    void setSynchronous(Synchronous mode);
    void begin();
    void commit();

    // INSERT OR REPLACE of one message; outside begin()/commit() it is its own transaction.
    void put(const Email &email);

    qint64 count();

    // SELECT * into records, in the table's order; withBodies false selects every column but the
    // two bodies, as a client that reads a body when a message is opened would.
    QList<std::shared_ptr<Email>> loadAll(bool withBodies = true);

    static QString version();

private:
    void exec(const char *sql);
    [[noreturn]] void fail(const char *what) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    std::array<QByteArray, 20> m_bound; // the bound texts live until the statement ran
};
