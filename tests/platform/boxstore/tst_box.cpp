// Boxes on disk: opening, recovery, writes and their failures, compaction and its crash states,
// locking, records shared with their box, and a writer killed at random moments.
#include "BoxChildProcesses.h"
#include "BoxTestSupport.h"
#include "../../support/NotWritable.h"

#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxFrames.h"
#include "platform/boxstore/BoxInspector.h"
#include "platform/boxstore/BoxStore.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/resource.h>
#endif

using namespace boxtest;
using namespace Qt::StringLiterals;

namespace {

// Expected messages below spell this name out, as in Box "mail", so they have to change with it.
const QString kBox = QStringLiteral("mail");

QString dataPath(const QTemporaryDir &dir, const QString &name = kBox)
{
    return dir.filePath(Box::dataFileName(name));
}

QString compactionPath(const QTemporaryDir &dir, const QString &name = kBox)
{
    return dir.filePath(Box::compactionFileName(name));
}

QString lockPath(const QTemporaryDir &dir, const QString &name = kBox)
{
    return dir.filePath(Box::lockFileName(name));
}

// The box holds its lock until it is closed or its last pointer goes, which matters wherever a
// test opens the same directory again.
std::shared_ptr<Box> openBox(const QTemporaryDir &dir, BoxDurability durability = BoxDurability::Synced)
{
    return Box::open(dir.path(), kBox, registry(), BoxOptions{durability});
}

// The frame that a put of this key and text should leave in the file, composed without the store:
// 17 bytes for a and 1.
QByteArray putFrame(const QByteArray &key, const QByteArray &text)
{
    return frame(textKey(key) + textValue(text));
}

// Keys in the order the box gives them, integer keys as decimal text, so one comparison checks
// both which keys there are and their order.
QStringList textKeys(const Box &box)
{
    QStringList keys;
    for (const BoxKey &key : box.keys())
        keys.append(key.isInteger() ? QString::number(key.integer()) : key.text());
    return keys;
}

// Text keys with the prefix must hold text values, since the text is dereferenced unchecked. The
// killed writer's rounds share one box and are told apart by prefixes such as r0-.
QMap<QString, QString> textContents(const Box &box, const QString &prefix = QString())
{
    QMap<QString, QString> contents;
    for (const BoxKey &key : box.keys()) {
        if (key.isText() && key.text().startsWith(prefix))
            contents.insert(key.text(), *box.get(key)->text());
    }
    return contents;
}

// The store's warnings while an instance lives, for tests that count them. Others pass on.
class StoreWarnings
{
public:
    StoreWarnings()
    {
        // A message handler is a plain function pointer, so it finds its object through this
        // static. One instance may live at a time: the end of a nested one would leave the pointer
        // null with the outer handler installed again.
        s_current = this;
        m_previous = qInstallMessageHandler(&StoreWarnings::handle);
    }
    ~StoreWarnings()
    {
        // The old handler goes back in before the pointer is cleared; the other way round, a
        // message in between would reach handle with no instance.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    StoreWarnings(const StoreWarnings &) = delete;
    StoreWarnings &operator=(const StoreWarnings &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // What is kept here does not reach the previous handler, so QTest does not see these
        // warnings while an instance lives.
        if (type == QtWarningMsg && qstrcmp(context.category, "ostrel.store") == 0)
            s_current->lines.append(message);
        else
            s_current->m_previous(type, context, message);
    }

    static inline StoreWarnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Qt has separate flags for the owner's rights and the current user's, so both sets are named.
// Together they are 0x6600, where a file that others may read has 0x6644.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser;
constexpr QFileDevice::Permissions kOwnerOnlyDirectory = kOwnerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser;

// Sorted by name, because recoversDamagedTail pairs these files with the dropped parts by
// position. Copies saved within the same second differ by a number at the end, and the name
// without one sorts first.
QStringList damagedTailFiles(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList({Box::dataFileName(kBox) + QStringLiteral(".damaged-*")}, QDir::Files,
                                      QDir::Name);
}

#if defined(Q_OS_UNIX)
std::shared_ptr<Box> openReadOnlyAllowed(const QTemporaryDir &dir)
{
    BoxOptions options;
    options.openReadOnlyWhenNotWritable = true;
    return Box::open(dir.path(), kBox, registry(), options);
}
#endif

// A record with one large text that stays in the file, as a mail body does: read from the file or
// just written, it holds only where the text lies; in memory otherwise.
class Letter : public BoxObject
{
public:
    explicit Letter(QByteArray letterText = {}) : text(std::move(letterText)) {}
    // stored goes first: the adapter clears text when it sets stored, and empties stored when it
    // fills text again.
    QByteArray read() const { return stored.isNull() ? text : stored.read(); }

    // Mutable because the adapter's callbacks get a const Letter. Where the text lies may change
    // with a write, while what the letter says stays the same.
    mutable QByteArray text;
    mutable BoxStoredText stored;
    std::shared_ptr<Letter> enclosed;
};

class LetterAdapter final : public TypedBoxAdapter<Letter>
{
public:
    quint8 typeId() const override { return 3; }

protected:
    std::shared_ptr<Letter> readRecord(BoxReader &reader) const override
    {
        // Read byte by byte rather than through BoxFields, so that the length of the text is known
        // before its bytes are touched and they can stay in the file.
        auto letter = std::make_shared<Letter>();
        if (reader.readByte() != 2 || reader.readByte() != 0 || reader.readByte() != boxformat::kTagText)
            throw BoxError(u"not a letter"_s);
        const quint32 size = reader.readUint32();
        // Both branches have to move past size bytes, since the index of the second field is what
        // is read next.
        if (reader.canLeaveTextsInFile())
            letter->stored = reader.leaveTextInFile(size);
        else
            letter->text = reader.readUtf8Text(size);
        reader.readByte();
        const BoxValue enclosed = reader.readValue();
        letter->enclosed = enclosed.recordAs<Letter>();
        return letter;
    }
    void writeRecord(BoxWriter &writer, const Letter &letter) const override
    {
        writer.writeByte(2);
        writer.writeByte(0);
        // Goes through read() because a letter written again may have its text in the file and
        // nothing in memory. The call has to put out the text tag and the length as well, which
        // readRecord expects before the bytes.
        writer.writeTextLeftInFile(letter.read());
        writer.writeField(1, letter.enclosed ? BoxValue(letter.enclosed) : BoxValue());
    }
    void recordTextsStored(const Letter &letter, std::span<const BoxStoredText> texts) const override
    {
        // An enclosed letter gets a call of its own, so this list has just the outer letter's
        // text. Another number would mean that texts were handed to the wrong record.
        if (texts.size() != 1)
            qFatal("a letter writes one text, it was handed %zu", texts.size());
        letter.stored = texts[0];
        letter.text.clear();
    }
    void recordTextsLeavingFile(const Letter &letter) const override
    {
        // exchange empties stored and the text is read through the old handle, so from here on
        // read() answers from memory. This has to happen while the old frame can still be read.
        if (!letter.stored.isNull())
            letter.text = std::exchange(letter.stored, {}).read();
    }
};

std::shared_ptr<BoxRegistry> letterRegistry()
{
    // Adds type id 3 beside the ids 1 and 7 that registry() already uses.
    auto r = registry();
    r->registerAdapter(std::make_shared<LetterAdapter>());
    return r;
}

// Holds each compaction before it copies anything, until the test lets it go, so that the box is
// used while a copy runs.
struct HeldCompaction
{
    // The copy releases copying when it gets going and then waits for a permit of release. A test
    // acquires copying to know that the copy is held, and has to give one release permit for each
    // compaction it lets through.
    QSemaphore copying;
    QSemaphore release;
    BoxOptions options()
    {
        // The function keeps a pointer to this object, so a HeldCompaction has to outlive the box
        // using it. The tests declare it before the box, which is therefore destroyed first.
        return {BoxDurability::Buffered, [this] {
                    copying.release();
                    release.acquire();
                }};
    }
};

} // namespace

// A slot whose name ends in _data fills the table for the slot named before it, which then runs
// once for each row. Tests that touch files make their own temporary directory, so they do not
// depend on the order in which they run.
class TestBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensEmptyDataFileAsEmptyBox();
    void createsMissingDirectoryAndDataFile();
    void recoversDamagedTail_data();
    void recoversDamagedTail();
    void damagedTailIsKeptAgainEachTime();
    void readsFramesAcrossReadWindows();
    void scanningInPartsGivesTheOnePassResult_data();
    void scanningInPartsGivesTheOnePassResult();
    void damagedTailStaysWhenItCannotBeKept();
    void filesArePrivate_data();
    void filesArePrivate();
    void putCompletesWithItsFramesInTheFile();
    void keepsDeletionAcrossReopen();
    void keepsKeyOrderAcrossReopen();
    void refusesLongKeyWithNothingWritten();
    void unreadableIntactFrameFailsOpening_data();
    void unreadableIntactFrameFailsOpening();
    void compactionRule_data();
    void compactionRule();
    void compactsWhenTheRuleSays_data();
    void compactsWhenTheRuleSays();
    void compactionCopiesLiveFramesInFileOrder();
    void failedCompactionWaitsForTwiceTheDeadEntries();
    void theBoxGoesOnWhileACompactionCopies();
    void opensAfterCompactionCrash_data();
    void opensAfterCompactionCrash();
    void failedWriteRestoresTheMap_data();
    void failedWriteRestoresTheMap();
    void refusesSecondOpenerInThisProcess();
    void refusesSecondOpenerInAnotherProcess();
    void killedWriterLosesNoCompletedWrite();
    void storeOpensEachBoxOnceByLowerCasedName();
    void storeNeedsADirectory();
    void recordsAreSharedAndLinkedToTheirKey();
    void saveRewritesARecordUnderItsOwnKey();
    void recordCannotLiveUnderTwoKeys();
    void nestedRecordsSurviveReopen();
    void writtenTextsReadBackFromTheFile();
    void filesThatCannotBeWrittenOpenReadOnly_data();
    void filesThatCannotBeWrittenOpenReadOnly();
    void aReaderAndAWriterExcludeEachOther();
};

// A file of no bytes is a valid log without frames: opening it finds no keys, counts nothing dead
// and adds nothing to it.
void TestBox::opensEmptyDataFileAsEmptyBox()
{
    QTemporaryDir dir;
    writeFile(dataPath(dir), QByteArray());
    const auto box = openBox(dir);
    QVERIFY(box->isEmpty());
    QCOMPARE(box->deadEntries(), 0);
    QCOMPARE(box->fileLength(), 0);
}

// The path ends in a slash and the name is in capitals, so this also covers how the two are
// joined: a/b/ and MAIL give a/b/mail.box. The lock file is there while the box is open and goes
// with close().
void TestBox::createsMissingDirectoryAndDataFile()
{
    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("a/b/"));
    const auto box = Box::open(nested, QStringLiteral("MAIL"), registry());
    QCOMPARE(box->name(), QStringLiteral("mail"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a/b/mail.box"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a/b/mail.lock"))));
    await(box->close());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a/b/mail.lock"))));
}

