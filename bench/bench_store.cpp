// bench_store: the local mail store against SQLite, on the same generated mailbox.
//
// For each mailbox size it measures
//   open  - a file holding every message, opened until all records are in memory as
//           std::shared_ptr<Email>: our BoxStore with the mail adapters, openBox("emails"),
//           records<Email>(), the bodies left in the file until asked for; SQLite: open the
//           database, SELECT every column but the bodies into the same records (a client that
//           reads a body when a message is opened). The floor beside them: a plain sequential
//           read of the box's data file from the page cache.
//           Each opening runs in a fresh child process (this program run again with --child), so
//           the peak memory (ru_maxrss) of one engine never mixes with the other's; the runs
//           alternate between the engines, and the median and fastest wall-clock times and the
//           median CPU time are reported (on a busy machine the CPU time is the steadier figure).
//   put   - messages stored one call each: our Box::put against one SQLite transaction per
//           message (INSERT OR REPLACE, WAL). Durable pair: Synced (fdatasync per put) against
//           synchronous=FULL; second pair: Buffered against synchronous=NORMAL. The puts of the
//           two engines alternate in chunks, so a change in the machine's load hits both alike.
//           When the mailbox is larger than --puts, the store first holds the rest of it
//           (loaded in bulk, not timed) and only the last --puts messages are put one by one.
//   compact - ours only: the longest stall of the event loop of the box's thread while the opened
//           box compacts (a timer ticking every 2 ms measures how late it comes), against the time
//           the whole compaction takes, which is what the loop stood still for when it ran there.
//
// Ratios are ours / SQLite: below 1 means we are faster. Times are wall-clock; nothing here
// fails on a time. The program exits non-zero only when the two engines hand back different
// records (a fault of the benchmark or of a store, not a slow run).

#include "MailboxGenerator.h"
#include "SqliteMailStore.h"

#include "domain/email/EmailAdapters.h"
#include "domain/email/EmailFetcher.h"
#include "domain/system/HiveService.h"
#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxStore.h"
#include "platform/boxstore/BoxTaskWait.h"
#include "platform/registry/ServiceRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QStringList parts = QString::fromLatin1(file.readAll()).split(u' ');
    return parts.size() >= 3 ? parts.mid(0, 3).join(u' ') : QStringLiteral("unknown");
}

// "ext4 on /dev/vda (mounted at /)" for the mount that holds path.
QString filesystemOf(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    QString best;
    QString description = QStringLiteral("unknown");
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3)
            continue;
        const QString point = QString::fromUtf8(f[1]).replace(QStringLiteral("\\040"), QStringLiteral(" "));
        const bool inside = target == point || target.startsWith(point.endsWith(u'/') ? point : point + u'/');
        if (inside && point.size() >= best.size()) {
            best = point;
            description = QStringLiteral("%1 on %2 (mounted at %3)")
                              .arg(QString::fromUtf8(f[2]), QString::fromUtf8(f[0]), point);
        }
    }
    return description;
}

