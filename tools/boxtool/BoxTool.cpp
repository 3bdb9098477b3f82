/*
 * Implements a command line tool that checks, lists, dumps, compacts and salvages the boxes in a
 * directory. Control starts in runBoxTool, which has the arguments parsed into an Invocation,
 * builds a Context with the record adapters and calls one function per command. The reading
 * commands go through boxinspector::inspect, while compact and salvage open the box with Box::open
 * and close it again. Results go to out, complaints to err, and the returned number is an
 * ExitCode.
 */
#include "BoxTool.h"

#include "DomainRecords.h"
#include "ValueJson.h"

#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFrames.h"
#include "platform/boxstore/BoxInspector.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxTaskWait.h"
#include "platform/boxstore/GenericRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Problems means the command ran but met a damaged, unreadable or failing box. UsageOrIo means it
// could not properly start: bad arguments, no such directory or box, or a salvage file that cannot
// be opened.
enum ExitCode { Ok = 0, Problems = 1, UsageOrIo = 2 };

// Describes the commands that parse accepts and must be kept in step with its list. It is UTF-16
// and ends in a zero, which is how fromUtf16 finds its length.
const char16_t kUsage[] = u"usage: ostrel-box COMMAND DIR [--box NAME]\n"
                          u"\n"
                          u"  verify DIR [--box NAME]   check frames, live and dead entries and the tail\n"
                          u"  stats DIR                 one line per box: size, frames, entries, dead ratio\n"
                          u"  dump DIR [--box NAME]     print the live entries as JSON, in key order\n"
                          u"  compact DIR [--box NAME]  rewrite each box with its live entries only\n"
                          u"  salvage DIR FILE [--box NAME]\n"
                          u"                            put the whole records of FILE (a copy set aside as\n"
                          u"                            NAME.box.damaged-TIME, or any box file) into the box,\n"
                          u"                            each under a key the box does not hold\n"
                          u"\n"
                          u"verify, stats and dump only read: they take no lock and repair nothing, so they\n"
                          u"may run while the program has the box open. compact and salvage open the box as\n"
                          u"the program does and fail when it is open elsewhere; like the program, they first\n"
                          u"copy damaged bytes to NAME.box.damaged-TIME beside the box, then drop them and\n"
                          u"keep the whole frames after them.\n";

// What parse made of the command line. An empty box means that none was named: the commands then
// take every box in the directory, except salvage, which has a default.
struct Invocation
{
    QString command;
    QString directory;
    QString box;
    QString file; // salvage: the file whose records go into the box
};

// What the commands need to read values: the adapters by type id and the JSON conversion built on
// the same registry. The registry is shared, because opening a box takes a shared pointer to it.
struct Context
{
    std::shared_ptr<BoxRegistry> registry = std::make_shared<BoxRegistry>();
    // Must stay below registry: members are initialised in the order of declaration, and this one
    // is built from the other.
    ValueJson json{registry};

    Context()
    {
        // Has to come before the loop, which fills the ids that are still free; the other way
        // round the generic adapters would occupy them first.
        registerDomainRecords(*registry, json);
        // Whatever type id the program has no adapter for here is read by its field layout.
        for (int id = 0; id <= BoxAdapter::kMaxTypeId; ++id) {
            // The loop counts in int and narrows to quint8 only here, so it would end even if the
            // highest id were the largest a byte can hold.
            if (!registry->isRegistered(id))
                registry->registerAdapter(std::make_shared<GenericRecordAdapter>(quint8(id)));
        }
    }
};

// Sorts the arguments into options and positional ones, in any order, so --box may stand before
// the command. Returns nothing if they make no valid command; the caller then prints the usage,
// and err already holds the reason if there was a specific one.
std::optional<Invocation> parse(const QStringList &arguments, QTextStream &err)
{
    Invocation invocation;
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // The value is the next argument, which ++i consumes. A --box with nothing after it fails
        // this test and is reported below as an unknown option. If the option is given twice, the
        // last one counts.
        if (argument == u"--box" && i + 1 < arguments.size()) {
            invocation.box = arguments[++i].toLower();
        } else if (argument.startsWith(u"--box=")) {
            // Skips the six characters of "--box=", so "--box=Emails" gives "emails".
            invocation.box = argument.mid(6).toLower();
        } else if (argument.startsWith(u'-')) {
            err << "ostrel-box: unknown option " << argument << "\n";
            return std::nullopt;
        } else {
            positional.append(argument);
        }
    }
    static const QStringList commands{QStringLiteral("verify"), QStringLiteral("stats"), QStringLiteral("dump"),
                                      QStringLiteral("compact"), QStringLiteral("salvage")};
    // The empty check must come first, as the other two read positional[0]. Salvage takes three
    // words (command, directory, file), the other commands two.
    if (positional.isEmpty() || !commands.contains(positional[0])
        || positional.size() != (positional[0] == u"salvage" ? 3 : 2))
        return std::nullopt;
    invocation.command = positional[0];
    invocation.directory = positional[1];
    if (positional.size() == 3)
        invocation.file = positional[2];
    if (invocation.command == u"stats" && !invocation.box.isEmpty()) {
        err << "ostrel-box: stats takes no --box\n";
        return std::nullopt;
    }
    return invocation;
}