// Columns: the file as found, the keys that survive, the bytes the file should hold afterwards,
// and the parts cut out of it, in file order. The kept and dropped bytes of a row add up to its
// file.
void TestBox::recoversDamagedTail_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QList<QByteArray>>("dropped");

    // These frames have 17 bytes: length at 0 to 3, key at 4 to 6, value tag at 7, text length at
    // 8 to 11, text at 12, checksum at 13 to 16. The offsets flipped below refer to this layout.
    const QByteArray a = putFrame("a", "1");
    const QByteArray b = putFrame("b", "2");
    const QByteArray c = putFrame("c", "3");
    const QByteArray d = putFrame("d", "4");
    const auto flipped = [](QByteArray frame, qsizetype at) {
        // One flipped bit keeps the size of the frame. In a key letter it turns a into A, so
        // damage can look like proper content and the checksum has to tell.
        frame[at] = char(frame[at] ^ 0x20);
        return frame;
    };
    const QStringList all{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    using Parts = QList<QByteArray>;

    // c keeps 16 of the 17 bytes its length asks for, so the frame reaches past the end of the
    // file.
    QTest::newRow("last frame lacks its final byte") << a + b + c.chopped(1) << all.mid(0, 2) << a + b
                                                     << Parts{c.chopped(1)};
    QTest::newRow("last frame cut inside its length") << a + b + c.left(2) << all.mid(0, 2) << a + b << Parts{c.left(2)};
    QTest::newRow("three stray bytes") << a + b + c + bytes("010203") << all << a + b + c << Parts{bytes("010203")};
    // A length counts itself and the checksum, so 7 is below the smallest possible 8. The row has
    // 9 bytes, enough for the 7 it claims, so the end of the file is not what gives it away.
    QTest::newRow("frame length below 8") << a + b + c + bytes("07000000 00000000 00") << all << a + b + c
                                          << Parts{bytes("07000000 00000000 00")};
    // The length e8030000 is 1000, low byte first, while 6 bytes are left in the file.
    QTest::newRow("frame reaching past the end") << a + b + c + bytes("e8030000 0101") << all << a + b + c
                                                 << Parts{bytes("e8030000 0101")};
    // The largest value four bytes can hold: as a signed number it would be -1, and added to an
    // offset in 32 bits it would wrap round.
    QTest::newRow("frame length of 4 GiB") << a + b + c + bytes("ffffffff 0000") << all << a + b + c
                                           << Parts{bytes("ffffffff 0000")};
    // Damage before intact frames costs the damaged frame only.
    QTest::newRow("checksum mismatch in the middle") << a + flipped(b, 8) + c << QStringList{u"a"_s, u"c"_s} << a + c
                                                     << Parts{flipped(b, 8)};
    // The last byte belongs to the checksum. The content is whole, but nothing tells which of the
    // two is wrong, so the frame goes all the same.
    QTest::newRow("checksum itself damaged in the middle")
        << a + flipped(b, b.size() - 1) + c << QStringList{u"a"_s, u"c"_s} << a + c << Parts{flipped(b, b.size() - 1)};
    // Offset 6 is the key letter, so the damaged frame reads as a put of A, a key that must not
    // turn up.
    QTest::newRow("first frame damaged") << flipped(a, 6) + b + c << QStringList{u"b"_s, u"c"_s} << b + c
                                         << Parts{flipped(a, 6)};
    // With its length gone, the next whole frames are looked for byte by byte.
    QTest::newRow("length of a middle frame damaged") << a + flipped(b, 0) + c + d
                                                      << QStringList{u"a"_s, u"c"_s, u"d"_s} << a + c + d
                                                      << Parts{flipped(b, 0)};
    // Two damaged parts with an intact frame between them are saved as two files. The last a
    // supersedes the first, yet both frames stay: recovery keeps what is intact, not just what is
    // live.
    QTest::newRow("two damaged frames apart") << a + flipped(b, 8) + c + flipped(d, 8) + a
                                              << QStringList{u"a"_s, u"c"_s} << a + c + a
                                              << Parts{flipped(b, 8), flipped(d, 8)};
    // Mail can hold bytes that look like frames: the damaged frame's own length comes first.
    const QByteArray carrier = putFrame("b", "<" + putFrame("x", "9") + putFrame("y", "9") + ">");
    // The flipped byte is in the carrier's checksum, so its length still leads to c. A search byte
    // by byte would find x and y inside it and bring up keys that were never put.
    QTest::newRow("frames inside a damaged frame stay in it") << a + flipped(carrier, carrier.size() - 1) + c
                                                              << QStringList{u"a"_s, u"c"_s} << a + c
                                                              << Parts{flipped(carrier, carrier.size() - 1)};
}

void TestBox::recoversDamagedTail()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, kept);
    QFETCH(QList<QByteArray>, dropped);

    QTemporaryDir dir;
    writeFile(dataPath(dir), file);

    // A message announced with ignoreMessage has to come, or the test fails. These calls therefore
    // demand one warning for the box and one for each dropped part.
    QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
    const QString sideFile = Box::dataFileName(kBox) + QStringLiteral(".damaged-");
    for (const QByteArray &part : dropped) {
        // The offset is searched from the end, since a short part may match earlier bytes: c cut
        // to its first two bytes is 11 00, which is also how the frames before it begin.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Box \"mail\": dropped %1 bytes from offset %2 \\(.+\\); "
                                                               "they were saved to .+/%3\\d{8}-\\d{6}(-\\d+)?\\. "
                                                               "They held (at least )?1 record\\.$")
                                                    .arg(part.size())
                                                    .arg(file.lastIndexOf(part))
                                                    .arg(QRegularExpression::escape(sideFile))));
    }
    auto box = openBox(dir);
    QCOMPARE(textKeys(*box), keys);
    QCOMPARE(box->fileLength(), kept.size());
    QCOMPARE(readFile(dataPath(dir)), kept);
    QCOMPARE(box->recovery().savedTo.size(), dropped.size());
    // In these rows a damaged part counts as one record, even when it is three stray bytes.
    QCOMPARE(box->recovery().droppedRecords, dropped.size());
    // The dropped bytes are kept beside the box, one file for each damaged part.
    const QStringList kepts = damagedTailFiles(dir);
    QCOMPARE(kepts.size(), dropped.size());
    for (qsizetype i = 0; i < kepts.size(); ++i) {
        QCOMPARE(readFile(dir.filePath(kepts[i])), dropped[i]);
        QCOMPARE(QFile::permissions(dir.filePath(kepts[i])), kOwnerOnly);
    }

    // New frames go right after the intact ones, so the next opening finds them.
    await(box->put(QStringLiteral("z"), QStringLiteral("26")));
    await(box->close());
    box = openBox(dir);
    QCOMPARE(textKeys(*box), keys + QStringList{QStringLiteral("z")});
    // The first opening already repaired the file, so the second one has nothing left to recover.
    QVERIFY(box->recovery().isEmpty());
}

// The opening reads the file through a window of a megabyte: frames that straddle a window's
// end, and one larger than a window, read back whole; damage beyond the first window costs
// exactly the damaged frame.
void TestBox::readsFramesAcrossReadWindows()
{
    QTemporaryDir dir;
    QByteArray file;
    QList<qsizetype> frameStarts;
    QStringList texts;
    for (int i = 0; i < 40; ++i) {
        // 300,007 bytes and a 5 MiB one: frame ends fall at changing places within the windows.
        const qsizetype size = i == 9 ? 5 * 1024 * 1024 : 300'007 + i;
        texts.append(QString(size, QChar(u'a' + i % 26)));
        // A frame here is 19 bytes longer than its text: 4 for the length, 6 for the key, 5 for
        // the tag and text length, 4 for the checksum. The first starts at 0 and the second at
        // 300,026.
        frameStarts.append(file.size());
        file += frame(textKey(QByteArray::number(1000 + i)) + textValue(texts.last().toLatin1()));
    }
    writeFile(dataPath(dir), file);
    auto box = openBox(dir);
    QCOMPARE(box->size(), 40);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(*box->get(QString::number(1000 + i))->text(), texts[i]);
    // Closed first, because the file is about to be replaced and opened anew.
    await(box->close());

    // A flipped byte in frame 30, well past the first window.
    file[frameStarts[30] + 20] = char(file[frameStarts[30] + 20] ^ 0x01);
    // The text starts 15 bytes into the frame, so the flipped byte is one of its letters: e
    // becomes d, which is still valid text, and the checksum alone shows the change.
    writeFile(dataPath(dir), file);
    QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
    const qsizetype length30 = frameStarts[31] - frameStarts[30];
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("dropped %1 bytes from offset %2 \\(checksum mismatch\\)")
                                                              .arg(length30)
                                                              .arg(frameStarts[30])));
    box = openBox(dir);
    QCOMPARE(box->size(), 39);
    QVERIFY(!box->containsKey(QStringLiteral("1030")));
    QCOMPARE(box->fileLength(), file.size() - length30);
    // The frames on both sides of the gap and the last one are read again, since what followed the
    // cut now lies length30 bytes earlier.
    QCOMPARE(*box->get(QStringLiteral("1029"))->text(), texts[29]);
    QCOMPARE(*box->get(QStringLiteral("1031"))->text(), texts[31]);
    QCOMPARE(*box->get(QStringLiteral("1039"))->text(), texts[39]);
}