// The disk's flush latency as the durable puts meet it: a 4 KB append and fdatasync, 50 times.
QString flushLatency(const QString &directory)
{
    QFile file(directory + QStringLiteral("/flush-probe"));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return QStringLiteral("unknown");
    const QByteArray block(4096, 'x');
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        if (file.write(block) != block.size() || ::fdatasync(file.handle()) != 0)
            return QStringLiteral("unknown");
        times.push_back(secondsSince(start));
    }
    file.remove();
    std::sort(times.begin(), times.end());
    return QStringLiteral("median %1 us, slowest %2 us")
        .arg(times[times.size() / 2] * 1e6, 0, 'f', 0)
        .arg(times.back() * 1e6, 0, 'f', 0);
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QString grouped(qint64 n)
{
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void print(const QString &line)
{
    out() << line << Qt::endl;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = size_t(std::min<double>(double(values.size() - 1), p * double(values.size() - 1) + 0.5));
    return values[index];
}

double sum(const std::vector<double> &values)
{
    double total = 0;
    for (double v : values)
        total += v;
    return total;
}

// Our store, opened the way HiveService opens it.
struct OurStore
{
    BoxStore store;
    std::shared_ptr<Box> box;

    OurStore(const QString &directory, BoxDurability durability)
    {
        store.init(directory);
        store.registerAdapter(std::make_shared<EmailAdapter>());
        store.registerAdapter(std::make_shared<AttachmentAdapter>());
        store.setDurability(durability);
        box = boxtask::wait(store.openBox(HiveService::emailsBox));
    }
    ~OurStore() { boxtask::wait(store.close()); }
};

constexpr qint64 kBatch = 1000;

struct Preloaded
{
    quint64 fingerprints = 0; // the sum of the messages' fingerprints
    quint64 smallFingerprints = 0; // the same without the bodies
    qint64 nonAsciiBodies = 0; // messages whose plain or HTML body holds a character above U+007F
};

bool isAscii(const MailBody &body)
{
    for (const char c : body.utf8()) {
        if (uchar(c) > 0x7F)
            return false;
    }
    return true;
}

// Bulk loading (not timed): the first count messages into both stores, each in as few writes as
// it allows.
Preloaded preload(const MailboxGenerator &generator, qint64 count, const QString &boxDirectory,
                  const QString &sqlitePath)
{
    Preloaded loaded;
    OurStore ours(boxDirectory, BoxDurability::Buffered);
    SqliteMailStore sqlite(sqlitePath);
    sqlite.createSchema();
    sqlite.setSynchronous(SqliteMailStore::Synchronous::Normal);
    sqlite.begin();
    for (qint64 start = 0; start < count; start += kBatch) {
        QList<std::pair<BoxKey, BoxValue>> entries;
        for (qint64 i = start; i < std::min(count, start + kBatch); ++i) {
            const auto email = generator.message(i);
            loaded.fingerprints += emailFingerprint(*email);
            loaded.smallFingerprints += emailFingerprint(*email, false);
            loaded.nonAsciiBodies += !isAscii(email->textData) || !isAscii(email->textHtml);
            sqlite.put(*email);
            entries.append({BoxKey(email->id), BoxValue(email)});
        }
        boxtask::wait(ours.box->putAll(std::move(entries)));
    }
    sqlite.commit();
    return loaded;
}

// ---- child processes ----
//
// Everything that holds a mailbox in memory runs in a child process, and the driver itself stays
// small: a child inherits its parent's peak RSS through fork and exec (ru_maxrss survives both),
// so a grown driver would show up in every opening's figure.

using Result = std::map<QString, QString>;

void printResult(const Result &result)
{
    QString line = QStringLiteral("RESULT");
    for (const auto &[key, value] : result)
        line += u' ' + key + u'=' + value;
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

Result runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("the child process \"" + arguments.join(u' ').toStdString() + "\" failed");
    Result values;
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        if (!line.startsWith(QStringLiteral("RESULT ")))
            continue;
        for (const QString &pair : line.mid(7).split(u' ', Qt::SkipEmptyParts))
            values[pair.section(u'=', 0, 0)] = pair.section(u'=', 1);
    }
    if (values.empty())
        throw std::runtime_error("the child process \"" + arguments.join(u' ').toStdString() + "\" gave no result");
    return values;
}

// Writes the first n messages to DIR/open-box and DIR/open-sqlite.db.
int childPrepare(const QString &directory, qint64 n, quint64 seed)
{
    const auto start = Clock::now();
    const Preloaded loaded = preload(MailboxGenerator(seed), n, directory + QStringLiteral("/open-box"),
                                     directory + QStringLiteral("/open-sqlite.db"));
    printResult({{QStringLiteral("seconds"), QString::number(secondsSince(start))},
                 {QStringLiteral("fingerprint"), QString::number(loaded.fingerprints)},
                 {QStringLiteral("small_fingerprint"), QString::number(loaded.smallFingerprints)},
                 {QStringLiteral("non_ascii_bodies"), QString::number(loaded.nonAsciiBodies)}});
    return 0;
}

// One opening: every record in memory as std::shared_ptr<Email>.
int childOpen(const QString &engine, const QString &path)
{
    const long rssBefore = peakRssKb();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    QList<std::shared_ptr<Email>> emails;
    std::optional<OurStore> ours;
    std::optional<SqliteMailStore> sqlite;
    if (engine == u"read") {
        // The floor: the data file read front to back, nothing made of it.
        QFile file(path + QStringLiteral("/emails.box"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw std::runtime_error("cannot read the box file");
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 total = 0;
        for (qint64 got; (got = file.read(buffer.data(), buffer.size())) > 0;)
            total += got;
        const double seconds = secondsSince(start);
        const double cpu = cpuSeconds() - cpuBefore;
        printResult({{QStringLiteral("seconds"), QString::number(seconds, 'f', 6)},
                     {QStringLiteral("cpu_seconds"), QString::number(cpu, 'f', 6)},
                     {QStringLiteral("bytes"), QString::number(total)}});
        std::_Exit(0);
    }
    if (engine == u"box") {
        ours.emplace(path, BoxDurability::Synced);
        emails = ours->box->records<Email>();
    } else {
        sqlite.emplace(path);
        emails = sqlite->loadAll(false);
    }
    const double seconds = secondsSince(start);
    const double cpu = cpuSeconds() - cpuBefore;
    const long rssPeak = peakRssKb();

    // Ours reads every body from the file now (after the measurement), to show they are right.
    quint64 fingerprints = 0;
    quint64 smallFingerprints = 0;
    for (const auto &email : emails) {
        smallFingerprints += emailFingerprint(*email, false);
        if (ours)
            fingerprints += emailFingerprint(*email);
    }
    printResult({{QStringLiteral("seconds"), QString::number(seconds, 'f', 6)},
                 {QStringLiteral("small_fingerprint"), QString::number(smallFingerprints)},
                 {QStringLiteral("cpu_seconds"), QString::number(cpu, 'f', 6)},
                 {QStringLiteral("records"), QString::number(emails.size())},
                 {QStringLiteral("fingerprint"), QString::number(fingerprints)},
                 {QStringLiteral("rss_before_kb"), QString::number(rssBefore)},
                 {QStringLiteral("peak_kb"), QString::number(rssPeak)}});
    // The heap of a large mailbox takes a while to free and nothing here needs it freed.
    std::_Exit(0);
}

// The event loop's stalls while a box compacts. A precise timer ticks every kTickMs on the box's
// own thread, as the UI thread's would, and the longest gap between two ticks (less the interval)
// is the stall. The box first gets dead entries (the same messages stored again, just under the
// automatic rule's 15 %), then compact() runs while a new message arrives every few ticks, so the
// frames written during the copy are part of what is measured. Each round reports the stall, the
// same figure over a quiet stretch before it (the machine's own floor) and how long the whole
// compaction took: the time the event loop stood still when the compaction ran on it.
constexpr int kTickMs = 2;

class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
            m_longestOwn = std::max(m_longestOwn, std::chrono::duration<double>(now - m_lastEnd).count());
            m_last = now;
            ++m_ticks;
            if (m_onTick && m_onTick(m_ticks))
                m_lastEnd = Clock::now();
            else
                m_lastEnd = now;
        });
    }
    // onTick returns whether it did work of its own (a put): longestOwn() leaves its time out.
    void start(std::function<bool(qint64)> onTick = {})
    {
        m_onTick = std::move(onTick);
        m_longest = 0;
        m_longestOwn = 0;
        m_ticks = 0;
        m_last = Clock::now();
        m_lastEnd = m_last;
        m_timer.start();
    }
    // The longest gap between ticks beyond the interval, in seconds.
    double stop()
    {
        m_timer.stop();
        const auto now = Clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
        m_longestOwn = std::max(m_longestOwn, std::chrono::duration<double>(now - m_lastEnd).count());
        return late(m_longest);
    }
    // The same, leaving out the gaps that held the work of onTick.
    double longestOwn() const { return late(m_longestOwn); }

