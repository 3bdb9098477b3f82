// The program's side of scripts/crash-loop.sh: a mail import that may be killed at any moment,
// and the check that runs after each kill.
//
//   crashloop_import import DIR --round N [--ops N] [--cap N] [--seed N]
//   crashloop_import check DIR --journal FILE [--seed N]
//
// import opens the mail store in DIR through HiveService, as the program does, and works it as a
// user's session does: new messages imported (a reply given by id resolved through the server,
// here the generator), messages moved between folders and pinned, messages deleted, so the box
// gathers dead entries and compacts itself now and then. Before each operation it prints
// "try <op> <id> [<tag>]", and once the store's task has completed - for this store the frames
// went to the file in one write and, with the program's Buffered durability, are in the
// operating system's hands, safe from a killed process - "ack <op> <id> [<tag>]". Lines go to
// stdout unbuffered, so nothing acknowledged is still in our buffer when the process dies.
//
// check reopens the store the way the next start of the program would (recovering a torn tail,
// settling a compaction) and holds it against the journal of every run so far: an acknowledged
// message must be there with the fields it was imported with, an acknowledged change must show,
// an acknowledged deletion must not come back. What a killed operation left half done may be
// either way. It prints one line per fault found and a summary line; exit 0 when there is none,
// 1 when there are, 2 when the store cannot be opened.
#include "MailboxGenerator.h"

#include "domain/email/EmailFetcher.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/system/HiveService.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxTaskWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr quint64 kDefaultSeed = 17;
// Each run imports into its own range of generator indices, so no id is ever imported twice.
constexpr qint64 kIndicesPerRound = 1'000'000;

const QStringList kFolderTags{EmailTags::inbox, EmailTags::archived, EmailTags::trash, EmailTags::pinned};

void say(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            std::exit(3);
        written += n;
    }
}

struct Options
{
    QString command;
    QString directory;
    QString journal;
    qint64 round = -1;
    qint64 ops = 3000;
    qint64 cap = 1500;
    quint64 seed = kDefaultSeed;
};

[[noreturn]] void usage()
{
    std::fputs("usage: crashloop_import import DIR --round N [--ops N] [--cap N] [--seed N]\n"
               "       crashloop_import check DIR --journal FILE [--seed N]\n",
               stderr);
    std::exit(2);
}

Options parseOptions(const QStringList &arguments)
{
    if (arguments.size() < 2)
        usage();
    Options options;
    options.command = arguments[0];
    options.directory = arguments[1];
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        if (i + 1 >= arguments.size())
            usage();
        const QString &name = arguments[i];
        const QString value = arguments[++i];
        bool ok = true;
        if (name == u"--journal")
            options.journal = value;
        else if (name == u"--round")
            options.round = value.toLongLong(&ok);
        else if (name == u"--ops")
            options.ops = value.toLongLong(&ok);
        else if (name == u"--cap")
            options.cap = value.toLongLong(&ok);
        else if (name == u"--seed")
            options.seed = value.toULongLong(&ok);
        else
            usage();
        if (!ok)
            usage();
    }
    const bool import = options.command == u"import" && options.round >= 0 && options.ops > 0 && options.cap > 0;
    const bool check = options.command == u"check" && !options.journal.isEmpty();
    if (!import && !check)
        usage();
    return options;
}

int runImport(const Options &options)
{
    const MailboxGenerator generator(options.seed);
    GeneratedFetcher fetcher(generator);
    HiveService hive(options.directory);
    hive.setEmailFetcher(&fetcher);
    boxtask::wait(hive.init());

    QElapsedTimer opening;
    opening.start();
    std::vector<QString> live;
    for (const auto &email : boxtask::wait(hive.loadEmails()))
        live.push_back(email->id);
    say(QStringLiteral("open %1 messages in %2 ms").arg(live.size()).arg(opening.elapsed()));

    std::mt19937_64 random(options.seed * 1'000'003 + quint64(options.round));
    const auto below = [&random](qint64 n) { return qint64(random() % quint64(n)); };
    qint64 next = options.round * kIndicesPerRound;
    for (qint64 op = 0; op < options.ops; ++op) {
        const qint64 roll = below(100);
        if (!live.empty() && (qint64(live.size()) >= options.cap || roll < 20)) {
            const qint64 at = below(qint64(live.size()));
            const QString id = live[size_t(at)];
            live[size_t(at)] = live.back();
            live.pop_back();
            say(QStringLiteral("try del %1").arg(id));
            boxtask::wait(hive.deleteEmail(id));
            say(QStringLiteral("ack del %1").arg(id));
        } else if (!live.empty() && roll < 45) {
            const QString id = live[size_t(below(qint64(live.size())))];
            const QString tag = kFolderTags[below(kFolderTags.size())];
            say(QStringLiteral("try tag %1 %2").arg(id, tag));
            boxtask::wait(hive.updateEmailTag(id, {tag}));
            say(QStringLiteral("ack tag %1 %2").arg(id, tag));
        } else {
            const auto email = generator.message(next++);
            const QString id = email->id;
            say(QStringLiteral("try put %1").arg(id));
            boxtask::wait(hive.saveEmail(email));
            say(QStringLiteral("ack put %1").arg(id));
            live.push_back(id);
        }
    }
    boxtask::wait(hive.onClose());
    say(QStringLiteral("done"));
    return 0;
}