// A large file is scanned in parts, on threads of their own, each starting at a frame found near
// its share of the file. Whatever the file holds, the result is the one of a single pass: the
// same entries, counts and damage, or the same error.
void TestBox::scanningInPartsGivesTheOnePassResult_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("parts");

    const auto r = registry();
    // Keys put, replaced and deleted all over the file, so that parts touch each other's keys.
    const auto frames = [&](int from, int to) {
        QByteArray out;
        for (int i = from; i < to; ++i) {
            // Keys come back at a distance: integer key 3 is put at 3, 153, 303 and 453. Its
            // frames fall into different parts, and the put latest in the file has to win
            // whichever thread finishes first.
            const BoxKey key = i % 3 == 0 ? BoxKey(quint32(i % 50)) : BoxKey(QStringLiteral("k%1").arg(i % 97));
            // A null value appends a deletion frame. The first one, at 5, deletes k5 before it was
            // ever put, so the merge also has to cope with a deletion that has nothing to remove.
            if (i % 11 == 5) {
                boxframes::append(out, key, nullptr, *r);
                continue;
            }
            // Odd numbers give texts of changing length, up to 39 repeats, and even ones a Note,
            // so there is no regular step from one frame to the next.
            const BoxValue value = i % 2 ? BoxValue(QStringLiteral("text %1, ").arg(i).repeated(i % 40))
                                         : BoxValue(std::make_shared<Note>(QStringLiteral("n%1").arg(i),
                                                                           QStringList{QStringLiteral("INBOX")}, i));
            boxframes::append(out, key, &value, *r);
        }
        return out;
    };
    const QByteArray file = frames(0, 600);
    for (const int parts : {2, 3, 7})
        QTest::addRow("intact, %d parts", parts) << file << parts;

    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x10);
        return bytes;
    };
    // With three parts, a fifth of the file lies in the first and four fifths in the last, so
    // these two rows put the damage on different threads.
    QTest::newRow("damage in the first part") << flipped(file, file.size() / 5) << 3;
    QTest::newRow("damage in the last part") << flipped(file, file.size() * 4 / 5) << 3;
    QTest::newRow("truncated tail") << file.chopped(3) << 3;

    // Where the second part would start, a value full of whole frames: the search finds one of
    // them, and the first part, which steps over the value, proves it wrong.
    QByteArray fakes;
    // A fake frame has 20 bytes, so the loop ends at 40,000 bytes with 2,000 of them. The value
    // goes after 250 of the 500 frames, to cover the middle of the file where the second of two
    // parts looks for its start.
    while (fakes.size() < 40000)
        fakes += frame(textKey("fake") + textValue("x"));
    const BoxValue hiding(fakes);
    QByteArray withFakes = frames(0, 250);
    boxframes::append(withFakes, BoxKey(QStringLiteral("hiding")), &hiding, *r);
    withFakes += frames(250, 500);
    QTest::newRow("frames inside a value at a part's start") << withFakes << 2;

    // The checksum of this frame is right, but its key type is 7, neither the 0 of an integer key
    // nor the 1 of a text key. For the scan that is an error and not damage to step over.
    const QByteArray unreadable = frame(bytes("07 00"));
    QTest::newRow("unreadable frame in a later part")
        << frames(0, 500) + unreadable + frames(500, 600) << 2;
    // Damage lets the scan go on, while the unreadable frame further back ends it. The message has
    // to match the single pass even though another thread comes upon the frame.
    QTest::newRow("unreadable frame after damage in the first part")
        << flipped(frames(0, 100), 200) + frames(100, 500) + unreadable + frames(500, 600) << 2;
}

void TestBox::scanningInPartsGivesTheOnePassResult()
{
    QFETCH(QByteArray, file);
    QFETCH(int, parts);
    const auto r = registry();
    QTemporaryDir dir;
    writeFile(dataPath(dir), file);
    QFile opened(dataPath(dir));
    QVERIFY(opened.open(QIODevice::ReadOnly));

    BoxLogScan expected;
    // The pass over the bytes in memory sets the measure. When it fails, expected is never
    // assigned, so the messages are then the whole comparison and the test returns early.
    const QString expectedError = errorOf([&] { expected = boxframes::scan(file, *r); });
    BoxLogScan inParts;
    QCOMPARE(errorOf([&] { inParts = boxframes::scan(opened, *r, {}, parts); }), expectedError);
    if (!expectedError.isEmpty())
        return;
    QCOMPARE(inParts.frames, expected.frames);
    QCOMPARE(inParts.deletionFrames, expected.deletionFrames);
    QCOMPARE(inParts.deadEntries, expected.deadEntries);
    QCOMPARE(inParts.validLength, expected.validLength);
    QCOMPARE(inParts.damage, expected.damage);
    QCOMPARE(inParts.entries.size(), expected.entries.size());
    // The loop watches the end of one map alone; the sizes compared just before keep the other
    // iterator from running past its own end.
    for (auto a = inParts.entries.cbegin(), b = expected.entries.cbegin(); a != inParts.entries.cend(); ++a, ++b) {
        QCOMPARE(a->first, b->first);
        QCOMPARE(a->second.offset, b->second.offset);
        QCOMPARE(a->second.length, b->second.length);
        // Compared by content, because the two scans make record instances of their own.
        QVERIFY(sameContent(a->second.value, b->second.value));
    }
}

void TestBox::damagedTailIsKeptAgainEachTime()
{
    QTemporaryDir dir;
    const QByteArray a = putFrame("a", "1");
    const QByteArray b = putFrame("b", "2");
    // Damaged twice within the same second: the second copy must not replace the first.
    for (const QByteArray &tail : {b.chopped(1), b.chopped(2)}) {
        // The tails have 16 and 15 bytes, so the two saved copies can be told apart.
        writeFile(dataPath(dir), a + tail);
        QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saved to")));
        // The box is a temporary that is gone at the end of this statement, which frees the lock
        // for the next round.
        QCOMPARE(openBox(dir)->size(), 1);
    }
    QStringList tails;
    for (const QString &name : damagedTailFiles(dir))
        tails.append(QString::fromLatin1(readFile(dir.filePath(name)).toHex()));
    // Sorted on both sides, as the test asks whether both copies are there and not how they are
    // named.
    tails.sort();
    QStringList expected{QString::fromLatin1(b.chopped(1).toHex()), QString::fromLatin1(b.chopped(2).toHex())};
    expected.sort();
    QCOMPARE(tails, expected);
}

void TestBox::damagedTailStaysWhenItCannotBeKept()
{
#if !defined(Q_OS_LINUX)
    QSKIP("uses the file size limit of Linux to make the copy fail");
#else
    QTemporaryDir dir;
    // The cut frame of b and the 200 bytes after it make a damaged part of 216 bytes, far more
    // than the limit of 10 set below.
    const QByteArray file = putFrame("a", "1") + putFrame("b", "2").chopped(1) + QByteArray(200, 'x');
    writeFile(dataPath(dir), file);
    // Room for the lock file only: the copy of the tail cannot be written.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the box
    // can report. The limit holds for the whole process, so both are put back before the results
    // are checked, where a failed check leaves the function early.
    rlimit oldLimit = {};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    limit.rlim_cur = 10;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
    const QString message = errorOf([&] { openBox(dir); });
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.startsWith(QStringLiteral("Cannot keep the damaged part of box \"mail\"")), qPrintable(message));
    // The copy comes before the cut: while the damaged part has not been saved, the data file
    // keeps its bytes. The half-written copy does not stay either.
    QCOMPARE(readFile(dataPath(dir)), file);
    QVERIFY(damagedTailFiles(dir).isEmpty());
#endif
}

void TestBox::filesArePrivate_data()
{
    QTest::addColumn<bool>("existedOpen");
    QTest::newRow("created by the box") << false;
    QTest::newRow("left readable by others") << true;
}