private:
    static double late(double gap) { return std::max(0.0, gap - kTickMs / 1000.0); }

    QTimer m_timer;
    Clock::time_point m_last; // when the last tick came
    Clock::time_point m_lastEnd; // when it was done with onTick's work
    double m_longest = 0;
    double m_longestOwn = 0;
    qint64 m_ticks = 0;
    std::function<bool(qint64)> m_onTick;
};

void spinFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

int childCompact(const QString &directory, qint64 n, int rounds, quint64 seed)
{
    const MailboxGenerator generator(seed);
    OurStore ours(directory + QStringLiteral("/open-box"), BoxDurability::Synced);
    const qint64 dead = std::max<qint64>(1, n * 14 / 100);
    qint64 next = n; // the index of the next message to arrive
    quint64 addedFingerprints = 0;
    std::vector<double> stalls, own, quiet, totals, starts, puts;
    StallMeter meter;
    for (int round = 0; round < rounds; ++round) {
        for (qint64 start = 0; start < dead; start += kBatch) {
            QList<std::pair<BoxKey, BoxValue>> entries;
            for (qint64 i = start; i < std::min(dead, start + kBatch); ++i) {
                const auto email = generator.message((round * dead + i) % n);
                entries.append({BoxKey(email->id), BoxValue(email)});
            }
            boxtask::wait(ours.box->putAll(std::move(entries)));
        }
        if (ours.box->isCompacting())
            throw std::runtime_error("the dead entries started a compaction of their own");

        meter.start();
        spinFor(0.3);
        quiet.push_back(meter.stop());

        std::vector<std::shared_ptr<Email>> arriving;
        for (int i = 0; i < 100; ++i)
            arriving.push_back(generator.message(next + i));
        size_t arrived = 0;
        double longestPut = 0;
        meter.start([&](qint64 tick) {
            if (tick % 5 != 0 || arrived >= arriving.size() || !ours.box->isCompacting())
                return false;
            const auto &email = arriving[arrived++];
            addedFingerprints += emailFingerprint(*email);
            const auto t = Clock::now();
            boxtask::wait(ours.box->put(BoxKey(email->id), BoxValue(email))); // no loop: its I/O is synchronous
            longestPut = std::max(longestPut, secondsSince(t));
            return true;
        });
        const auto t = Clock::now();
        auto compaction = ours.box->compact();
        starts.push_back(secondsSince(t)); // up to the copy's start on the worker
        boxtask::wait(std::move(compaction));
        totals.push_back(secondsSince(t));
        stalls.push_back(meter.stop());
        own.push_back(meter.longestOwn());
        puts.push_back(longestPut);
        next += qint64(arrived);
    }
    quint64 fingerprints = 0;
    for (const auto &email : ours.box->records<Email>())
        fingerprints += emailFingerprint(*email);

    const auto list = [](const std::vector<double> &values) {
        QStringList parts;
        for (double v : values)
            parts << QString::number(v, 'f', 6);
        return parts.join(u',');
    };
    printResult({{QStringLiteral("stalls"), list(stalls)},
                 {QStringLiteral("quiet"), list(quiet)},
                 {QStringLiteral("totals"), list(totals)},
                 {QStringLiteral("starts"), list(starts)},
                 {QStringLiteral("puts"), list(puts)},
                 {QStringLiteral("own"), list(own)},
                 {QStringLiteral("records"), QString::number(ours.box->size())},
                 {QStringLiteral("added"), QString::number(next - n)},
                 {QStringLiteral("added_fingerprint"), QString::number(addedFingerprints)},
                 {QStringLiteral("fingerprint"), QString::number(fingerprints)}});
    std::_Exit(0);
}