// Gives the names of the boxes a command works on. The ok flag is needed because an empty list is
// also a valid answer, for a directory without boxes; callers must test it before using the list.
QStringList selectBoxes(const Invocation &invocation, QTextStream &err, bool &ok)
{
    ok = true;
    if (!QFileInfo(invocation.directory).isDir()) {
        err << "ostrel-box: " << invocation.directory << " is not a directory\n";
        ok = false;
        return {};
    }
    const QStringList names = boxinspector::boxNames(invocation.directory);
    if (invocation.box.isEmpty())
        return names;
    // A misspelt name is an error here, so that a command does not report success after doing
    // nothing.
    if (!names.contains(invocation.box)) {
        err << "ostrel-box: there is no box \"" << invocation.box << "\" in " << invocation.directory << "\n";
        ok = false;
        return {};
    }
    return {invocation.box};
}

// The opening copies a damaged tail to "<name>.box.damaged-<time>" before it cuts it off; those
// copies stay beside the box until someone looks at them.
QString damagedTailPrefix(const QString &name)
{
    return Box::dataFileName(name) + QStringLiteral(".damaged");
}

// Finds the parts set aside from one box, such as emails.box.damaged-<time> for the box emails,
// sorted by name.
QFileInfoList damagedTails(const QString &directory, const QString &name)
{
    return QDir(directory).entryInfoList({damagedTailPrefix(name) + QStringLiteral("-*")}, QDir::Files, QDir::Name);
}

// Puts the damage found by the scan into words for verify and dump. The ranges are not always at
// the end of the file: whole frames may follow them.
QString describeTail(const BoxInspection &box)
{
    if (box.scan.skipped.empty())
        return QStringLiteral("intact");
    QStringList parts;
    for (const BoxDamagedRange &range : box.scan.skipped) {
        // Each arg call fills the lowest places still open, so the calls must keep this order. A
        // range of 120 bytes at offset 4096 whose count of 3 is not exact reads "120 bytes from
        // offset 4096 (..., at least 3 records)".
        parts.append(QStringLiteral("%1 bytes from offset %2 (%3, %4%5 record%6)")
                         .arg(range.length)
                         .arg(range.offset)
                         .arg(describeDamage(range.damage), range.recordsExact ? QString() : QStringLiteral("at least "))
                         .arg(range.records)
                         .arg(range.records == 1 ? QString() : QStringLiteral("s")));
    }
    return QStringLiteral("damaged: %1; the next opening sets them aside in %2-<time> and keeps the whole "
                          "frames around them")
        .arg(parts.join(QStringLiteral(", ")), damagedTailPrefix(box.name));
}

// Decides between the exit codes Ok and Problems. Dead entries, a lock file or a leftover
// compaction file are normal states and do not count.
bool hasProblems(const BoxInspection &box)
{
    return !box.readError.isEmpty() || !box.scan.skipped.empty();
}

int verify(const Context &context, const Invocation &invocation, QTextStream &out, QTextStream &err)
{
    bool ok = false;
    const QStringList names = selectBoxes(invocation, err, ok);
    if (!ok)
        return UsageOrIo;
    int result = Ok;
    for (const QString &name : names) {
        // Inspects without opening the box, so what verify says about the next opening is a
        // forecast and not something it does.
        const BoxInspection box = boxinspector::inspect(invocation.directory, name, *context.registry);
        // Prints the name of the file really read, which need not be the data file: that one may
        // be missing while a finished compaction file is there.
        out << "box \"" << name << "\": " << QFileInfo(box.readPath).fileName() << ", " << box.fileSize << " bytes\n";
        if (!box.dataFileExists) {
            out << "  data file missing: the next opening moves the finished compaction file into place\n";
        } else if (box.compactionFileExists) {
            out << "  compaction file present: an unfinished compaction, deleted by the next opening\n";
        }
        if (box.lockFileExists)
            out << "  lock file present: the box is open, or its last user did not close it\n";
        for (const QFileInfo &tail : damagedTails(invocation.directory, name))
            out << "  damaged tail set aside earlier: " << tail.fileName() << ", " << tail.size() << " bytes\n";
        // Without a readable file there are no scan figures to print, so the box counts as a
        // problem and the loop goes on with the next one.
        if (!box.readError.isEmpty()) {
            out << "  unreadable: " << box.readError << "\n";
            result = Problems;
            continue;
        }
        out << "  frames: " << box.scan.frames << " (" << box.scan.deletionFrames << " deletions)\n";
        out << "  live entries: " << box.scan.entries.size() << "\n";
        out << "  dead entries: " << box.scan.deadEntries << "\n";
        out << "  tail: " << describeTail(box) << "\n";
        if (hasProblems(box))
            result = Problems;
    }
    return result;
}