void TestBox::filesArePrivate()
{
    QFETCH(bool, existedOpen);

    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("data/store"));
    const QString data = nested + u'/' + Box::dataFileName(kBox);
    const QString lock = nested + u'/' + Box::lockFileName(kBox);
    const auto open = [&] { return Box::open(nested, kBox, registry()); };
    if (existedOpen) {
        QVERIFY(QDir().mkpath(nested));
        writeFile(data, putFrame("a", "1"));
        // An empty lock file that nobody holds does not stop the opening, which has to narrow its
        // rights along with those of the data file.
        writeFile(lock, QByteArray());
        const auto everyone = QFileDevice::Permissions(0x6644); // rw-r--r--
        QVERIFY(QFile::setPermissions(data, everyone));
        QVERIFY(QFile::setPermissions(lock, everyone));
    }
    auto box = open();
    await(box->put(QStringLiteral("b"), 2));
    // Checked just where the box made the directories; in the other row the test made them with
    // rights of its own.
    if (!existedOpen) {
        QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("data"))), kOwnerOnlyDirectory);
        QCOMPARE(QFile::permissions(nested), kOwnerOnlyDirectory);
    }
    QCOMPARE(QFile::permissions(data), kOwnerOnly);
    QCOMPARE(QFile::permissions(lock), kOwnerOnly);

    // The compacted file replaces the data file: it must be as private.
    QFile::setPermissions(data, QFileDevice::Permissions(0x6644));
    await(box->close());
    box = open();
    // b is there already, so the 61st of these puts makes 61 dead entries and starts a compaction.
    // The 9 puts after it leave 9 dead entries, which is the 70 - 61 below.
    for (int i = 0; i < 70; ++i)
        await(box->put(QStringLiteral("b"), i));
    QTRY_VERIFY(!box->isCompacting());
    QCOMPARE(box->deadEntries(), 70 - 61);
    QCOMPARE(QFile::permissions(data), kOwnerOnly);
    await(box->compact());
    QCOMPARE(QFile::permissions(data), kOwnerOnly);
}

void TestBox::putCompletesWithItsFramesInTheFile()
{
    QTemporaryDir dir;
    const auto box = openBox(dir);
    // Nothing but this wait stands between the put and the reading, so a task that completed
    // before its write would show here.
    await(box->put(QStringLiteral("a"), QStringLiteral("1")));
    // Read through another handle while the box is still open: the write is there already.
    QCOMPARE(readFile(dataPath(dir)).toHex(' '), putFrame("a", "1").toHex(' '));
}

void TestBox::keepsDeletionAcrossReopen()
{
    QTemporaryDir dir;
    auto box = openBox(dir);
    await(box->put(QStringLiteral("a"), QStringLiteral("1")));
    await(box->remove(QStringLiteral("a")));
    await(box->remove(QStringLiteral("never there")));
    QVERIFY(!box->containsKey(QStringLiteral("a")));
    // The dead entry is the frame of the put; the deletion frames themselves are not counted.
    QCOMPARE(box->deadEntries(), 1);
    await(box->close());

    // Both frames stay until a compaction; the deletion frame of a key never stored counts nothing.
    const QByteArray file = readFile(dataPath(dir));
    QCOMPARE(file.left(putFrame("a", "1").size()), putFrame("a", "1"));
    // A deletion is a frame with a key and no value: 3 bytes of key and 8 around them make 11.
    // Whatever follows is left out of this comparison.
    QCOMPARE(file.mid(putFrame("a", "1").size(), 11), frame(textKey("a")));

    box = openBox(dir);
    QVERIFY(box->isEmpty());
    QVERIFY(!box->get(QStringLiteral("a")));
    // This count comes from scanning the file. It has to agree with the one kept while writing, or
    // reopening a box would change when its next compaction is due.
    QCOMPARE(box->deadEntries(), 1);
}

void TestBox::keepsKeyOrderAcrossReopen()
{
    QTemporaryDir dir;
    auto box = openBox(dir);
    // Put in mixed order on purpose. Integer keys sort before texts and by value, so 2 comes
    // before 10; texts sort by character code, so B comes before a.
    for (const BoxKey &key : {BoxKey(QStringLiteral("b")), BoxKey(QStringLiteral("a")), BoxKey(10u),
                              BoxKey(QStringLiteral("B")), BoxKey(2u)}) {
        await(box->put(key, key.toDisplayString()));
    }
    const QStringList expected{QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("B"), QStringLiteral("a"),
                               QStringLiteral("b")};
    QCOMPARE(textKeys(*box), expected);
    await(box->close());
    box = openBox(dir);
    QCOMPARE(textKeys(*box), expected);
    QCOMPARE(*box->values().constFirst().text(), QStringLiteral("2"));
}

void TestBox::refusesLongKeyWithNothingWritten()
{
    QTemporaryDir dir;
    const auto box = openBox(dir);
    await(box->put(QStringLiteral("kept"), 1));
    const QByteArray before = readFile(dataPath(dir));

    // A key's length is stored in one byte, so 255 is the limit and 256 the first length beyond
    // it. UTF-8 bytes are counted, which for x is the same as characters.
    const QString longKey(256, u'x');
    QString message = errorOf([&] { await(box->put(longKey, 2)); });
    QVERIFY2(message.contains(QStringLiteral("is too long: 256 UTF-8 bytes, at most 255")), qPrintable(message));
    // All or nothing: the good key of the same write is refused with it.
    message = errorOf([&] { await(box->putAll({{QStringLiteral("good"), 3}, {longKey, 4}})); });
    QVERIFY(!message.isEmpty());
    message = errorOf([&] { await(box->remove(longKey)); });
    QVERIFY(!message.isEmpty());

    QCOMPARE(textKeys(*box), QStringList{QStringLiteral("kept")});
    // The refusal comes before anything is written, so neither the map nor the file has taken the
    // good key of the pair.
    QCOMPARE(readFile(dataPath(dir)), before);
    QCOMPARE(box->fileLength(), before.size());
}

void TestBox::unreadableIntactFrameFailsOpening_data()
{
    QTest::addColumn<QByteArray>("badFrame");
    QTest::addColumn<bool>("onlyCompactionFile");
    QTest::addColumn<QStringList>("expected");

    const QStringList namesKey{QStringLiteral("key \"bad\"")};
    // A record's tag is its type id plus 32: 83 is 131 and stands for the unknown id 99, while the
    // 21 further down is 33 and belongs to the Note adapter's id 1.
    QTest::newRow("record of an unknown type id")
        << frame(textKey("bad") + bytes("83 00")) << false
        << namesKey + QStringList{QStringLiteral("unknown type id 99")};
    // The byte ff occurs nowhere in valid UTF-8.
    QTest::newRow("text that is not UTF-8")
        << frame(textKey("bad") + bytes("04 01000000 ff")) << false
        << namesKey + QStringList{QStringLiteral("not valid UTF-8")};
    // The text claims 16 bytes and one follows. The frame's own length and checksum are right, so
    // the fault lies in the content and is not treated as a cut file.
    QTest::newRow("text longer than its frame")
        << frame(textKey("bad") + bytes("04 10000000 61")) << false
        << namesKey + QStringList{QStringLiteral("Not enough bytes available.")};
    // A Note with a field count of 0. Its type is known and its bytes are complete, but the
    // adapter asks for the title and does not find it.
    QTest::newRow("record the adapter rejects")
        << frame(textKey("bad") + bytes("21 00")) << false << namesKey + QStringList{QStringLiteral("Field 0 is missing.")};
    // Key type 0 is followed by the number in four bytes, low byte first, so 07000000 is key 7.
    // The value tag 0c is the 12 of the message.
    QTest::newRow("integer key")
        << frame(bytes("00 07000000 0c")) << false
        << QStringList{QStringLiteral("key 7"), QStringLiteral("unsupported value tag 12")};
    // No key can be read here, so the message gives the place instead: offset 20, right behind the
    // frame of good.
    QTest::newRow("unsupported key type")
        << frame(bytes("02 00")) << false
        << QStringList{QStringLiteral("Unsupported key type. Frame might be corrupted."), QStringLiteral("offset 20")};
    // The key claims 5 bytes and the frame has one.
    QTest::newRow("key cut by its frame")
        << frame(bytes("01 05 61")) << false << QStringList{QStringLiteral("Not enough bytes available.")};
    QTest::newRow("in a compaction file waiting to be moved")
        << frame(textKey("bad") + bytes("83 00")) << true << namesKey;
}

void TestBox::unreadableIntactFrameFailsOpening()
{
    QFETCH(QByteArray, badFrame);
    QFETCH(bool, onlyCompactionFile);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    // A damaged tail after the bad frame: an opening that repaired before failing would cut it.
    const QByteArray file = putFrame("good", "o") + badFrame + bytes("0102");
    // The offset 20 expected in the table rests on this size: 8 bytes of frame, 6 of key and 6 of
    // value.
    QCOMPARE(putFrame("good", "o").size(), 20);
    writeFile(onlyCompactionFile ? compactionPath(dir) : dataPath(dir), file);
    // Taken before the store touches the directory, so the comparison further down also shows that
    // the failed opening left no lock file, saved part or new data file.
    const auto before = snapshot(dir.path());

    BoxStore store;
    store.init(dir.path());
    store.registerAdapter(std::make_shared<NoteAdapter>());
    const QString message = errorOf([&] { await(store.openBox(kBox)); });
    QVERIFY2(message.startsWith(QStringLiteral("Cannot open box \"mail\": ")), qPrintable(message));
    for (const QString &part : expected)
        QVERIFY2(message.contains(part), qPrintable(message));
    QVERIFY(!store.isBoxOpen(kBox));
    QCOMPARE(snapshot(dir.path()), before);

    // The lock went with the failed opening: a fixed box opens at once.
    writeFile(onlyCompactionFile ? compactionPath(dir) : dataPath(dir), putFrame("good", "o"));
    // The same store tries again, so it must not have remembered the failed box as an open one.
    QCOMPARE(await(store.openBox(kBox))->size(), 1);
}

