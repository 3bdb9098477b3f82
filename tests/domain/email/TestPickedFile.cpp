/*
 * Checks how a PickedFile describes a file on disk and how its asynchronous readAll delivers the
 * bytes. The tests write files into one temporary directory, wrap them with fromPath and pass the
 * read to waitForOutcome, which gives back either a value or the kind and message of an error.
 * Besides the content itself, they pin down that the event loop keeps running during a read, that
 * a read does not need the record it came from, and that the size bound and unreadable files end
 * in an error naming the path.
 */
#include "support/AsyncOutcome.h"
#include "TestFiles.h"

#include "platform/files/PickedFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A bound no test file comes near.
constexpr qint64 kAnySize = 100'000'000;

// Reads the file and notes when the bytes have arrived, so a test can tell what ran before that.
QCoro::Task<QByteArray> readAndMark(PickedFile file, bool *arrived)
{
    // The coroutine has its own copy of `file`, which stays valid while it is suspended. `arrived`
    // is merely pointed to, so the caller has to keep it alive until the task ends. If the read
    // fails, the flag stays false.
    QByteArray bytes = co_await file.readAll(kAnySize);
    *arrived = true;
    co_return bytes;
}

} // namespace

class TestPickedFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // When this fails, QtTest runs none of the test functions, which could not write their
        // files anyway.
        QVERIFY(m_dir.isValid());
    }

    void fromPathDescribesTheFile()
    {
        // The space and the second dot have to survive in the name, and the type has to come from
        // the last extension.
        const QString path = writeTestFile(m_dir, u"report 2024.final.txt"_s, "twelve bytes");
        const PickedFile file = PickedFile::fromPath(path);

        QCOMPARE(file.path(), path);
        QCOMPARE(file.name(), u"report 2024.final.txt"_s);
        QCOMPARE(file.size(), 12);
        QCOMPARE(file.mimeType(), std::optional<QString>(u"text/plain"_s));
    }

    // The rows set out the precedence. Recognised content such as PNG wins over the name; for ZIP,
    // text and empty content a known name decides; if neither says anything, there is no type.
    void mimeType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: no MIME type

        const QByteArray zipHeader = QByteArray::fromHex("504b0304140000000000");
        const QByteArray unknownBytes = QByteArray::fromHex("0001027f80fffe");

        QTest::newRow("PNG content, PNG name") << u"photo.png"_s << pngHeader() << u"image/png"_s;
        QTest::newRow("PNG content, no extension") << u"photo"_s << pngHeader() << u"image/png"_s;
        QTest::newRow("PNG content outweighs a text name") << u"notes.txt"_s << pngHeader() << u"image/png"_s;
        QTest::newRow("name refines ZIP content")
            << u"letter.docx"_s << zipHeader
            << u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
        QTest::newRow("name refines text content") << u"table.csv"_s << QByteArray("a,b\n1,2\n") << u"text/csv"_s;
        QTest::newRow("name outweighs text-looking content") << u"report.pdf"_s << QByteArray("hello")
                                                             << u"application/pdf"_s;
        QTest::newRow("empty file with a known name") << u"empty.pdf"_s << QByteArray() << u"application/pdf"_s;
        QTest::newRow("text without extension") << u"shopping-list"_s << QByteArray("Read me first.\n") << u"text/plain"_s;
        QTest::newRow("unknown bytes, no extension") << u"blob"_s << unknownBytes << QString();
        QTest::newRow("unknown bytes, unknown extension") << u"data.zzq"_s << unknownBytes << QString();
        QTest::newRow("empty file, no extension") << u"empty"_s << QByteArray() << QString();
    }

    void mimeType()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);

        const PickedFile file = PickedFile::fromPath(writeTestFile(m_dir, name, content));
        // The placeholder keeps "no type" apart from an empty type: an optional holding "" would
        // give "" here and fail against "(none)". It also makes the failure output readable.
        QCOMPARE(file.mimeType().value_or(u"(none)"_s), expected.isEmpty() ? u"(none)"_s : expected);
    }

    void readAllGivesTheBytes_data()
    {
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("empty") << QByteArray();
        // The NUL comes first, so any step through a C string would give no bytes at all, and a
        // read in text mode could alter the line ending.
        QTest::newRow("binary with NUL and CR LF") << QByteArray::fromHex("00ff0d0a1a00");
        QTest::newRow("one megabyte") << patternBytes(1'000'000, 7);
    }

    void readAllGivesTheBytes()
    {
        QFETCH(QByteArray, content);

        const PickedFile file = PickedFile::fromPath(writeTestFile(m_dir, u"content.bin"_s, content));
        const auto outcome = waitForOutcome(file.readAll(kAnySize));
        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
        QVERIFY(*outcome.value == content);
    }

    void readKeepsTheEventLoopTurning()
    {
        const QByteArray content = patternBytes(20'000'000, 5);
        const PickedFile file = PickedFile::fromPath(writeTestFile(m_dir, u"large.bin"_s, content));

        bool arrived = false;
        int ticksBeforeArrival = 0;
        QTimer ticker;
        // A timer with interval 0 fires on each turn of the event loop, so its ticks count the
        // turns taken before the bytes arrived.
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (!arrived)
                ++ticksBeforeArrival;
        });
        ticker.start();

        const auto outcome = waitForOutcome(readAndMark(file, &arrived));
        ticker.stop();

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
        QVERIFY(*outcome.value == content);
        // A read on the UI thread would deliver the bytes before the loop ever ran the timer.
        QVERIFY2(ticksBeforeArrival > 0, "the event loop did not run while the file was read");
    }

    void readOutlivesTheRecord()
    {
        const QByteArray content = patternBytes(5'000'000, 9);
        const QString path = writeTestFile(m_dir, u"dropped.bin"_s, content);

        // Declared outside the block so that the task can outlive the PickedFile it was made from.
        std::optional<QCoro::Task<QByteArray>> read;
        {
            const PickedFile file = PickedFile::fromPath(path);
            // A QCoro task starts running when it is called, so the read is under way when the
            // block ends and `file` is destroyed. Whatever it needs after that it has to own
            // itself.
            read.emplace(file.readAll(kAnySize));
        }
        const auto outcome = waitForOutcome(std::move(*read));
        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
        QVERIFY(*outcome.value == content);
    }

    // The bound is the most a read takes in: a file past it fails without being loaded, even
    // one that has grown to gigabytes (sparse here, so it costs no disk).
    void readStopsAtTheBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("read");

        // The bound is inclusive: a file of exactly 3,000,001 bytes is read, one of 3,000,002 is
        // not. A bound of 0 still lets an empty file through.
        QTest::newRow("empty, bound 0") << qint64(0) << qint64(0) << true;
        QTest::newRow("one byte, bound 0") << qint64(1) << qint64(0) << false;
        QTest::newRow("just at the bound") << qint64(3'000'001) << qint64(3'000'001) << true;
        QTest::newRow("one byte past it") << qint64(3'000'002) << qint64(3'000'001) << false;
        QTest::newRow("2 GB past 20 MB") << qint64(2'000'000'000) << qint64(20'000'000) << false;
    }

    void readStopsAtTheBound()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, bound);
        QFETCH(bool, read);

        const QString path = m_dir.filePath(u"grown.bin"_s);
        {
            // Every row uses the same path. Truncating and then resizing gives exactly the wanted
            // size whatever the row before left, and the scope closes the file before it is read.
            QFile grown(path);
            QVERIFY(grown.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(grown.resize(size));
        }
        const auto outcome = waitForOutcome(PickedFile::fromPath(path).readAll(bound));
        if (read) {
            QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
            QCOMPARE(outcome.value->size(), size);
        } else {
            QVERIFY(!outcome.value);
            QCOMPARE(outcome.errorKind, u"TooLargeError"_s);
            QVERIFY2(outcome.errorMessage.contains(path), qPrintable(outcome.errorMessage));
        }
    }

    void unreadableFileFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("denyReading");

        QTest::newRow("missing") << m_dir.filePath(u"never-written.txt"_s) << false;
        QTest::newRow("directory") << m_dir.path() << false;
        QTest::newRow("no permission") << writeTestFile(m_dir, u"secret.txt"_s, "secret") << true;
    }

    void unreadableFileFails()
    {
        QFETCH(QString, path);
        QFETCH(bool, denyReading);

        if (denyReading) {
            // Leaves the owner write permission alone. A privileged user can read the file even
            // so, and the row would then fail for no fault of PickedFile; the probe finds that out
            // and skips it.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("running with privileges that read any file");
        }

        // fromPath has to accept a path that cannot be read: it is called outside waitForOutcome,
        // and the error is expected from readAll.
        const PickedFile file = PickedFile::fromPath(path);
        const auto outcome = waitForOutcome(file.readAll(kAnySize));
        QVERIFY(!outcome.value);
        QCOMPARE(outcome.errorKind, u"IoError"_s);
        QVERIFY2(outcome.errorMessage.contains(path), qPrintable(outcome.errorMessage));
    }
};

int runPickedFileTests(int argc, char **argv)
{
    TestPickedFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestPickedFile.moc"