int stats(const Context &context, const Invocation &invocation, QTextStream &out, QTextStream &err)
{
    bool ok = false;
    const QStringList names = selectBoxes(invocation, err, ok);
    if (!ok)
        return UsageOrIo;
    int result = Ok;
    // The header uses the same widths as the rows below, and both must be changed together. A
    // negative width aligns to the left, a positive one to the right.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
               .arg(QStringLiteral("box"), -16)
               .arg(QStringLiteral("bytes"), 12)
               .arg(QStringLiteral("frames"), 9)
               .arg(QStringLiteral("live"), 9)
               .arg(QStringLiteral("dead"), 9)
               .arg(QStringLiteral("dead/live"), 9)
               .arg(QStringLiteral("state"));
    for (const QString &name : names) {
        const BoxInspection box = boxinspector::inspect(invocation.directory, name, *context.registry);
        const qint64 live = qint64(box.scan.entries.size());
        // The first match wins, from worst to mildest: a damaged box that is also due for
        // compaction shows as damaged. Whether compaction is due is asked of Box itself, so the
        // tool keeps no threshold of its own.
        QString state;
        if (!box.readError.isEmpty())
            state = QStringLiteral("unreadable");
        else if (!box.scan.skipped.empty())
            state = QStringLiteral("damaged");
        else if (Box::shouldCompact(box.scan.deadEntries, live))
            state = QStringLiteral("compaction due");
        else
            state = QStringLiteral("ok");
        if (hasProblems(box))
            result = Problems;
        // The ratio is dead by live entries: 3 dead and 8 live give 0.375. With no live entries a
        // dash is printed instead of dividing by zero.
        out << QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
                   .arg(name, -16)
                   .arg(box.fileSize, 12)
                   .arg(box.scan.frames, 9)
                   .arg(live, 9)
                   .arg(box.scan.deadEntries, 9)
                   .arg(live ? QString::number(double(box.scan.deadEntries) / double(live), 'f', 3)
                             : QStringLiteral("-"),
                        9)
                   .arg(state);
    }
    return result;
}

int dump(const Context &context, const Invocation &invocation, QTextStream &out, QTextStream &err)
{
    bool ok = false;
    const QStringList names = selectBoxes(invocation, err, ok);
    if (!ok)
        return UsageOrIo;
    int result = Ok;
    // All boxes go into one object under their names and are printed once at the end, so out
    // carries a single JSON document. Messages about damage go to err and do not mix with it.
    QJsonObject boxes;
    for (const QString &name : names) {
        const BoxInspection box = boxinspector::inspect(invocation.directory, name, *context.registry);
        if (!box.readError.isEmpty()) {
            err << "ostrel-box: box \"" << name << "\": " << box.readError << "\n";
            result = Problems;
            continue;
        }
        // Unlike an unreadable box, which is left out, a damaged one is still dumped with the
        // entries that could be read; only the exit code and err tell that something is missing.
        if (!box.scan.skipped.empty()) {
            err << "ostrel-box: box \"" << name << "\": tail " << describeTail(box) << "\n";
            result = Problems;
        }
        QJsonArray entries;
        for (const auto &[key, entry] : box.scan.entries) {
            // An entry is an object with key and value in an array, not a member named after its
            // key: JSON member names are strings, and the array also keeps the key order.
            entries.append(QJsonObject{{QStringLiteral("key"), ValueJson::keyToJson(key)},
                                       {QStringLiteral("value"), context.json.toJson(entry.value)}});
        }
        boxes.insert(name, entries);
    }
    out << QJsonDocument(boxes).toJson(QJsonDocument::Indented);
    return result;
}