void TestBox::compactionRule_data()
{
    QTest::addColumn<int>("dead");
    QTest::addColumn<int>("live");
    QTest::addColumn<bool>("compact");

    // A compaction is due when the dead entries are more than 60 and also more than 0.15 of the
    // live ones: 61 to 500 is 0.122 and waits, 76 to 500 is 0.152 and runs. Without a live key the
    // count decides alone.
    QTest::newRow("61 dead of 100 live") << 61 << 100 << true;
    QTest::newRow("60 dead of 100 live") << 60 << 100 << false;
    QTest::newRow("61 dead of 500 live") << 61 << 500 << false;
    QTest::newRow("ratio exactly 0.15") << 75 << 500 << false;
    QTest::newRow("ratio just above 0.15") << 76 << 500 << true;
    QTest::newRow("61 dead, no live key") << 61 << 0 << true;
    QTest::newRow("60 dead, no live key") << 60 << 0 << false;
}

void TestBox::compactionRule()
{
    QFETCH(int, dead);
    QFETCH(int, live);
    QFETCH(bool, compact);
    QCOMPARE(Box::shouldCompact(dead, live), compact);
}

void TestBox::compactsWhenTheRuleSays_data()
{
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("overwrites");
    QTest::addColumn<bool>("compacted");

    QTest::newRow("61st superseded entry of 100 live keys") << 100 << 61 << true;
    QTest::newRow("60 superseded entries of 100 live keys") << 100 << 60 << false;
    QTest::newRow("61 superseded entries of 500 live keys") << 500 << 61 << false;
}

void TestBox::compactsWhenTheRuleSays()
{
    QFETCH(int, live);
    QFETCH(int, overwrites);
    QFETCH(bool, compacted);

    QTemporaryDir dir;
    auto box = openBox(dir);
    // The keys are padded to three digits so that the frames have one size, which the length
    // checks below depend on.
    QList<std::pair<BoxKey, BoxValue>> entries;
    for (int i = 0; i < live; ++i)
        entries.append({QStringLiteral("k%1").arg(i, 3, 10, QChar(u'0')), i});
    await(box->putAll(entries));
    // The size of live frames without a dead one. With 100 keys and 60 overwrites that stay, the
    // file should grow to 160 frames, 1.6 times this.
    const qint64 fullLength = box->fileLength();
    for (int i = 0; i < overwrites; ++i)
        await(box->put(QStringLiteral("k000"), 1000 + i));
    // The put that fulfils the rule has started the compaction by the time its task completes. The
    // work itself goes on after that and is waited for in the next line.
    QCOMPARE(box->isCompacting(), compacted);
    QTRY_VERIFY(!box->isCompacting());

    QCOMPARE(box->deadEntries(), compacted ? 0 : overwrites);
    // Every value of the same size: a compacted file is exactly as long as the first write.
    QCOMPARE(box->fileLength(), compacted ? fullLength : fullLength * (live + overwrites) / live);
    QCOMPARE(QFileInfo(dataPath(dir)).size(), box->fileLength());
    QVERIFY(!QFileInfo::exists(compactionPath(dir)));
    await(box->close());

    box = openBox(dir);
    QCOMPARE(box->size(), live);
    // The values count from 1000, so 61 overwrites end at 1060.
    QCOMPARE(*box->get(QStringLiteral("k000"))->integer(), 1000 + overwrites - 1);
    QCOMPARE(box->deadEntries(), compacted ? 0 : overwrites);
}

void TestBox::compactionCopiesLiveFramesInFileOrder()
{
    QTemporaryDir dir;
    auto box = openBox(dir, BoxDurability::Buffered);
    // A frame larger than the copy window, between small ones, some superseded and deleted.
    await(box->put(QStringLiteral("small-1"), 1));
    await(box->put(QStringLiteral("large"), QString(150000, u'L')));
    await(box->put(QStringLiteral("small-2"), QStringLiteral("two")));
    await(box->put(QStringLiteral("small-1"), 11));
    await(box->put(QStringLiteral("gone"), 0));
    await(box->remove(QStringLiteral("gone")));
    await(box->put(QStringLiteral("note"), std::make_shared<Note>(QStringLiteral("n"))));

    const QByteArray old = readFile(dataPath(dir));
    // The scan supplies the live frames and where they lie. Its entries come in key order, so they
    // are sorted by offset to get the order in the file: large, small-2, small-1, note. Deletion
    // frames are not among the entries, so the expected file has none.
    const BoxLogScan scan = boxframes::scan(old, *registry());
    std::vector<const BoxEntry *> live;
    for (const auto &entry : scan.entries)
        live.push_back(&entry.second);
    std::sort(live.begin(), live.end(), [](auto *a, auto *b) { return a->offset < b->offset; });
    QByteArray expected;
    for (const BoxEntry *entry : live)
        expected += old.mid(entry->offset, entry->length);

    // Fetched beforehand to compare identities later: a box that read its records anew would hand
    // out another instance.
    const auto note = box->getRecord<Note>(QStringLiteral("note"));
    await(box->compact());
    QCOMPARE(readFile(dataPath(dir)), expected);
    QCOMPARE(box->fileLength(), expected.size());
    QCOMPARE(box->deadEntries(), 0);
    QVERIFY(box->getRecord<Note>(QStringLiteral("note")) == note); // same instances after a compaction

    // Offsets were renumbered: the next write and compaction still find every frame.
    await(box->put(QStringLiteral("small-2"), QStringLiteral("TWO")));
    await(box->compact());
    await(box->close());
    box = openBox(dir);
    QCOMPARE(textKeys(*box), (QStringList{QStringLiteral("large"), QStringLiteral("note"), QStringLiteral("small-1"),
                                          QStringLiteral("small-2")}));
    QCOMPARE(box->get(QStringLiteral("large"))->text()->size(), 150000);
    QCOMPARE(*box->get(QStringLiteral("small-2"))->text(), QStringLiteral("TWO"));
    QCOMPARE(box->getRecord<Note>(QStringLiteral("note"))->title, QStringLiteral("n"));
}

void TestBox::failedCompactionWaitsForTwiceTheDeadEntries()
{
    QTemporaryDir dir;
    auto box = openBox(dir, BoxDurability::Buffered);
    QList<std::pair<BoxKey, BoxValue>> entries;
    for (int i = 0; i < 100; ++i)
        entries.append({QStringLiteral("k%1").arg(i), i});
    await(box->putAll(entries));
    // A directory where the compaction file goes: every compaction fails.
    QVERIFY(QDir().mkdir(compactionPath(dir)));

    StoreWarnings warnings;
    const auto failedCompactions = [&] {
        return warnings.lines.filter(QStringLiteral("Could not compact box")).size();
    };
    int overwrites = 0;
    // until is a total and not a number of further puts. A put here adds one dead entry, so while
    // no compaction succeeds it is the dead count as well.
    const auto overwrite = [&](int until) {
        while (overwrites < until)
            await(box->put(QStringLiteral("k0"), 1000 + overwrites++));
    };
    overwrite(61);
    // The failure is reported after the put has completed, so the warning has to be waited for.
    QTRY_COMPARE(failedCompactions(), 1);
    QVERIFY2(warnings.lines.constLast().endsWith(QStringLiteral("The next try waits for 122 dead entries.")),
             qPrintable(warnings.lines.constLast()));
    // 121 is well over the rule's 60, but short of twice the 61 at the failed try, so no
    // compaction may start.
    overwrite(121);
    QVERIFY(!box->isCompacting());
    overwrite(122);
    QTRY_COMPARE(failedCompactions(), 2);
    QCOMPARE(box->deadEntries(), 122);

    // Once compacting works again, the next due compaction runs and the count starts afresh.
    QVERIFY(QDir().rmdir(compactionPath(dir)));
    // 244 is twice the 122 of the second failure. The values count from 1000, so the last of 244
    // overwrites is 1243.
    overwrite(244);
    QTRY_VERIFY(!box->isCompacting());
    QCOMPARE(failedCompactions(), 2);
    QCOMPARE(box->deadEntries(), 0);
    QCOMPARE(*box->get(QStringLiteral("k0"))->integer(), 1243);
}

// The copy of a compaction runs on a worker, held here until the box has been used meanwhile:
// reads see every write at once, and what was written, replaced and deleted during the copy is
// in the compacted file, which then takes the data file's place.
void TestBox::theBoxGoesOnWhileACompactionCopies()
{
    QTemporaryDir dir;
    HeldCompaction held;
    auto box = Box::open(dir.path(), kBox, registry(), held.options());
    QMap<QString, QString> expected;
    QList<std::pair<BoxKey, BoxValue>> entries;
    for (int i = 0; i < 100; ++i) {
        const QString key = QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0'));
        entries.append({key, key});
        expected.insert(key, key);
    }
    await(box->putAll(entries));
    // 61 puts over a key that exists already: the last one brings the dead entries to 61 and
    // starts the compaction.
    for (int i = 0; i <= 60; ++i)
        await(box->put(QStringLiteral("k00"), QStringLiteral("v%1").arg(i)));
    expected.insert(QStringLiteral("k00"), QStringLiteral("v60"));
    QVERIFY(box->isCompacting());
    // isCompacting does not tell whether the worker has reached the copy; this permit does. The
    // time limit turns a copy that never starts into a failure instead of a hang.
    QVERIFY(held.copying.tryAcquire(1, 30000));

    // k01 and k02 belong to the copy under way, so changing one and removing the other makes two
    // frames of the new file dead.
    await(box->put(QStringLiteral("k01"), QStringLiteral("changed while copying")));
    await(box->remove(QStringLiteral("k02")));
    await(box->put(QStringLiteral("new"), QStringLiteral("added while copying")));
    // Between copied keys: the renumbering walks the copied frames in key order beside the map.
    await(box->put(QStringLiteral("k015"), QStringLiteral("added among them")));
    // This key was never put, so its removal adds no dead entry, which the count of 2 below
    // depends on.
    await(box->remove(QStringLiteral("new-and-gone")));
    expected.insert(QStringLiteral("k015"), QStringLiteral("added among them"));
    expected.insert(QStringLiteral("k01"), QStringLiteral("changed while copying"));
    expected.remove(QStringLiteral("k02"));
    expected.insert(QStringLiteral("new"), QStringLiteral("added while copying"));
    // The copy is still held, so these reads show the box's state in the middle of a compaction,
    // with the old data file in place.
    QCOMPARE(textContents(*box), expected);
    const qint64 before = box->fileLength();

    held.release.release();
    QTRY_VERIFY(!box->isCompacting());
    QCOMPARE(textContents(*box), expected);
    QCOMPARE(box->deadEntries(), 2); // k01 replaced, k02 deleted; the 61 before are gone
    QVERIFY(box->fileLength() < before);
    QCOMPARE(QFileInfo(dataPath(dir)).size(), box->fileLength());
    QVERIFY(!QFileInfo::exists(compactionPath(dir)));
    // A scan apart from the box confirms what the box believes: 101 live keys, which is 100 less
    // k02 plus k015 and new.
    const BoxLogScan onDisk = boxframes::scan(readFile(dataPath(dir)), *registry());
    QCOMPARE(onDisk.damage, BoxDamage::None);
    QCOMPARE(qsizetype(onDisk.entries.size()), expected.size());
    QCOMPARE(onDisk.deadEntries, 2);

    // Offsets were renumbered: later writes and compactions find every frame.
    await(box->put(QStringLiteral("k03"), QStringLiteral("after")));
    expected.insert(QStringLiteral("k03"), QStringLiteral("after"));
    // Given in advance, because the wait for compact() blocks the test and nobody could give the
    // permit then. One is for this compaction, the other is spare.
    held.release.release(2);
    await(box->compact());
    QCOMPARE(box->deadEntries(), 0);
    await(box->close());
    box = openBox(dir);
    QCOMPARE(textContents(*box), expected);
    QCOMPARE(box->deadEntries(), 0);
}

