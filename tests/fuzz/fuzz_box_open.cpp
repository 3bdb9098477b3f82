// Opens a box whose data file holds the fuzzer's bytes, then checks what must hold for any file:
// an opening either fails with a BoxError or finds exactly what a read-only inspection finds, and
// keeps the file without its damaged ranges, each set aside; a write after recovery survives a reopening together with every entry that was there; a
// compaction keeps every entry; a scan in parts finds what a scan in one pass finds. The bytes
// also go straight through the value reader.
#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFrames.h"
#include "platform/boxstore/BoxInspector.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxTaskWait.h"
#include "platform/boxstore/GenericRecord.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString kBox = QStringLiteral("fuzz");

struct Setup
{
    QString directory;
    std::shared_ptr<BoxRegistry> registry = std::make_shared<BoxRegistry>();

    Setup()
    {
        // A few type ids read generically; the others stay unknown, so both paths get exercised.
        for (quint8 id = 0; id < 4; ++id)
            registry->registerAdapter(std::make_shared<GenericRecordAdapter>(id));
        // In memory where possible: every input opens, writes and closes files, and a flush to a
        // real disk would make each of them take milliseconds.
        QByteArray pattern = QDir(QStringLiteral("/dev/shm")).exists() ? "/dev/shm/fuzz_box_open.XXXXXX"
                                                                        : "/tmp/fuzz_box_open.XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        directory = QString::fromLocal8Bit(pattern);
        // Recovery messages on every input would drown the fuzzer's own output.
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.store=false"));
    }

    ~Setup() { QDir(directory).removeRecursively(); }
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void writeDataFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "cannot write the data file");
}

void readValues(const QByteArray &bytes, const BoxRegistry &registry)
{
    BoxReader reader(bytes, &registry);
    try {
        while (!reader.atEnd())
            reader.readValue();
    } catch (const BoxError &) {
    }
}

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const BoxError &error) {
        return error.message();
    }
    return QString();
}

// Parts start wherever something in the bytes looks like a frame: the result must still be the
// one of a single pass, error or not.
void checkScanInParts(const QString &path, const QByteArray &bytes, const BoxRegistry &registry)
{
    BoxLogScan whole;
    const QString wholeError = errorOf([&] { whole = boxframes::scan(bytes, registry); });
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "cannot read the data file");
    BoxLogScan inParts;
    const int parts = 2 + int(bytes.size() % 3);
    check(errorOf([&] { inParts = boxframes::scan(file, registry, {}, parts); }) == wholeError,
          "a scan in parts failed otherwise than one pass");
    check(inParts.frames == whole.frames && inParts.deletionFrames == whole.deletionFrames
              && inParts.deadEntries == whole.deadEntries && inParts.validLength == whole.validLength
              && inParts.damage == whole.damage && inParts.entries.size() == whole.entries.size(),
          "a scan in parts counted otherwise than one pass");
    for (auto a = inParts.entries.cbegin(), b = whole.entries.cbegin(); a != inParts.entries.cend(); ++a, ++b)
        check(a->first == b->first && a->second.offset == b->second.offset, "a scan in parts found other entries");
}

QStringList keysOf(const Box &box)
{
    QStringList keys;
    for (const BoxKey &key : box.keys())
        keys.append(key.toDisplayString());
    return keys;
}

} // namespace

// A compaction copies on a worker thread and ends on the event loop, as in the program: the
// waits below need an application object for their loops.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup &s = setup();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readValues(bytes, *s.registry);

    const QDir dir(s.directory);
    QFile::remove(dir.filePath(Box::compactionFileName(kBox)));
    writeDataFile(dir.filePath(Box::dataFileName(kBox)), bytes);
    checkScanInParts(dir.filePath(Box::dataFileName(kBox)), bytes, *s.registry);

    const BoxInspection seen = boxinspector::inspect(s.directory, kBox, *s.registry);
    std::shared_ptr<Box> box;
    try {
        box = Box::open(s.directory, kBox, s.registry, BoxOptions{BoxDurability::Buffered});
    } catch (const BoxError &) {
        check(!seen.readError.isEmpty(), "opening failed where inspection read everything");
        check(QFile(dir.filePath(Box::dataFileName(kBox))).size() == bytes.size(), "failed opening changed the file");
        return 0;
    }
    check(seen.readError.isEmpty(), "opening read what inspection could not");
    check(box->size() == qsizetype(seen.scan.entries.size()), "opening and inspection disagree on the entries");
    // What is left is the file without its damaged ranges, each kept beside the box byte for byte
    // (removed here so that copies do not pile up).
    QByteArray left;
    QList<QByteArray> ranges;
    qint64 from = 0;
    for (const BoxDamagedRange &range : seen.scan.skipped) {
        left += bytes.mid(from, range.offset - from);
        ranges.append(bytes.mid(range.offset, range.length));
        from = range.offset + range.length;
    }
    left += bytes.mid(from);
    check(box->fileLength() == left.size(), "the damaged ranges were not dropped where they lie");
    {
        QFile now(dir.filePath(Box::dataFileName(kBox)));
        check(now.open(QIODevice::ReadOnly) && now.readAll() == left, "the data file is not the whole frames around the damage");
    }
    const QStringList kept = dir.entryList({Box::dataFileName(kBox) + QStringLiteral(".damaged-*")}, QDir::Files);
    check(kept.size() == ranges.size(), "each damaged range was not kept once");
    for (const QString &name : kept) {
        QFile range(dir.filePath(name));
        check(range.open(QIODevice::ReadOnly) && ranges.removeOne(range.readAll()),
              "a kept range differs from the dropped one");
        range.close();
        QFile::remove(range.fileName());
    }

    try {
        QStringList keys = keysOf(*box);
        boxtask::wait(box->put(QStringLiteral("fuzz-key"), BoxValue(BoxValue::List{qint64(size), bytes})));
        if (!keys.contains(QStringLiteral("\"fuzz-key\"")))
            keys.append(QStringLiteral("\"fuzz-key\""));
        std::sort(keys.begin(), keys.end());
        boxtask::wait(box->close());

        box = Box::open(s.directory, kBox, s.registry, BoxOptions{BoxDurability::Buffered});
        QStringList reopened = keysOf(*box);
        std::sort(reopened.begin(), reopened.end());
        check(reopened == keys, "a reopening lost or gained entries");
        const auto value = box->get(QStringLiteral("fuzz-key"));
        check(value && value->list() && (*value->list())[1] == BoxValue(bytes), "the write after recovery was lost");

        if (size % 8 == 0) {
            boxtask::wait(box->compact());
            boxtask::wait(box->close());
            box = Box::open(s.directory, kBox, s.registry, BoxOptions{BoxDurability::Buffered});
            reopened = keysOf(*box);
            std::sort(reopened.begin(), reopened.end());
            check(reopened == keys && box->deadEntries() == 0, "a compaction lost entries");
        }
        boxtask::wait(box->close());
    } catch (const BoxError &error) {
        std::fprintf(stderr, "unexpected error: %s\n", error.what());
        std::abort();
    }
    return 0;
}
