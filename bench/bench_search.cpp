// bench_search: search as you type over every word of the mail (SearchQuery, MailSearch over the
// model's SearchCorpus and the SearchIndex word file), against SQLite FTS5 with a 1-3 letter
// prefix index answering the same words, in the same run, on the same generated mailbox.
//
// For each mailbox size (MailboxGenerator, fixed seed, dates over the last 180 days):
//   1. building the index: every message fed as the program feeds it (SearchIndex::feed, slices
//      made into documents between turns of this thread's event loop) and committed, the CPU time
//      of the process (the worker's and this thread's) and the wall time, the longest stall of
//      this thread's event loop meanwhile (as the window's would be), the file's bytes against
//      the mail's bytes (the UTF-8 of the fields indexed), the growth of the resident memory
//      meanwhile; beside it the baseline's build (an FTS5 table holding its text, its rowid
//      the date order, so that "the newest 50" is the end of the rowid order);
//   2. keystrokes: each query typed a letter at a time; one keystroke is the work of
//      EmailService::search without the thread hops up to the model showing the newest results
//      (parse, mail_search::newest on the corpus and the index, applySearch on the model, which
//      lists them in the folder's day sections), against FTS5 giving the same number of newest
//      matches (ORDER BY rowid DESC LIMIT n); beside it the rest of the search (every match,
//      applied to the model again), against FTS5 giving every match;
//   3. one new message at that size: from SearchIndex::add on this thread to this thread woken
//      by the worker once the message's transaction is committed (the hand-over to the worker's
//      waiting thread, the statements prepared, the words, the record and any new terms written,
//      the commit to the log, synced only when it checkpoints, and the wake-up back), one at a
//      time; its maximum is FTS5 merging segments after a commit, on the worker;
//   4. the memory a search adds (the resident growth over the keystrokes) per stored byte.
// Times are medians over the keystrokes with the 95th percentile; CPU time is given beside the
// wall time. Ratios are ours / FTS5: below 1 is faster. Nothing here fails on a time.

#include "MailboxGenerator.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/MailSearch.h"
#include "domain/email/SearchIndex.h"
#include "domain/email/SearchQuery.h"
#include "platform/system/Clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sqlite3.h>
#include <time.h>
#include <unordered_set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Sample
{
    double wall = 0;
    double cpu = 0;
};

template<typename F> Sample measure(F &&work)
{
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        processCpuSeconds() - cpu };
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5))];
}

qint64 rssBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return u"unknown"_s;
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

void print(const QString &line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl;
}

QString ms(double seconds, int decimals = 2)
{
    return QString::number(seconds * 1e3, 'f', decimals);
}

QString ratio(double ours, double theirs)
{
    return theirs > 0 ? QString::number(ours / theirs, 'f', 2) : u"-"_s;
}

QString mb(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + u" MB"_s;
}

struct Verdict
{
    QString what;
    QString figures;
    bool met = false;
};
std::vector<Verdict> g_verdicts;

void verdict(const QString &what, bool met, const QString &figures)
{
    g_verdicts.push_back({ what, figures, met });
}

QDateTime benchNow()
{
    return QDateTime(QDate(2024, 6, 14), QTime(15, 30), QTimeZone::utc());
}

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Message i of n arrives (n - 1 - i) / n of 180 days before the clock's moment: the index order
// is the date order, which the baseline's rowids follow.
QList<std::shared_ptr<Email>> buildMailbox(const MailboxGenerator &generator, qint64 n)
{
    const qint64 nowMs = benchNow().toMSecsSinceEpoch();
    QList<std::shared_ptr<Email>> records;
    records.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        auto email = generator.message(i);
        const qint64 at = nowMs - 60'000 - (n - 1 - i) * (180 * kDayMs) / n;
        email->receivedDate = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
        records.append(std::move(email));
    }
    return records;
}

qint64 indexedBytes(const SearchIndex::Document &d)
{
    qint64 bytes = d.body.size();
    for (const QString *field : { &d.subject, &d.sender, &d.deliveredTo, &d.cc, &d.preview, &d.files })
        bytes += field->toUtf8().size();
    return bytes;
}

// The event loop's stalls: a precise timer ticks every kTickMs on this thread, as the window's
// would, and the longest gap between two ticks, less the interval, is the longest stall.
constexpr int kTickMs = 2;

class StallMeter
{
public:
    using Clock = std::chrono::steady_clock;
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_last = Clock::now();
        m_timer.start();
    }
    // Seconds.
    double stop()
    {
        m_timer.stop();
        tick();
        return std::max(0.0, m_longest - kTickMs / 1000.0);
    }