void TestBox::opensAfterCompactionCrash_data()
{
    QTest::addColumn<QString>("state");
    // The states follow a compaction in time. While a data file exists it is the truth, so the
    // compaction file counts just in the third state, where nothing else is left.
    QTest::newRow("compaction file half written") << QStringLiteral("half");
    QTest::newRow("compaction file complete, not yet moved") << QStringLiteral("complete");
    QTest::newRow("data file gone, compaction file not yet moved") << QStringLiteral("moving");
    QTest::newRow("compaction file moved over the data file") << QStringLiteral("moved");
}

void TestBox::opensAfterCompactionCrash()
{
    QFETCH(QString, state);

    // The full log and its compacted form, made by the box itself.
    QTemporaryDir source;
    QMap<QString, QString> expected;
    {
        // 20 puts over 8 keys leave k0 to k3 with 16 to 19 and k4 to k7 with 12 to 15, then k3 is
        // removed. The 21 frames have 7 live ones and too few dead entries for a compaction to
        // start by itself.
        auto box = openBox(source);
        for (int i = 0; i < 20; ++i) {
            const QString key = QStringLiteral("k%1").arg(i % 8);
            await(box->put(key, QString::number(i)));
            expected.insert(key, QString::number(i));
        }
        await(box->remove(QStringLiteral("k3")));
        expected.remove(QStringLiteral("k3"));
    }
    // The box of the block above is gone by now, so its lock is free and the file can be read and
    // opened again.
    const QByteArray full = readFile(dataPath(source));
    {
        const auto box = openBox(source);
        await(box->compact());
    }
    const QByteArray compacted = readFile(dataPath(source));
    QVERIFY(compacted.size() < full.size());

    QTemporaryDir dir;
    QByteArray dataAfter;
    if (state == u"half") {
        writeFile(dataPath(dir), full);
        writeFile(compactionPath(dir), compacted.left(compacted.size() / 2));
        dataAfter = full;
    } else if (state == u"complete") {
        writeFile(dataPath(dir), full);
        writeFile(compactionPath(dir), compacted);
        dataAfter = full;
    } else if (state == u"moving") {
        writeFile(compactionPath(dir), compacted);
        QTest::ignoreMessage(QtInfoMsg, "Restoring compacted file.");
        dataAfter = compacted;
    } else {
        writeFile(dataPath(dir), compacted);
        dataAfter = compacted;
    }
    writeFile(lockPath(dir), QByteArray()); // the crashed process left its lock file behind

    const auto box = openBox(dir);
    QCOMPARE(textContents(*box), expected);
    QVERIFY(!QFileInfo::exists(compactionPath(dir)));
    // This tells which file won. In the states half and complete it is the full log with its dead
    // entries, so a leftover compaction file is dropped and not merged in.
    QCOMPARE(readFile(dataPath(dir)), dataAfter);
}

void TestBox::failedWriteRestoresTheMap_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("put of a new key") << QStringLiteral("new");
    QTest::newRow("put over a record") << QStringLiteral("overwrite");
    QTest::newRow("delete") << QStringLiteral("delete");
    // Both frames of this write are for a. Going back has to end at the record from before the
    // write and not at the first of the two.
    QTest::newRow("one key twice in one write") << QStringLiteral("twice");
}

void TestBox::failedWriteRestoresTheMap()
{
#if !defined(Q_OS_LINUX)
    QSKIP("uses the file size limit of Linux to make a write fail");
#else
    QFETCH(QString, operation);

    QTemporaryDir dir;
    auto box = openBox(dir);
    // Kept for a comparison by identity: after the failure the box has to hold this very instance,
    // linked to its key again.
    const auto original = std::make_shared<Note>(QStringLiteral("original"));
    await(box->put(QStringLiteral("a"), original));
    const QByteArray before = readFile(dataPath(dir));
    const auto replacement = std::make_shared<Note>(QStringLiteral("replacement"), QStringList(), 1);

    // A file size limit a few bytes beyond the end: the write gets partway, then fails.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The limit and the ignored signal work as in damagedTailStaysWhenItCannotBeKept, here with
    // room for 5 more bytes. The smallest frame written below is the deletion of a with 11 bytes,
    // so each operation breaks off within its first frame.
    rlimit oldLimit = {};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    limit.rlim_cur = rlim_t(box->fileLength() + 5);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString message = errorOf([&] {
        if (operation == u"new")
            await(box->put(QStringLiteral("b"), replacement));
        else if (operation == u"overwrite")
            await(box->put(QStringLiteral("a"), replacement));
        else if (operation == u"delete")
            await(box->remove(QStringLiteral("a")));
        else
            await(box->putAll({{QStringLiteral("a"), replacement}, {QStringLiteral("a"), 2}}));
    });
    // Back to normal before the checks: a failed one returns early, and the put further down has
    // to make the file longer.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.startsWith(QStringLiteral("Cannot write to box \"mail\": ")), qPrintable(message));
    QCOMPARE(textKeys(*box), QStringList{QStringLiteral("a")});
    QVERIFY(box->getRecord<Note>(QStringLiteral("a")) == original);
    QVERIFY(original->key() == BoxKey(QStringLiteral("a")));
    QVERIFY(!replacement->isInBox());
    // Nothing of the failed frames stays behind, not even the bytes that got through.
    QCOMPARE(readFile(dataPath(dir)), before);

    // The box stays usable after a failed write. This frame goes where the failed one began, which
    // is why the next opening finds no damage.
    await(box->put(QStringLiteral("c"), 3));
    await(box->close());
    box = openBox(dir); // no "Recovering corrupted box." expected: the file ends cleanly
    QCOMPARE(textKeys(*box), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(box->getRecord<Note>(QStringLiteral("a"))->title, QStringLiteral("original"));
#endif
}

void TestBox::refusesSecondOpenerInThisProcess()
{
    QTemporaryDir dir;
    auto first = openBox(dir);
    const auto before = snapshot(dir.path());
    // The lock counts within one process too, so opening twice cannot give two boxes that write to
    // the same file.
    const QString message = errorOf([&] { openBox(dir); });
    QCOMPARE(message, QStringLiteral("Box \"mail\" is already open in another process."));
    QCOMPARE(snapshot(dir.path()), before);
    // The refused opener did not take the lock file away from its owner.
    await(first->put(QStringLiteral("still"), QStringLiteral("writable")));
    await(first->close());
    // After the owner closed, the box opens again, so the refused attempt kept no lock of its own.
    // The one key is the put made after the refusal.
    QCOMPARE(openBox(dir)->size(), 1);
}

void TestBox::refusesSecondOpenerInAnotherProcess()
{
    QTemporaryDir dir;
    QProcess holder;
    // The child is this same test binary. main sees the holder argument and opens the box stream
    // instead of running tests.
    holder.start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(boxchild::kHolderArgument), dir.path()});
    QVERIFY(holder.waitForStarted());
    // The child says ready once it has the box open, so the attempt below cannot come too early.
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 20000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

    BoxStore store;
    store.init(dir.path());
    const QString message = errorOf([&] { await(store.openBox(boxchild::kBoxName)); });
    QCOMPARE(message, QStringLiteral("Box \"stream\" is already open in another process."));

    // The end of its standard input tells the child to finish. After that the same store opens the
    // box it was refused before.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY(await(store.openBox(boxchild::kBoxName))->isOpen());
}