// What the store may hold for one message: each state the journal allows.
struct Expected
{
    struct State
    {
        bool present = false;
        QStringList tags; // when present
        bool operator==(const State &) const = default;
    };
    std::vector<State> allowed{State{}};
    std::optional<State> pending; // tried in the current run, not acknowledged (yet)
    bool acknowledgedPut = false;
    QStringList importedTags;
};

// Reads the journal of every run so far, in order. A run ends where the next one opens the store,
// or at the end: whatever it tried last without an acknowledgement may or may not have happened.
QHash<QString, Expected> readJournal(const QString &path, const MailboxGenerator &generator)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BoxError(QStringLiteral("Cannot read the journal %1: %2").arg(path, file.errorString()));
    QHash<QString, Expected> expected;
    const auto settlePending = [&expected] {
        for (Expected &e : expected) {
            if (e.pending) {
                if (std::find(e.allowed.begin(), e.allowed.end(), *e.pending) == e.allowed.end())
                    e.allowed.push_back(*e.pending);
                e.pending.reset();
            }
        }
    };
    while (!file.atEnd()) {
        const QStringList words = QString::fromUtf8(file.readLine()).trimmed().split(u' ');
        if (words[0] == u"open") {
            settlePending(); // the run before this one ended here
            continue;
        }
        if (words.size() < 3 || (words[0] != u"try" && words[0] != u"ack"))
            continue; // a line cut by the kill, or "done"
        const QString &op = words[1];
        const QString &id = words[2];
        if (!MailboxGenerator::indexOf(id))
            continue;
        Expected &e = expected[id];
        Expected::State state;
        if (op == u"put") {
            if (e.importedTags.isEmpty()) {
                const auto index = MailboxGenerator::indexOf(id);
                e.importedTags = index ? generator.message(*index)->tags : QStringList();
            }
            state = {true, e.importedTags};
        } else if (op == u"tag" && words.size() == 4) {
            state = {true, {words[3]}};
        } else if (op != u"del") {
            continue;
        }
        if (words[0] == u"try") {
            e.pending = state;
        } else {
            e.allowed = {state};
            e.pending.reset();
            e.acknowledgedPut = e.acknowledgedPut || op == u"put";
        }
    }
    settlePending();
    return expected;
}

// The record as the import stored it: the generator's message, its reply resolved the same way.
std::shared_ptr<Email> importedRecord(const MailboxGenerator &generator, const QString &id)
{
    const auto index = MailboxGenerator::indexOf(id);
    if (!index)
        return nullptr;
    auto email = generator.message(*index);
    if (const auto *replyId = std::get_if<QString>(&email->reply)) {
        const auto replied = MailboxGenerator::indexOf(*replyId);
        email->reply = replied ? EmailReply(generator.message(*replied)) : EmailReply();
    }
    return email;
}

int runCheck(const Options &options)
{
    const MailboxGenerator generator(options.seed);
    const QHash<QString, Expected> expected = readJournal(options.journal, generator);

    HiveService hive(options.directory);
    boxtask::wait(hive.init());
    QHash<QString, std::shared_ptr<Email>> stored;
    try {
        for (auto &email : boxtask::wait(hive.loadEmails()))
            stored.insert(email->id, std::move(email));
    } catch (const BoxError &error) {
        say(QStringLiteral("unopenable %1").arg(error.message()));
        return 2;
    }

    qint64 acknowledged = 0;
    qint64 missing = 0;
    qint64 changesLost = 0;
    qint64 damaged = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString &id = it.key();
        const Expected &e = it.value();
        acknowledged += e.acknowledgedPut ? 1 : 0;
        const std::shared_ptr<Email> email = stored.value(id);
        const Expected::State actual{bool(email), email ? email->tags : QStringList()};
        if (std::find(e.allowed.begin(), e.allowed.end(), actual) != e.allowed.end()) {
            if (email) {
                auto imported = importedRecord(generator, id);
                imported->tags = email->tags;
                if (emailFingerprint(*imported) != emailFingerprint(*email)) {
                    ++damaged;
                    say(QStringLiteral("damaged %1").arg(id));
                }
            }
            continue;
        }
        const bool mayBeAbsent = std::any_of(e.allowed.begin(), e.allowed.end(),
                                             [](const Expected::State &s) { return !s.present; });
        if (!email && !mayBeAbsent) {
            ++missing;
            say(QStringLiteral("missing %1").arg(id));
        } else {
            ++changesLost;
            say(QStringLiteral("change-lost %1 %2").arg(id, email ? email->tags.join(u',') : QStringLiteral("absent")));
        }
    }
    qint64 unknown = 0;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!expected.contains(it.key())) {
            ++unknown;
            say(QStringLiteral("unknown %1").arg(it.key()));
        }
    }
    boxtask::wait(hive.onClose());
    say(QStringLiteral("checked %1 stored, %2 acknowledged, %3 missing, %4 changes lost, %5 damaged, %6 unknown")
            .arg(stored.size())
            .arg(acknowledged)
            .arg(missing)
            .arg(changesLost)
            .arg(damaged)
            .arg(unknown));
    return missing + changesLost + damaged + unknown == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments().mid(1));
    try {
        return options.command == u"import" ? runImport(options) : runCheck(options);
    } catch (const BoxError &error) {
        std::fprintf(stderr, "crashloop_import: %s\n", qPrintable(error.message()));
        return 2;
    }
}