int compact(const Context &context, const Invocation &invocation, QTextStream &out, QTextStream &err)
{
    bool ok = false;
    const QStringList names = selectBoxes(invocation, err, ok);
    if (!ok)
        return UsageOrIo;
    int result = Ok;
    for (const QString &name : names) {
        // Opening a box may set damaged bytes aside in a new file. The names from before are kept
        // so that only files added by this opening are reported.
        QStringList tailsBefore;
        for (const QFileInfo &tail : damagedTails(invocation.directory, name))
            tailsBefore.append(tail.fileName());
        // The try is inside the loop, so a box that fails, for instance because it is open
        // elsewhere, does not keep the others from being compacted.
        try {
            const auto box = Box::open(invocation.directory, name, context.registry);
            for (const QFileInfo &tail : damagedTails(invocation.directory, name)) {
                if (!tailsBefore.contains(tail.fileName())) {
                    out << "box \"" << name << "\": damaged part of " << tail.size() << " bytes set aside in "
                        << tail.fileName() << "\n";
                }
            }
            // Taken after the opening, so damaged bytes dropped by it are not counted as saved by
            // the compaction; they have their own line above.
            const qint64 before = box->fileLength();
            // The wait matters: the length read next must be that of the finished file.
            boxtask::wait(box->compact());
            const qint64 after = box->fileLength();
            const qsizetype live = box->size();
            // Closed before the success line is printed, so an error while closing is reported as
            // a failure and not after a claim of success.
            boxtask::wait(box->close());
            out << "box \"" << name << "\": " << before << " -> " << after << " bytes, " << live
                << " live entries\n";
        } catch (const BoxError &error) {
            err << "ostrel-box: " << error.message() << "\n";
            result = Problems;
        }
    }
    return result;
}

// The records of a file the box cannot take as its own (a damaged part set aside, an older copy)
// go into the box under the keys it lacks; what the box holds is newer and stays. Deletions in
// the file are not repeated: the box alone knows what happened since.
int salvage(const Context &context, const Invocation &invocation, QTextStream &out, QTextStream &err)
{
    // Salvage works on a single box, so without --box it takes the one named here rather than all
    // of them.
    const QString name = invocation.box.isEmpty() ? QStringLiteral("emails") : invocation.box;
    QFile file(invocation.file);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        err << "ostrel-box: cannot read " << invocation.file << ": " << file.errorString() << "\n";
        return UsageOrIo;
    }
    // The file is scanned completely before the box is opened, so a file that cannot be scanned
    // leaves the box untouched.
    BoxLogScan found;
    try {
        // Steps over damaged ranges and goes on with the whole frames after them; what was stepped
        // over is listed in skipped and added up below for the report.
        found = boxframes::scanSkippingDamage(file, *context.registry);
    } catch (const BoxError &error) {
        err << "ostrel-box: " << invocation.file << ": " << error.message() << "\n";
        return Problems;
    }
    qint64 skippedBytes = 0;
    for (const BoxDamagedRange &range : found.skipped)
        skippedBytes += range.length;
    try {
        const auto box = Box::open(invocation.directory, name, context.registry);
        QList<std::pair<BoxKey, BoxValue>> missing;
        qsizetype held = 0;
        for (const auto &[key, entry] : found.entries) {
            // If the file holds the keys 1, 2 and 3 and the box already has 2, then 1 and 3 are
            // written and 2 counts as held.
            if (box->containsKey(key))
                ++held;
            else
                missing.append({key, entry.value});
        }
        // The missing records go in as one batch, and the wait ends before the box is closed.
        boxtask::wait(box->putAll(missing));
        boxtask::wait(box->close());
        out << "box \"" << name << "\" from " << QFileInfo(invocation.file).fileName() << ": " << missing.size()
            << " salvaged, " << held << " already held and kept as they are, " << skippedBytes
            << " bytes unreadable\n";
    } catch (const BoxError &error) {
        err << "ostrel-box: " << error.message() << "\n";
        return Problems;
    }
    // Skipped bytes in the source file do not change the exit code; they are expected in a damaged
    // copy and appear in the printed line.
    return Ok;
}

} // namespace

// The entry point of the tool. It takes its streams as parameters, so a caller can collect the
// output instead of printing it.
int runBoxTool(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const std::optional<Invocation> invocation = parse(arguments, err);
    if (!invocation) {
        err << QString::fromUtf16(kUsage);
        return UsageOrIo;
    }
    // Built only once the arguments are known to be good, as it registers an adapter for every
    // type id.
    const Context context;
    try {
        if (invocation->command == u"verify")
            return verify(context, *invocation, out, err);
        if (invocation->command == u"stats")
            return stats(context, *invocation, out, err);
        if (invocation->command == u"dump")
            return dump(context, *invocation, out, err);
        if (invocation->command == u"salvage")
            return salvage(context, *invocation, out, err);
        // Needs no test, since parse lets no other command through. A command added there needs
        // its own branch above, or it would end up here and rewrite boxes.
        return compact(context, *invocation, out, err);
    } catch (const BoxError &error) {
        // Reached by errors that a command did not handle itself; compact and salvage catch those
        // of their own box work and return Problems.
        err << "ostrel-box: " << error.message() << "\n";
        return UsageOrIo;
    }
}