void TestBox::killedWriterLosesNoCompletedWrite()
{
    QTemporaryDir dir;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    QMap<QString, QString> earlierRounds;
    // The rounds share one box, so later writers build on a file that has been through earlier
    // kills, and a loss among older keys shows as well.
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(boxchild::kWriterArgument), dir.path(), QString::number(round)});
        QVERIFY(writer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(writer.canReadLine(), 20000);
        QCOMPARE(writer.readLine().trimmed(), QByteArray("ready"));
        // From 20 to 399 ms, as the upper bound is exclusive. The failure message gives the delay,
        // since the outcome depends on where the kill struck.
        const int delay = random.bounded(20, 400);
        QTest::qWait(delay);
        writer.kill(); // SIGKILL: no destructor, no close, no flush
        QVERIFY(writer.waitForFinished(20000));

        // Every line is an operation whose task had completed before the kill.
        int completed = 0;
        // The piece after the last line break is empty and skipped. The lines have to count up
        // from 0 without a gap, so completed ends as the number of operations reported.
        for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                QCOMPARE(line.toInt(), completed++);
        }
        // A writer that ended by itself would not have tested a kill, so a crash exit is required;
        // otherwise its error output is shown.
        QVERIFY2(writer.exitStatus() == QProcess::CrashExit, writer.readAllStandardError().constData());

        const auto box = Box::open(dir.path(), boxchild::kBoxName, registry());
        const QString prefix = QStringLiteral("r%1-").arg(round);
        const QMap<QString, QString> found = textContents(*box, prefix);
        // The operation under way at the kill may or may not have reached the file, but whole.
        const bool asReported = found == boxchild::writerState(round, completed);
        const bool oneMore = found == boxchild::writerState(round, completed + 1);
        QVERIFY2(asReported || oneMore,
                 qPrintable(QStringLiteral("round %1 killed after %2 ms and %3 completed writes: %4 keys found")
                                .arg(round)
                                .arg(delay)
                                .arg(completed)
                                .arg(found.size())));
        for (auto it = earlierRounds.cbegin(); it != earlierRounds.cend(); ++it)
            QCOMPARE(*box->get(it.key())->text(), it.value());
        // found has just the keys with this round's prefix, so nothing of an earlier round is
        // overwritten here.
        earlierRounds.insert(found);
        await(box->close());
    }
}

void TestBox::storeOpensEachBoxOnceByLowerCasedName()
{
    QTemporaryDir dir;
    BoxStore store;
    // The extra slash covers a directory given with one; the other tests give it without.
    store.init(dir.path() + u'/');
    const auto first = await(store.openBox(QStringLiteral("Emails")));
    const auto second = await(store.openBox(QStringLiteral("emails")));
    // A second Box on the same file would be refused by the lock, so the store has to hand out the
    // one it already has, whatever the case of the name.
    QVERIFY(first == second);
    QVERIFY(store.isBoxOpen(QStringLiteral("EMAILS")));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("emails.box"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("emails.lock"))));

    // The store closes its boxes even while a caller still holds one. first stays usable as an
    // object, but its put fails from now on.
    await(store.close());
    QVERIFY(!first->isOpen());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("emails.lock"))));
    QVERIFY(errorOf([&] { await(first->put(QStringLiteral("k"), 1)); }).contains(QStringLiteral("is closed")));

    const auto reopened = await(store.openBox(QStringLiteral("emails")));
    // first is still held here, so another pointer means a new Box and not a reused address.
    QVERIFY(reopened != first);
    await(store.closeBox(QStringLiteral("EMAILS")));
    QVERIFY(!reopened->isOpen());
    QVERIFY(!store.isBoxOpen(QStringLiteral("emails")));
}

void TestBox::storeNeedsADirectory()
{
    BoxStore store;
    QVERIFY(errorOf([&] { await(store.openBox(QStringLiteral("x"))); }).contains(QStringLiteral("not been initialised")));
    QTemporaryDir dir;
    store.init(dir.path());
    // The name becomes part of a file path, and this one would lead out of the directory.
    QVERIFY(errorOf([&] { await(store.openBox(QStringLiteral("../x"))); }).contains(QStringLiteral("plain file name")));
}

void TestBox::recordsAreSharedAndLinkedToTheirKey()
{
    QTemporaryDir dir;
    BoxStore store;
    store.init(dir.path());
    store.registerAdapter(std::make_shared<NoteAdapter>());
    auto box = await(store.openBox(kBox));
    const auto note = std::make_shared<Note>(QStringLiteral("hello"));
    // The box keeps the instance it is given, not a copy, and links it to the box and the key.
    await(box->put(QStringLiteral("n1"), note));
    QVERIFY(box->getRecord<Note>(QStringLiteral("n1")) == note);
    QVERIFY(note->box() == box);
    QVERIFY(note->key() == BoxKey(QStringLiteral("n1")));

    await(store.closeBox(kBox));
    QVERIFY(!note->isInBox());

    box = await(store.openBox(kBox));
    const auto read = box->getRecord<Note>(QStringLiteral("n1"));
    // note is still alive, so a different pointer shows that the reopened box made its own
    // instance from the file.
    QVERIFY(read && read != note);
    QVERIFY(box->getRecord<Note>(QStringLiteral("n1")) == read);
    // The ways of asking for the record lead to one shared instance, so a change made through one
    // of them is seen through the others.
    QVERIFY(box->records<Note>() == QList<std::shared_ptr<Note>>{read});
    QVERIFY(box->values().constFirst().recordAs<Note>() == read);
    QVERIFY(read->key() == BoxKey(QStringLiteral("n1")));

    // Replaced or deleted, a record is no longer the box's.
    const auto other = std::make_shared<Note>(QStringLiteral("other"));
    await(box->put(QStringLiteral("n1"), other));
    QVERIFY(!read->isInBox());
    await(box->remove(QStringLiteral("n1")));
    QVERIFY(!other->isInBox());
}

void TestBox::saveRewritesARecordUnderItsOwnKey()
{
    QTemporaryDir dir;
    auto box = openBox(dir);
    await(box->put(QStringLiteral("n"), std::make_shared<Note>(QStringLiteral("t"), QStringList{QStringLiteral("INBOX")})));
    await(box->close());

    box = openBox(dir);
    const auto note = box->getRecord<Note>(QStringLiteral("n"));
    // This changes the instance the box hands out, but the file has the old tags until save()
    // writes them.
    note->tags.append(QStringLiteral("PINNED"));
    await(note->save());
    // save() appends a new frame under the record's own key, which makes the earlier frame the
    // dead entry.
    QCOMPARE(box->deadEntries(), 1);
    await(box->close());
    // Closing cut the link between record and box, so save() has no key to write to. It fails the
    // same way for loose further down, which never had one.
    QVERIFY(errorOf([&] { await(note->save()); }).contains(QStringLiteral("not stored in an open box")));

    box = openBox(dir);
    QCOMPARE(box->getRecord<Note>(QStringLiteral("n"))->tags, (QStringList{QStringLiteral("INBOX"), QStringLiteral("PINNED")}));
    await(box->getRecord<Note>(QStringLiteral("n"))->deleteFromBox());
    QVERIFY(box->isEmpty());

    const auto loose = std::make_shared<Note>(QStringLiteral("never put"));
    QVERIFY(errorOf([&] { await(loose->save()); }).contains(QStringLiteral("not stored in an open box")));
}

void TestBox::recordCannotLiveUnderTwoKeys()
{
    QTemporaryDir dir;
    const auto box = openBox(dir);
    const auto note = std::make_shared<Note>(QStringLiteral("t"));
    await(box->put(QStringLiteral("x"), note));
    // A record is linked to one key, and save() relies on that to know where to write. A put under
    // a second key is therefore refused, and y does not appear.
    const QString message = errorOf([&] { await(box->put(QStringLiteral("y"), note)); });
    QVERIFY2(message.contains(QStringLiteral("already stored under key \"x\"")), qPrintable(message));
    QVERIFY(!box->containsKey(QStringLiteral("y")));
    QVERIFY(!errorOf([&] { await(box->putAll({{QStringLiteral("p"), note}, {QStringLiteral("q"), note}})); }).isEmpty());

    await(box->remove(QStringLiteral("x")));
    // The removal cut the link to x, so the same instance may now go under another key.
    await(box->put(QStringLiteral("y"), note));
    QVERIFY(note->key() == BoxKey(QStringLiteral("y")));
}

void TestBox::nestedRecordsSurviveReopen()
{
    QTemporaryDir dir;
    auto box = openBox(dir);
    auto note = std::make_shared<Note>(QStringLiteral("re: hello"), QStringList{QStringLiteral("SENT")}, 3);
    note->reply = std::make_shared<Note>(QStringLiteral("hello"), QStringList{QStringLiteral("INBOX")}, 2);
    // Two levels of replies, so reading a Note within a Note has to work again inside itself.
    note->reply->reply = std::make_shared<Note>(QStringLiteral("first"));
    await(box->put(QStringLiteral("n"), note));
    await(box->close());

    box = openBox(dir);
    const auto read = box->getRecord<Note>(QStringLiteral("n"));
    // read is another instance than note, and BoxValue compares records by identity, hence the
    // comparison by content.
    QVERIFY(sameContent(BoxValue(read), BoxValue(note)));
    QVERIFY(read->reply && read->reply->reply);
    QVERIFY(!read->reply->isInBox()); // only what sits directly under a key is linked
}