// Puts messages [n - timed, n) one by one into both stores, which first get the others in bulk.
// The engines take turns chunk by chunk, each chunk's records built before either is timed.
int childPuts(const QString &directory, qint64 n, qint64 timed, bool synced, qint64 chunk, quint64 seed)
{
    const MailboxGenerator generator(seed);
    const qint64 before = n - timed;
    const QString boxDir = directory + QStringLiteral("/put-box");
    const QString sqlitePath = directory + QStringLiteral("/put-sqlite.db");
    if (before > 0)
        preload(generator, before, boxDir, sqlitePath);

    std::vector<double> ours;
    std::vector<double> theirs;
    ours.reserve(size_t(timed));
    theirs.reserve(size_t(timed));
    qint64 oursSize = 0;
    qint64 theirCount = 0;
    {
        OurStore box(boxDir, synced ? BoxDurability::Synced : BoxDurability::Buffered);
        SqliteMailStore sqlite(sqlitePath);
        sqlite.createSchema();
        sqlite.setSynchronous(synced ? SqliteMailStore::Synchronous::Full : SqliteMailStore::Synchronous::Normal);

        qint64 chunkNumber = 0;
        for (qint64 start = before; start < n; start += chunk, ++chunkNumber) {
            std::vector<std::shared_ptr<Email>> emails;
            for (qint64 i = start; i < std::min(n, start + chunk); ++i)
                emails.push_back(generator.message(i));
            const auto putOurs = [&] {
                for (const auto &email : emails) {
                    const auto t = Clock::now();
                    boxtask::wait(box.box->put(BoxKey(email->id), BoxValue(email)));
                    ours.push_back(secondsSince(t));
                }
            };
            const auto putTheirs = [&] {
                for (const auto &email : emails) {
                    const auto t = Clock::now();
                    sqlite.put(*email); // autocommit: one transaction per message
                    theirs.push_back(secondsSince(t));
                }
            };
            if (chunkNumber % 2 == 0) {
                putOurs();
                putTheirs();
            } else {
                putTheirs();
                putOurs();
            }
        }
        oursSize = box.box->size();
        theirCount = sqlite.count();
    }

    Result result{{QStringLiteral("ours_size"), QString::number(oursSize)},
                  {QStringLiteral("their_count"), QString::number(theirCount)}};
    for (const auto &[name, times] : {std::pair{QStringLiteral("ours"), &ours}, std::pair{QStringLiteral("theirs"), &theirs}}) {
        result[name + QStringLiteral("_total")] = QString::number(sum(*times), 'f', 6);
        for (const auto &[p, label] : {std::pair{0.5, "p50"}, std::pair{0.9, "p90"}, std::pair{0.99, "p99"},
                                       std::pair{1.0, "max"}})
            result[name + u'_' + QLatin1String(label)] = QString::number(percentile(*times, p), 'f', 7);
    }
    printResult(result);
    QDir(boxDir).removeRecursively();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(sqlitePath + suffix);
    return 0;
}

// ---- the driver ----

struct Options
{
    std::vector<qint64> sizes{10000, 100000};
    qint64 putCount = 10000;
    int repeats = 5;
    quint64 seed = 20240611;
    QString directory; // where the temporary files go
    bool buffered = true;
    bool puts = true;
    bool keep = false;
    qint64 chunk = 500;
    int compactions = 3; // rounds of the compaction's stall, 0 for none
};

struct Verdict
{
    QString what;
    double ratio;
    double goal;
};

std::vector<Verdict> g_verdicts;
// Figures against a bound of their own (not ratios): the compaction's stall in milliseconds.
std::vector<Verdict> g_stallVerdicts;
bool g_mismatch = false;

QString ratioText(double ours, double theirs)
{
    return theirs > 0 ? QString::number(ours / theirs, 'f', 2) : QStringLiteral("-");
}