private:
    void tick()
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
    }
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

// The baseline: FTS5 holding its own text, with a 1-3 letter prefix index.
class Baseline
{
public:
    explicit Baseline(const QString &path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "CREATE VIRTUAL TABLE t USING fts5(subject, sender, delivered, cc, preview, body, files, "
             "prefix='1 2 3', tokenize='unicode61 remove_diacritics 2');");
    }
    ~Baseline() { sqlite3_close(m_db); }
    void exec(const char *sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    void build(const std::vector<SearchIndex::Document> &documents)
    {
        exec("BEGIN");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(m_db,
            "INSERT INTO t(rowid, subject, sender, delivered, cc, preview, body, files) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &insert, nullptr);
        qint64 rowid = 0;
        for (const SearchIndex::Document &d : documents) {
            sqlite3_bind_int64(insert, 1, ++rowid);
            int at = 2;
            for (const QString *field : { &d.subject, &d.sender, &d.deliveredTo, &d.cc, &d.preview }) {
                const QByteArray utf8 = field->toUtf8();
                sqlite3_bind_text(insert, at++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
            sqlite3_bind_text(insert, at++, d.body.constData(), int(d.body.size()), SQLITE_TRANSIENT);
            const QByteArray files = d.files.toUtf8();
            sqlite3_bind_text(insert, at, files.constData(), int(files.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
    }
    // The rows a query gives, newest first, at most `limit` (none: all).
    int query(const QString &expression, int limit)
    {
        sqlite3_stmt *select = nullptr;
        const QByteArray sql = limit > 0
            ? "SELECT rowid FROM t WHERE t MATCH ? ORDER BY rowid DESC LIMIT " + QByteArray::number(limit)
            : QByteArray("SELECT rowid FROM t WHERE t MATCH ? ORDER BY rowid DESC");
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &select, nullptr);
        const QByteArray utf8 = expression.toUtf8();
        sqlite3_bind_text(select, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(select);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
};

// The FTS5 expression of a query's words, as MailSearch asks the index (the word-beginning rule).
QString baselineExpression(const SearchQuery &query)
{
    QStringList parts;
    for (const SearchQuery::Term &term : query.terms) {
        QString columns;
        if (term.field == SearchQuery::Field::From)
            columns = u"sender"_s;
        const QString part = SearchIndex::expression(term.text, columns, !term.phrase);
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u" AND "_s);
}

QString fileSize(const QString &path)
{
    return mb(QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size());
}

void benchSize(qint64 n, const QString &dir, bool smoke)
{
    print(QString());
    print(u"== %1 messages =="_s.arg(n));
    const MailboxGenerator generator(20240614);
    const QList<std::shared_ptr<Email>> records = buildMailbox(generator, n);
    std::vector<SearchIndex::Document> documents;
    documents.reserve(std::size_t(n));
    qint64 mailBytes = 0;
    for (const auto &email : records) {
        documents.push_back(SearchIndex::documentOf(*email));
        mailBytes += indexedBytes(documents.back());
    }
    print(u"  mail indexed: %1 (bodies, subjects, previews, senders, recipients, file names)"_s.arg(mb(mailBytes)));

    // 1. building
    const QString path = dir + u"/words-%1"_s.arg(n);
    auto indexOwner = std::make_shared<SearchIndex>(path);
    SearchIndex &index = *indexOwner;
    std::unordered_set<qint64> indexed = index.open().result();
    const qint64 rssBefore = rssBytes();
    qint64 rssPeak = rssBefore;
    StallMeter meter;
    // The machine's own floor first: the same timer over a quiet stretch (a loaded machine
    // stalls a thread that does nothing, too).
    meter.start();
    {
        QEventLoop quiet;
        QTimer::singleShot(2000, &quiet, &QEventLoop::quit);
        quiet.exec();
    }
    const double quietStall = meter.stop();
    double stall = 0;
    const Sample build = measure([&] {
        // As the program does after loading the box: the records made into documents on this
        // thread a slice at a time (SearchIndex::feed), the words written on the worker, this
        // thread's event loop turning meanwhile.
        meter.start();
        QCoro::waitFor(SearchIndex::feed(indexOwner, records, std::move(indexed), [] { return true; }));
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            rssPeak = std::max(rssPeak, rssBytes());
            if (index.pendingCount() == 0)
                loop.quit();
        });
        watch.start(20);
        loop.exec();
        stall = meter.stop();
        index.waitForWrites();
    });
    {
        // The log folded into the file, as it is once the program has run a while.
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const qint64 indexBytes = index.fileBytes();
    print(u"  build: %1 s wall, %2 s CPU; file %3 (%4x the mail); resident memory +%5 at most"_s
              .arg(build.wall, 0, 'f', 1)
              .arg(build.cpu, 0, 'f', 1)
              .arg(mb(indexBytes))
              .arg(double(indexBytes) / double(mailBytes), 0, 'f', 2)
              .arg(mb(rssPeak - rssBefore)));
    print(u"  the window's longest stall while it builds: %1 ms (a %2 ms timer on this thread, late by at most; "
          "%3 ms over 2 s before it, idle)"_s.arg(ms(stall, 1), QString::number(kTickMs), ms(quietStall, 1)));
    Baseline baseline(dir + u"/fts5-%1"_s.arg(n));
    const Sample baseBuild = measure([&] { baseline.build(documents); });
    print(u"  FTS5 with 1-3 letter prefixes and its text: %1 s; file %2"_s.arg(baseBuild.wall, 0, 'f', 1)
              .arg(fileSize(dir + u"/fts5-%1"_s.arg(n))));

    // 2. keystrokes
    FixedClock clock(benchNow(), QTimeZone::utc());
    EmailListModel model(clock);
    model.replace(records);
    const QStringList queries { u"smörgåsbord"_s, u"confirmed"_s, u"invoice payment"_s, u"\"project update\""_s,
        u"from:"_s + records.first()->receivedFrom.section(u' ', 0, 0) + u" budget"_s };
    const int firstPage = mail_search::kFirstPage;
    std::vector<double> ours, oursCpu, oursRest, newestN, all;
    std::size_t shortPages = 0;
    const qint64 rssSearch = rssBytes();
    for (const QString &query : queries) {
        for (qsizetype typed = 1; typed <= query.size(); ++typed) {
            const QString text = query.left(typed);
            const SearchQuery parsed = SearchQuery::parse(text, clock.now());
            if (!parsed.isValid() || parsed.terms.empty())
                continue;
            std::optional<mail_search::FirstPage> page;
            const Sample ourSample = measure([&] {
                const SearchQuery q = SearchQuery::parse(text, clock.now());
                const EmailListModel::SearchSnapshot snapshot = model.searchSnapshot();
                page = mail_search::newest(snapshot.corpus, q, &index, firstPage);
                model.applySearch(snapshot, page ? page->slots : std::vector<SearchCorpus::Slot> {}, q);
            });
            const Sample rest = measure([&] {
                if (page && page->complete)
                    return;
                const EmailListModel::SearchSnapshot snapshot = model.searchSnapshot();
                const auto found = mail_search::match(snapshot.corpus, parsed, &index);
                model.applySearch(snapshot, found.value_or(std::vector<SearchCorpus::Slot> {}), parsed);
            });
            const QString expression = baselineExpression(parsed);
            if (expression.isEmpty())
                continue;
            ours.push_back(ourSample.wall);
            oursCpu.push_back(ourSample.cpu);
            oursRest.push_back(rest.wall);
            int baselineRows = 0;
            newestN.push_back(measure([&] { baselineRows = baseline.query(expression, firstPage); }).wall);
            // The first page is meant to fill the window as the baseline's does.
            if (page && int(page->slots.size()) < baselineRows)
                ++shortPages;
            all.push_back(measure([&] { baseline.query(expression, 0); }).wall);
        }
    }
    const qint64 rssGrowth = std::max<qint64>(0, rssBytes() - rssSearch);
    print(u"  keystrokes (%1, of: %2)"_s.arg(ours.size()).arg(queries.join(u", "_s)));
    print(u"    ours, text to model with the newest %1: median %2 ms, p95 %3 ms (CPU median %4 ms)"_s.arg(
        QString::number(firstPage), ms(quantile(ours, 0.5)), ms(quantile(ours, 0.95)), ms(quantile(oursCpu, 0.5))));
    print(u"    FTS5, newest %1:          median %2 ms, p95 %3 ms; ratio of medians %4, of p95 %5"_s
              .arg(QString::number(firstPage), ms(quantile(newestN, 0.5), 3), ms(quantile(newestN, 0.95), 3))
              .arg(ratio(quantile(ours, 0.5), quantile(newestN, 0.5)),
                  ratio(quantile(ours, 0.95), quantile(newestN, 0.95))));
    print(u"    ours, the rest (every match to model, in the background): median %1 ms, p95 %2 ms"_s.arg(
        ms(quantile(oursRest, 0.5)), ms(quantile(oursRest, 0.95))));
    print(u"    FTS5, every match:        median %1 ms, p95 %2 ms"_s.arg(
        ms(quantile(all, 0.5)), ms(quantile(all, 0.95))));
    print(u"    keystrokes whose first page held fewer rows than FTS5's newest: %1"_s.arg(shortPages));
    print(u"    resident memory added while searching: %1 (%2 bytes per stored byte)"_s.arg(mb(rssGrowth))
              .arg(double(rssGrowth) / double(mailBytes), 0, 'f', 3));

    // 3. one new message
    std::vector<double> one;
    for (int k = 0; k < (smoke ? 3 : 20); ++k) {
        auto email = generator.message(n + k);
        SearchIndex::Document document = SearchIndex::documentOf(*email);
        one.push_back(measure([&] {
            index.add(std::move(document));
            index.waitForWrites();
        }).wall);
    }
    print(u"  one new message indexed (worker thread, committed): median %1 ms, p95 %2 ms, max %3 ms"_s.arg(
        ms(quantile(one, 0.5)), ms(quantile(one, 0.95)), ms(quantile(one, 1.0))));

    const QString at = u" at %1"_s.arg(n);
    if (n >= 100000) {
        verdict(u"keystroke median < 16 ms"_s + at, quantile(ours, 0.5) < 0.016, ms(quantile(ours, 0.5)) + u" ms"_s);
        verdict(u"keystroke p95 < 50 ms"_s + at, quantile(ours, 0.95) < 0.050, ms(quantile(ours, 0.95)) + u" ms"_s);
        verdict(u"build <= 30 s of one core"_s + at, build.cpu <= 30, QString::number(build.cpu, 'f', 1) + u" s CPU"_s);
        verdict(u"build memory <= 100 MB"_s + at, rssPeak - rssBefore <= 100'000'000, mb(rssPeak - rssBefore));
        verdict(u"window's longest stall while building <= 50 ms"_s + at, stall <= 0.050, ms(stall, 1) + u" ms"_s);
        verdict(u"one new message <= 2 ms"_s + at, quantile(one, 0.5) <= 0.002, ms(quantile(one, 0.5)) + u" ms"_s);
        verdict(u"search memory <= 0.1 byte per stored byte"_s + at, double(rssGrowth) <= 0.1 * double(mailBytes),
            mb(rssGrowth));
    }
    verdict(u"index <= the mail's bytes"_s + at, indexBytes <= mailBytes,
        QString::number(double(indexBytes) / double(mailBytes), 'f', 2) + u"x"_s);
    verdict(u"keystroke median no slower than FTS5 (newest %1)"_s.arg(firstPage) + at,
        quantile(ours, 0.5) <= quantile(newestN, 0.5), ratio(quantile(ours, 0.5), quantile(newestN, 0.5)));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool smoke = arguments.contains(u"--smoke"_s);
    std::vector<qint64> sizes = smoke ? std::vector<qint64> { 1000 } : std::vector<qint64> { 10000, 100000 };
    if (const qsizetype at = arguments.indexOf(u"--sizes"_s); at >= 0 && at + 1 < arguments.size()) {
        sizes.clear();
        for (const QString &size : arguments[at + 1].split(u','))
            sizes.push_back(size.toLongLong());
    }
    QTemporaryDir work(QDir::tempPath() + u"/ostrel-search-bench-XXXXXX"_s);
    print(u"Search benchmark: every word as you type, against SQLite %1 FTS5 in the same run"_s.arg(
        QString::fromLatin1(sqlite3_libversion())));
    print(u"  %1 CPUs, load average %2 at the start; files in %3"_s.arg(QThread::idealThreadCount())
              .arg(loadAverage(), work.path()));
#ifdef OSTREL_DEVELOPMENT_BUILD
    print(u"  WARNING: a development (unoptimised) build; use bench/run_search_bench.sh for figures"_s);
#endif
    for (const qint64 n : sizes)
        benchSize(n, work.path(), smoke);
    print(QString());
    print(u"Goals (load average %1 at the end):"_s.arg(loadAverage()));
    for (const Verdict &v : g_verdicts)
        print(u"  %1 %2: %3"_s.arg(v.what.leftJustified(56), v.met ? u"met    "_s : u"NOT met"_s, v.figures));
    return 0;
}