// A record just written holds its texts as one read back from the file does, nested ones too, and
// reads them back equal; also once a compaction moved its frame, and when it was written while the
// compaction copied. A record whose frame dies (replaced, deleted) reads its texts in first, and
// one replaced within its own write is left in memory.
void TestBox::writtenTextsReadBackFromTheFile()
{
    QTemporaryDir dir;
    HeldCompaction held;
    auto box = Box::open(dir.path(), kBox, letterRegistry(), held.options());
    const auto letter = [](const char *text) { return std::make_shared<Letter>(QByteArray(text).repeated(50)); };

    // ü and ß take two bytes each, so the repeated text has 550 bytes but 450 characters, and a
    // mix-up between the two lengths would show.
    auto a = letter("Grüße, a ");
    a->enclosed = letter("enclosed ");
    await(box->put(u"a"_s, a));
    // No reopening is needed: by the time the put completes, the adapter has been told where the
    // text lies and has let go of its copy in memory.
    QVERIFY(!a->stored.isNull() && a->text.isEmpty());
    QVERIFY(!a->enclosed->stored.isNull() && a->enclosed->text.isEmpty());
    QCOMPARE(a->read(), QByteArray("Grüße, a ").repeated(50));
    QCOMPARE(a->enclosed->read(), QByteArray("enclosed ").repeated(50));

    auto first = letter("first b ");
    auto second = letter("second b ");
    // Two frames for b in one write. The first is superseded before the write is over, so that
    // letter is not switched to the file and keeps its text.
    await(box->putAll({{u"b"_s, first}, {u"b"_s, second}}));
    QVERIFY(first->stored.isNull());
    QCOMPARE(first->text, QByteArray("first b ").repeated(50));
    QCOMPARE(second->read(), QByteArray("second b ").repeated(50));

    auto deleted = letter("deleted ");
    await(box->put(u"d"_s, deleted));
    await(box->remove(u"d"_s));
    // The removal had the adapter read the text back into memory, so the letter no longer depends
    // on a frame that a compaction will drop.
    QVERIFY(deleted->stored.isNull());

    // Dead entries enough for a compaction, which is held in its copy; c is written meanwhile.
    for (int i = 0; i <= 60; ++i)
        await(box->put(u"filler"_s, i));
    // The first filler put makes the key and the other 60 supersede it; with the dead frame of d
    // that is at least 61 dead entries.
    QVERIFY(box->isCompacting());
    QVERIFY(held.copying.tryAcquire(1, 30000));
    auto c = letter("written while copying ");
    await(box->put(u"c"_s, c));
    QVERIFY(!c->stored.isNull());
    const qint64 before = box->fileLength();
    held.release.release();
    QTRY_VERIFY(!box->isCompacting());
    QVERIFY(box->fileLength() < before);

    // The file has been replaced, and frames behind a dropped one have moved. Handles given out
    // before have to lead to the new places, also for c, which was written while the copy was
    // held.
    QCOMPARE(a->read(), QByteArray("Grüße, a ").repeated(50));
    QCOMPARE(a->enclosed->read(), QByteArray("enclosed ").repeated(50));
    QCOMPARE(second->read(), QByteArray("second b ").repeated(50));
    QCOMPARE(c->read(), QByteArray("written while copying ").repeated(50));
    QCOMPARE(deleted->read(), QByteArray("deleted ").repeated(50));
    // Put back after the compaction dropped its old frame, the deleted one is whole.
    await(box->put(u"d"_s, deleted));
    QVERIFY(!deleted->stored.isNull());
    await(box->close());
    box = Box::open(dir.path(), kBox, letterRegistry(), held.options());
    // These are new instances from another opening, so the letter put back and the one written
    // during the copy are checked without the old handles.
    QCOMPARE(box->getRecord<Letter>(u"d"_s)->read(), QByteArray("deleted ").repeated(50));
    QCOMPARE(box->getRecord<Letter>(u"c"_s)->read(), QByteArray("written while copying ").repeated(50));
}

void TestBox::filesThatCannotBeWrittenOpenReadOnly_data()
{
    QTest::addColumn<bool>("dataFileOnly");
    QTest::addColumn<QByteArray>("data"); // the data file; none when empty
    QTest::addColumn<QByteArray>("compacted"); // a compaction file that never took the data file's place
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<qint64>("droppedRecords");

    const QByteArray a = putFrame("a", "1");
    const QByteArray b = putFrame("b", "2");
    QByteArray damaged = putFrame("x", "3");
    // Offset 8 lies in the text's length, so the frame no longer fits its checksum while its own
    // length still leads to the next frame.
    damaged[8] = char(damaged[8] ^ 0x20);
    const QStringList ab{u"a"_s, u"b"_s};

    QTest::newRow("folder") << false << a + b << QByteArray() << ab << qint64(0);
    QTest::newRow("data file in a writable folder") << true << a + b << QByteArray() << ab << qint64(0);
    // What a writer would cut and copy aside is only skipped: the file stays as it is.
    QTest::newRow("damaged middle") << false << a + damaged + b << QByteArray() << ab << qint64(1);
    // Damaged and cut as well: 14 of 17 bytes at the end of the file, which count as one dropped
    // record.
    QTest::newRow("damaged tail") << false << a + b + damaged.chopped(3) << QByteArray() << ab << qint64(1);
    // Both there: the data file is the box, the leftover stays where it is.
    QTest::newRow("unfinished compaction left over") << false << a + b << a << ab << qint64(0);
    // Without a data file the compaction file is read where it lies and is not moved. Its frames
    // are b, then a, and the keys still come out in key order.
    QTest::newRow("finished compaction not moved") << false << QByteArray() << b + a << ab << qint64(0);
    // With neither file there, the box opens empty and creates nothing on disk.
    QTest::newRow("no box yet") << false << QByteArray() << QByteArray() << QStringList() << qint64(0);
}

void TestBox::filesThatCannotBeWrittenOpenReadOnly()
{
#if !defined(Q_OS_UNIX)
    QSKIP("takes write access away through file modes");
#else
    QFETCH(bool, dataFileOnly);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, compacted);
    QFETCH(QStringList, keys);
    QFETCH(qint64, droppedRecords);

    QTemporaryDir dir;
    if (!data.isEmpty())
        writeFile(dataPath(dir), data);
    if (!compacted.isEmpty())
        writeFile(compactionPath(dir), compacted);
    // Compared again after close, to show that opening, changing and closing the box wrote
    // nothing, not even a lock file.
    const auto before = snapshot(dir.path());
    {
        const NotWritable access(dir.path(), dataFileOnly);
        if (!data.isEmpty() || dataFileOnly) {
            // Without being allowed to, such a box fails to open, as any box that cannot be written.
            QVERIFY(!errorOf([&] { openBox(dir); }).isEmpty());
        }
        // Set up after the refused opening, so that its warnings are not counted in the checks
        // below.
        StoreWarnings warnings;
        const auto box = openReadOnlyAllowed(dir);
        QVERIFY(box->isReadOnly());
        QVERIFY(!box->readOnlyReason().isEmpty());
        QCOMPARE(textKeys(*box), keys);
        QCOMPARE(box->recovery().droppedRecords, droppedRecords);
        QVERIFY(box->recovery().savedTo.isEmpty());

        // Changes last while it is open, and the files stay as they were.
        const auto note = std::make_shared<Note>(u"new"_s);
        await(box->put(u"n"_s, note));
        if (!keys.isEmpty())
            await(box->remove(keys.first()));
        QVERIFY(box->getRecord<Note>(u"n"_s) == note);
        QVERIFY(note->isInBox());
        // The first key was removed and n added, in memory alone: a, b becomes b, n. For an empty
        // box mid(1) gives an empty list, which leaves n.
        QCOMPARE(textKeys(*box), keys.mid(1) + QStringList{u"n"_s});
        // put and remove get by with changing the map, but a compaction is about the file alone,
        // so it is refused.
        QVERIFY(errorOf([&] { await(box->compact()); }).contains(u"read-only"_s));
        await(box->close());
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(damagedTailFiles(dir).isEmpty());
        // The warning comes once in the life of the box; the put and the removal do not repeat it.
        QVERIFY2(warnings.lines.filter(u"is open read-only"_s).size() == 1, qPrintable(warnings.lines.join(u'\n')));
        QCOMPARE(warnings.lines.contains(u"Recovering corrupted box."_s), droppedRecords > 0);
    }
    // Writable again, it opens with what it held, as a writer would have found it.
    const StoreWarnings recovering;
    // For the damaged rows this opening repairs the file and warns about it. The instance above
    // catches those warnings, so they stay out of the test output.
    const auto box = openBox(dir);
    QVERIFY(!box->isReadOnly());
    QCOMPARE(textKeys(*box), keys);
#endif
}

void TestBox::aReaderAndAWriterExcludeEachOther()
{
#if !defined(Q_OS_UNIX)
    QSKIP("takes write access away through file modes");
#else
    QTemporaryDir dir;
    writeFile(dataPath(dir), putFrame("a", "1"));
    const QString inUse = QStringLiteral("Box \"mail\" is already open in another process.");
    {
        const auto writer = openBox(dir);
        {
            const NotWritable access(dir.path(), false);
            // The folder cannot be written here, so the box would open read-only, but it still has
            // to respect the writer's lock: the file may change under it.
            QCOMPARE(errorOf([&] { openReadOnlyAllowed(dir); }), inUse);
        }
        await(writer->close());
    }
    // A reader takes the lock file a writer left (a closed writer removes it; a killed one does not).
    writeFile(lockPath(dir), QByteArray());
    std::shared_ptr<Box> reader;
    {
        const NotWritable access(dir.path(), false);
        // reader outlives access, so the folder is writable again at the next attempt to open. The
        // refusal there comes from the reader's lock and not from the file modes.
        reader = openReadOnlyAllowed(dir);
        QVERIFY(reader->isReadOnly());
    }
    QCOMPARE(errorOf([&] { openBox(dir); }), inUse);
    await(reader->close());
    QVERIFY(QFileInfo::exists(lockPath(dir))); // not the reader's to remove
    // Nobody holds the lock file that is left, so a writer can take it over.
    QCOMPARE(textKeys(*openBox(dir)), QStringList{u"a"_s});
#endif
}

// TestBox stays within this file: main gets it as a plain QObject and finds its tests through the
// meta-object.
std::unique_ptr<QObject> createBoxTests()
{
    return std::make_unique<TestBox>();
}

#include "tst_box.moc"