void row(const QString &label, const QString &ours, const QString &theirs, const QString &ratio = QString())
{
    print(QStringLiteral("    %1 %2 %3 %4").arg(label, -34).arg(ours, 12).arg(theirs, 12).arg(ratio, 12));
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void benchCompaction(const Options &options, qint64 n, const QString &workDir, quint64 expected);

void benchOpen(const Options &options, qint64 n, const QString &workDir)
{
    const QString boxDir = workDir + QStringLiteral("/open-box");
    const QString sqlitePath = workDir + QStringLiteral("/open-sqlite.db");
    const Result prepared = runChild({QStringLiteral("prepare"), workDir, QString::number(n), QString::number(options.seed)});
    const quint64 expected = prepared.at(QStringLiteral("fingerprint")).toULongLong();
    const quint64 expectedSmall = prepared.at(QStringLiteral("small_fingerprint")).toULongLong();
    const qint64 boxBytes = QFileInfo(boxDir + QStringLiteral("/emails.box")).size();
    const qint64 sqliteBytes = QFileInfo(sqlitePath).size();
    print(QStringLiteral("  files written in %1 s (not timed): box %2 (%3 bytes/message), SQLite %4 (%5 bytes/message); "
                         "%6 % of the messages have non-ASCII text in their bodies")
              .arg(prepared.at(QStringLiteral("seconds")).toDouble(), 0, 'f', 1)
              .arg(megabytes(boxBytes))
              .arg(boxBytes / n)
              .arg(megabytes(sqliteBytes))
              .arg(sqliteBytes / n)
              .arg(100.0 * prepared.at(QStringLiteral("non_ascii_bodies")).toDouble() / double(n), 0, 'f', 0));

    struct Runs
    {
        std::vector<double> seconds, cpu, peak, before;
    } ours, theirs, reads;
    const auto read = [&] {
        const Result r = runChild({QStringLiteral("open"), QStringLiteral("read"), boxDir});
        reads.seconds.push_back(r.at(QStringLiteral("seconds")).toDouble());
        reads.cpu.push_back(r.at(QStringLiteral("cpu_seconds")).toDouble());
    };
    const auto open = [&](bool box) {
        const Result r = runChild({QStringLiteral("open"), box ? QStringLiteral("box") : QStringLiteral("sqlite"),
                                   box ? boxDir : sqlitePath});
        Runs &runs = box ? ours : theirs;
        runs.seconds.push_back(r.at(QStringLiteral("seconds")).toDouble());
        runs.cpu.push_back(r.at(QStringLiteral("cpu_seconds")).toDouble());
        runs.peak.push_back(r.at(QStringLiteral("peak_kb")).toDouble() * 1024);
        runs.before.push_back(r.at(QStringLiteral("rss_before_kb")).toDouble() * 1024);
        if (r.at(QStringLiteral("records")).toLongLong() != n
            || r.at(QStringLiteral("small_fingerprint")).toULongLong() != expectedSmall
            || (box && r.at(QStringLiteral("fingerprint")).toULongLong() != expected)) {
            print(QStringLiteral("  MISMATCH: %1 opening gave %2 records, fingerprint %3 (expected %4, %5)")
                      .arg(box ? QStringLiteral("our") : QStringLiteral("the SQLite"),
                           r.at(QStringLiteral("records")), r.at(QStringLiteral("fingerprint")))
                      .arg(n)
                      .arg(expected));
            g_mismatch = true;
        }
    };
    for (int r = 0; r < options.repeats; ++r) {
        // Alternate which engine goes first, so neither always meets a colder machine.
        open(r % 2 == 0);
        open(r % 2 != 0);
        read();
    }

    const double oursSeconds = median(ours.seconds);
    const double theirSeconds = median(theirs.seconds);
    const double oursPeak = median(ours.peak);
    const double theirPeak = median(theirs.peak);
    const double oursBefore = median(ours.before);
    const double theirBefore = median(theirs.before);
    const auto each = [](const std::vector<double> &values) {
        QStringList parts;
        for (double v : values)
            parts.append(QString::number(v * 1000, 'f', 0));
        return parts.join(u' ');
    };
    print(QStringLiteral("  open until every record is a std::shared_ptr<Email> (%1 fresh processes per engine, "
                         "taking turns; warm page cache)")
              .arg(options.repeats));
    row(QString(), QStringLiteral("ours"), QStringLiteral("SQLite"), QStringLiteral("ours/SQLite"));
    const double oursFastest = *std::min_element(ours.seconds.begin(), ours.seconds.end());
    const double theirFastest = *std::min_element(theirs.seconds.begin(), theirs.seconds.end());
    const double oursCpu = median(ours.cpu);
    const double theirCpu = median(theirs.cpu);
    row(QStringLiteral("time, median (ms)"), number(oursSeconds * 1000, 1), number(theirSeconds * 1000, 1),
        ratioText(oursSeconds, theirSeconds));
    row(QStringLiteral("time, fastest run (ms)"), number(oursFastest * 1000, 1), number(theirFastest * 1000, 1),
        ratioText(oursFastest, theirFastest));
    row(QStringLiteral("CPU time (user+sys), median (ms)"), number(oursCpu * 1000, 1), number(theirCpu * 1000, 1),
        ratioText(oursCpu, theirCpu));
    print(QStringLiteral("      each run (ms): ours %1; SQLite %2").arg(each(ours.seconds), each(theirs.seconds)));
    row(QStringLiteral("per message (us)"), number(oursSeconds * 1e6 / double(n), 2),
        number(theirSeconds * 1e6 / double(n), 2));
    row(QStringLiteral("stored bytes (data file)"), megabytes(boxBytes), megabytes(sqliteBytes));
    row(QStringLiteral("peak RSS (ru_maxrss)"), megabytes(qint64(oursPeak)), megabytes(qint64(theirPeak)),
        ratioText(oursPeak, theirPeak));
    row(QStringLiteral("  of which before opening"), megabytes(qint64(oursBefore)), megabytes(qint64(theirBefore)));
    row(QStringLiteral("peak RSS / stored byte"), number(oursPeak / double(boxBytes), 2),
        number(theirPeak / double(sqliteBytes), 2));
    row(QStringLiteral("(peak - before) / stored byte"), number((oursPeak - oursBefore) / double(boxBytes), 2),
        number((theirPeak - theirBefore) / double(sqliteBytes), 2));
    const double readSeconds = median(reads.seconds);
    const double readCpu = median(reads.cpu);
    row(QStringLiteral("plain read of the box file (ms)"), number(readSeconds * 1000, 1),
        QStringLiteral("CPU %1").arg(number(readCpu * 1000, 1)), QString());
    row(QStringLiteral("open / sequential read"), ratioText(oursSeconds, readSeconds),
        QStringLiteral("CPU %1").arg(ratioText(oursCpu, readCpu)), QString());
    const QString size = grouped(n);
    g_verdicts.push_back({QStringLiteral("open, %1: ours/SQLite time").arg(size), oursSeconds / theirSeconds, 1.0 / 3});
    g_verdicts.push_back({QStringLiteral("open, %1: ours/SQLite CPU").arg(size), oursCpu / theirCpu, 1.0 / 3});
    g_verdicts.push_back({QStringLiteral("open, %1: ours/sequential read time").arg(size), oursSeconds / readSeconds, 2.0});
    g_verdicts.push_back({QStringLiteral("open, %1: peak RSS per stored byte").arg(size), oursPeak / double(boxBytes), 0.5});
    g_verdicts.push_back({QStringLiteral("open, %1: ours/SQLite peak RSS per stored byte").arg(size),
                          (oursPeak / double(boxBytes)) / (theirPeak / double(sqliteBytes)), 0.5});

    if (options.compactions > 0)
        benchCompaction(options, n, workDir, expected);

    if (!options.keep) {
        QDir(boxDir).removeRecursively();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(sqlitePath + suffix);
    }
}

// Compacts the opening's box (after its openings were measured) in a child process; see childCompact.
void benchCompaction(const Options &options, qint64 n, const QString &workDir, quint64 expected)
{
    const Result r = runChild({QStringLiteral("compact"), workDir, QString::number(n),
                               QString::number(options.compactions), QString::number(options.seed)});
    const auto values = [&](const QString &name) {
        std::vector<double> list;
        for (const QString &v : r.at(name).split(u',', Qt::SkipEmptyParts))
            list.push_back(v.toDouble() * 1000);
        return list;
    };
    const auto stalls = values(QStringLiteral("stalls"));
    const auto quiet = values(QStringLiteral("quiet"));
    const auto totals = values(QStringLiteral("totals"));
    const auto starts = values(QStringLiteral("starts"));
    const auto puts = values(QStringLiteral("puts"));
    const auto own = values(QStringLiteral("own"));
    const auto all = [](const std::vector<double> &list) {
        QStringList parts;
        for (double v : list)
            parts << QString::number(v, 'f', 1);
        return parts.join(QStringLiteral(" / "));
    };
    print(QStringLiteral("  compaction, rounds: %1 (each after storing 14 % of the messages again; a message "
                         "arrives every %2 ms meanwhile, %3 in all):")
              .arg(options.compactions)
              .arg(5 * kTickMs)
              .arg(r.at(QStringLiteral("added"))));
    print(QStringLiteral("    longest event-loop stall (ms)      %1").arg(all(stalls)));
    print(QStringLiteral("      leaving out the puts' own time   %1   (the compaction's share)").arg(all(own)));
    print(QStringLiteral("    the same, idle for 0.3 s before    %1").arg(all(quiet)));
    print(QStringLiteral("    compact() until its copy started   %1").arg(all(starts)));
    print(QStringLiteral("    longest put meanwhile (ms)         %1").arg(all(puts)));
    print(QStringLiteral("    whole compaction (ms)              %1   (the stall when it ran on the event loop)")
              .arg(all(totals)));
    const quint64 added = r.at(QStringLiteral("added_fingerprint")).toULongLong();
    if (r.at(QStringLiteral("records")).toLongLong() != n + r.at(QStringLiteral("added")).toLongLong()
        || r.at(QStringLiteral("fingerprint")).toULongLong() != expected + added) {
        print(QStringLiteral("  MISMATCH: after compaction the box holds %1 records, fingerprint %2 (expected %3)")
                  .arg(r.at(QStringLiteral("records")), r.at(QStringLiteral("fingerprint")))
                  .arg(expected + added));
        g_mismatch = true;
    }
    const auto longest = [](const std::vector<double> &list) {
        return list.empty() ? 0 : *std::max_element(list.begin(), list.end());
    };
    g_stallVerdicts.push_back({QStringLiteral("compaction, %1: longest stall (ms)").arg(grouped(n)), longest(stalls), 50});
    g_stallVerdicts.push_back(
        {QStringLiteral("compaction, %1: longest stall but for puts (ms)").arg(grouped(n)), longest(own), 50});
}

void benchPuts(const Options &options, qint64 n, const QString &workDir, bool synced)
{
    const qint64 timed = std::min(n, options.putCount);
    const qint64 before = n - timed;
    const Result r = runChild({QStringLiteral("puts"), workDir, QString::number(n), QString::number(timed),
                               synced ? QStringLiteral("synced") : QStringLiteral("buffered"),
                               QString::number(options.chunk), QString::number(options.seed)});
    const auto value = [&](const QString &key) { return r.at(key).toDouble(); };
    if (value(QStringLiteral("ours_size")) != double(n) || value(QStringLiteral("their_count")) != double(n)) {
        print(QStringLiteral("  MISMATCH: after the puts our store holds %1 and SQLite %2 messages, not %3")
                  .arg(r.at(QStringLiteral("ours_size")), r.at(QStringLiteral("their_count")))
                  .arg(n));
        g_mismatch = true;
    }

    const QString label = synced ? QStringLiteral("Synced vs synchronous=FULL")
                                 : QStringLiteral("Buffered vs synchronous=NORMAL");
    const QString scope = before > 0 ? QStringLiteral("the last %1 of %2 messages, into a store already holding %3")
                                           .arg(grouped(timed), grouped(n), grouped(before))
                                     : QStringLiteral("all %1 messages, into an empty store").arg(grouped(timed));
    print(QStringLiteral("  put one by one, %1: %2").arg(label, scope));
    row(QString(), QStringLiteral("ours"), QStringLiteral("SQLite"), QStringLiteral("ours/SQLite"));
    const double oursTotal = value(QStringLiteral("ours_total"));
    const double theirTotal = value(QStringLiteral("theirs_total"));
    row(QStringLiteral("total (ms)"), number(oursTotal * 1000, 1), number(theirTotal * 1000, 1),
        ratioText(oursTotal, theirTotal));
    row(QStringLiteral("per message, mean (us)"), number(oursTotal * 1e6 / double(timed), 1),
        number(theirTotal * 1e6 / double(timed), 1), ratioText(oursTotal, theirTotal));
    for (const auto &[key, name] : {std::pair{"p50", "median"}, std::pair{"p90", "90th percentile"},
                                    std::pair{"p99", "99th percentile"}, std::pair{"max", "slowest"}}) {
        const double a = value(QStringLiteral("ours_") + QLatin1String(key));
        const double b = value(QStringLiteral("theirs_") + QLatin1String(key));
        row(QStringLiteral("per message, %1 (us)").arg(QLatin1String(name)), number(a * 1e6, 1), number(b * 1e6, 1),
            ratioText(a, b));
    }
    g_verdicts.push_back({QStringLiteral("put %1, %2 messages: ours/SQLite time")
                              .arg(synced ? QStringLiteral("Synced") : QStringLiteral("Buffered"), grouped(n)),
                          oursTotal / theirTotal, 1.0});
}

// ---- writing a box for the inspection tool ----

int writeBox(const QString &directory, qint64 count, quint64 seed)
{
    const MailboxGenerator generator(seed);
    ServiceRegistry::instance().put<EmailFetcher>(std::make_unique<GeneratedFetcher>(generator));
    HiveService hive(directory);
    boxtask::wait(hive.init());
    for (qint64 i = 0; i < count; ++i)
        boxtask::wait(hive.saveEmail(generator.message(i)));
    boxtask::wait(hive.onClose());
    print(QStringLiteral("%1 messages written by HiveService to %2").arg(count).arg(directory));
    return 0;
}

// ---- command line ----

[[noreturn]] void usage()
{
    std::fputs("usage: bench_store [--sizes 10000,100000] [--puts 10000] [--repeats 5] [--seed N]\n"
               "                   [--dir DIR] [--no-buffered] [--no-puts] [--compactions 3] [--keep] [--smoke]\n"
               "       bench_store --write-box DIR COUNT [--seed N]\n"
               "  --sizes     mailbox sizes to measure\n"
               "  --puts      messages put one by one per size (the last ones of the mailbox)\n"
               "  --repeats   fresh processes per engine for the opening (median and fastest reported)\n"
               "  --dir       where the temporary files go (default: $TMPDIR or /tmp)\n"
               "  --no-buffered  skip the Buffered / synchronous=NORMAL pair\n"
               "  --no-puts   measure the opening only\n"
               "  --compactions  rounds of the event loop's stall while the box compacts (0: none)\n"
               "  --smoke     300 messages, one opening each: only shows that it runs\n"
               "  --write-box writes COUNT generated messages through HiveService, for ostrel-box\n",
               stderr);
    std::exit(2);
}

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const auto next = [&]() -> QString {
            if (i + 1 >= arguments.size())
                usage();
            return arguments[++i];
        };
        bool ok = true;
        if (a == u"--sizes") {
            options.sizes.clear();
            for (const QString &s : next().split(u',', Qt::SkipEmptyParts)) {
                options.sizes.push_back(s.toLongLong(&ok));
                if (!ok || options.sizes.back() <= 0)
                    usage();
            }
        } else if (a == u"--puts") {
            options.putCount = next().toLongLong(&ok);
        } else if (a == u"--compactions") {
            options.compactions = next().toInt(&ok);
            ok = ok && options.compactions >= 0;
        } else if (a == u"--no-puts") {
            options.puts = false;
        } else if (a == u"--repeats") {
            options.repeats = next().toInt(&ok);
        } else if (a == u"--seed") {
            options.seed = next().toULongLong(&ok);
        } else if (a == u"--dir") {
            options.directory = next();
        } else if (a == u"--no-buffered") {
            options.buffered = false;
        } else if (a == u"--keep") {
            options.keep = true;
        } else if (a == u"--smoke") {
            options.sizes = {300};
            options.putCount = 300;
            options.repeats = 1;
            options.chunk = 100;
            options.compactions = 1;
        } else {
            usage();
        }
        if (!ok || options.putCount <= 0 || options.repeats <= 0)
            usage();
    }
    return options;
}

int runBenchmark(const Options &options)
{
    const QString base = options.directory.isEmpty() ? QDir::tempPath() : options.directory;
    QTemporaryDir work(base + QStringLiteral("/ostrel-store-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "bench_store: cannot create a directory in %s\n", qPrintable(base));
        return 2;
    }
    work.setAutoRemove(!options.keep);
    print(QStringLiteral("Store benchmark: our box store against SQLite %1 (ratios are ours / SQLite; below 1 is "
                         "faster)")
              .arg(SqliteMailStore::version()));
    print(QStringLiteral("  files in %1: %2").arg(work.path(), filesystemOf(work.path())));
    print(QStringLiteral("  flush latency there (4 KB append + fdatasync): %1").arg(flushLatency(work.path())));
    print(QStringLiteral("  %1 CPUs, load average %2 at the start; Qt %3; seed %4")
              .arg(QThread::idealThreadCount())
              .arg(loadAverage(), QString::fromLatin1(qVersion()))
              .arg(options.seed));
    print(QStringLiteral("  SQLite: WAL, page size and cache as built (defaults), INSERT OR REPLACE, id TEXT PRIMARY "
                         "KEY, lists as delimited text"));

    for (const qint64 n : options.sizes) {
        print(QString());
        print(QStringLiteral("== %1 messages (load average %2) ==").arg(grouped(n), loadAverage()));
        benchOpen(options, n, work.path());
        if (options.puts)
            benchPuts(options, n, work.path(), true);
        if (options.puts && options.buffered)
            benchPuts(options, n, work.path(), false);
    }

    print(QString());
    print(QStringLiteral("Goals (load average %1 at the end):").arg(loadAverage()));
    for (const Verdict &v : g_verdicts) {
        print(QStringLiteral("  %1 %2, goal <= %3: %4")
                  .arg(v.what, -56)
                  .arg(v.ratio, 0, 'f', 2)
                  .arg(v.goal, 0, 'f', 2)
                  .arg(v.ratio <= v.goal ? QStringLiteral("met") : QStringLiteral("NOT met")));
    }
    for (const Verdict &v : g_stallVerdicts) {
        print(QStringLiteral("  %1 %2, goal <= %3: %4")
                  .arg(v.what, -56)
                  .arg(v.ratio, 0, 'f', 1)
                  .arg(v.goal, 0, 'f', 0)
                  .arg(v.ratio <= v.goal ? QStringLiteral("met") : QStringLiteral("NOT met")));
    }
    if (options.keep)
        print(QStringLiteral("files kept in %1").arg(work.path()));
    return g_mismatch ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments().mid(1);
    try {
        if (a.size() >= 2 && a[0] == u"--child") {
            if (a[1] == u"open" && a.size() == 4)
                return childOpen(a[2], a[3]);
            if (a[1] == u"compact" && a.size() == 6)
                return childCompact(a[2], a[3].toLongLong(), a[4].toInt(), a[5].toULongLong());
            if (a[1] == u"prepare" && a.size() == 5)
                return childPrepare(a[2], a[3].toLongLong(), a[4].toULongLong());
            if (a[1] == u"puts" && a.size() == 8)
                return childPuts(a[2], a[3].toLongLong(), a[4].toLongLong(), a[5] == u"synced", a[6].toLongLong(),
                                 a[7].toULongLong());
            usage();
        }
        if (!a.isEmpty() && a[0] == u"--write-box") {
            if (a.size() < 3)
                usage();
            bool ok = false;
            const qint64 count = a[2].toLongLong(&ok);
            if (!ok || count <= 0)
                usage();
            const Options options = parseOptions(a.mid(3));
            return writeBox(a[1], count, options.seed);
        }
        return runBenchmark(parseOptions(a));
    } catch (const BoxError &error) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(error.message()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_store: %s\n", error.what());
    }
    return 2;
}
