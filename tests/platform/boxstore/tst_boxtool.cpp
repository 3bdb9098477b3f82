// The ostrel-box commands, run in-process: what they report, and that the reading commands leave
// a box's files exactly as they were, even while the box is open.
#include "BoxTestSupport.h"

#include "BoxTool.h"
#include "ValueJson.h"

#include "platform/boxstore/Box.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace boxtest;

namespace {

// What one in-process run left behind. The exit code starts at -1, which none of these tests
// expects, so a Run that was never filled in cannot pass for a finished one.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives runBoxTool two streams that write into the strings of `run`, so normal output and error
// output can be checked apart without starting a process. The streams are declared after `run` and
// so are destroyed before it.
Run runTool(const QStringList &arguments)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.exitCode = runBoxTool(arguments, out, err);
    return run;
}

// Builds the frame of a stored entry: the key's bytes followed by the value's. A frame that holds
// a key alone, such as frame(textKey("b")), is a deletion, and the tests mix both kinds in one
// file.
QByteArray put(const QByteArray &key, const QByteArray &valueBytes)
{
    return frame(textKey(key) + valueBytes);
}

// The dump test spells out how this value prints: {"type": 5, "fields": {"0": "x", "1": ["t"]}}.
// Changing these bytes means changing that expected JSON too.
QByteArray genericRecordValue()
{
    // Type id 5, which nobody registered here: field 0 a text, field 1 a list of texts.
    return bytes("25 02 00 04 01000000 78 01 09 01000000 01000000 74");
}

class TitleDescriber final : public RecordDescriber
{
public:
    // The cast is unchecked, so this describer may be added only for a type id whose adapter
    // yields GenericRecord, as id 6 does below. The returned value stands for the whole record.
    QJsonValue describe(const BoxObject &record, int typeId, const ValueJson &) const override
    {
        const auto &generic = static_cast<const GenericRecord &>(record);
        return QStringLiteral("record %1 with %2 fields").arg(typeId).arg(generic.fields.size());
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, and runs a slot once per row when there is
// a slot of the same name ending in _data. The tests that touch files each make their own
// temporary directory, so none depends on what an earlier one left.
class TestBoxTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verifyReportsAndChangesNothing_data();
    void verifyReportsAndChangesNothing();
    void readingCommandsWorkWhileTheBoxIsOpen();
    void dumpPrintsLiveEntriesInKeyOrder();
    void recordsPrintByTheirDescriber();
    void statsListsEveryBox();
    void compactShrinksTheFile();
    void compactSetsADamagedTailAside();
    void salvageTakesBackWhatTheBoxLacks();
    void refusesBadInvocations_data();
    void refusesBadInvocations();
};

void TestBoxTool::verifyReportsAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("asCompactionFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("reported");

    // Four frames: "a" is put twice, "b" is deleted without having been put, "c" holds the record.
    // Live are the later "a" and "c", hence 2. Of the other two frames just one counts as dead, so
    // the expected number is 1.
    const QByteArray log = put("a", textValue("1")) + put("a", textValue("2")) + frame(textKey("b")) +
                           put("c", genericRecordValue());
    QTest::newRow("intact box") << log << false << 0
                                << QStringList{QStringLiteral("frames: 4 (1 deletions)"),
                                               QStringLiteral("live entries: 2"), QStringLiteral("dead entries: 1"),
                                               QStringLiteral("tail: intact")};
    // Three bytes cannot hold the 4-byte length that opens a frame, so the damage starts right
    // where the intact log ends, at log.size(). The setting aside is announced for the next
    // opening; verify itself must not do it.
    QTest::newRow("damaged tail")
        << log + bytes("aabbcc") << false << 1
        << QStringList{QStringLiteral("frames: 4"),
                       QStringLiteral("tail: damaged: 3 bytes from offset %1 (fewer than 4 bytes left for a frame "
                                      "length, at least 1 record); the next opening sets them aside in "
                                      "mail.box.damaged-<time> and keeps the whole frames around them")
                           .arg(log.size())};
    // put() frames this value like the others, so the framing is intact and what fails is reading
    // the value. verify must then name the key.
    QTest::newRow("unreadable entry")
        << log + put("bad", bytes("04 01000000 ff")) << false << 1
        << QStringList{QStringLiteral("unreadable: The entry for key \"bad\"")};
    // The same log under the compaction file's name, with no mail.box beside it. The entries must
    // be read from there, and the directory still left unchanged.
    QTest::newRow("only a finished compaction file")
        << log << true << 0
        << QStringList{QStringLiteral("mail.boxc"), QStringLiteral("data file missing"),
                       QStringLiteral("live entries: 2")};
}

void TestBoxTool::verifyReportsAndChangesNothing()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, asCompactionFile);
    QFETCH(int, exitCode);
    QFETCH(QStringList, reported);

    QTemporaryDir dir;
    writeFile(dir.filePath(asCompactionFile ? QStringLiteral("mail.boxc") : QStringLiteral("mail.box")), data);
    const auto before = snapshot(dir.path());

    // The three commands agree on the exit code for the same file, so one column serves them all;
    // the lines in `reported` belong to verify alone. Comparing the snapshot after each command
    // ties a failure to the command that changed something.
    for (const QString &command : {QStringLiteral("verify"), QStringLiteral("stats"), QStringLiteral("dump")}) {
        const Run run = runTool({command, dir.path()});
        QCOMPARE(run.exitCode, exitCode);
        if (command == u"verify") {
            for (const QString &line : reported)
                QVERIFY2(run.out.contains(line), qPrintable(run.out));
        }
        QCOMPARE(snapshot(dir.path()), before);
    }
}

void TestBoxTool::readingCommandsWorkWhileTheBoxIsOpen()
{
    QTemporaryDir dir;
    const auto box = Box::open(dir.path(), QStringLiteral("mail"), registry());
    await(box->put(QStringLiteral("k"), 1));

    // The box was opened as "mail" and is asked for as "MAIL", so its name must be found without
    // regard to case. The lock is mentioned in the report but does not raise the exit code.
    const Run verify = runTool({QStringLiteral("verify"), dir.path(), QStringLiteral("--box"), QStringLiteral("MAIL")});
    QCOMPARE(verify.exitCode, 0);
    QVERIFY2(verify.out.contains(QStringLiteral("lock file present")), qPrintable(verify.out));
    QCOMPARE(runTool({QStringLiteral("dump"), dir.path()}).exitCode, 0);

    // The box keeps its lock and its file.
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("mail.lock"))));
    // A write after the two reads shows that the open box still works. compact changes the file,
    // so it has to refuse while the box is open, and both entries must still be there afterwards.
    await(box->put(QStringLiteral("k2"), 2));
    const Run compact = runTool({QStringLiteral("compact"), dir.path()});
    QCOMPARE(compact.exitCode, 1);
    QVERIFY2(compact.err.contains(QStringLiteral("already open")), qPrintable(compact.err));
    QCOMPARE(box->size(), 2);
}

void TestBoxTool::dumpPrintsLiveEntriesInKeyOrder()
{
    QTemporaryDir dir;
    // The entries are written out of order: "b", "a", the number 2, "m", then "gone", which is put
    // and deleted again. The dump must list the number before the texts, sort the texts, and leave
    // "gone" out.
    writeFile(dir.filePath(QStringLiteral("mail.box")),
              put("b", bytes("05 02000000 0102")) + put("a", genericRecordValue())
                  + frame(bytes("00 02000000 02 000000000000f83f")) + put("m", bytes("0b 01000000 00 07 00000000"))
                  + put("gone", bytes("00")) + frame(textKey("gone")));
    // A second box in the same directory: if --box=mail were ignored, an "other" member would
    // appear and the comparison would fail.
    writeFile(dir.filePath(QStringLiteral("other.box")), put("x", bytes("03 01")));

    const Run run = runTool({QStringLiteral("dump"), dir.path(), QStringLiteral("--box=mail")});
    QCOMPARE(run.exitCode, 0);
    // Bytes print as base64, "AQI=" being the two bytes 01 02. A map prints as a list of pairs,
    // since a JSON object cannot have null as a key.
    const QJsonDocument expected = QJsonDocument::fromJson(R"({"mail": [
        {"key": 2, "value": 1.5},
        {"key": "a", "value": {"type": 5, "fields": {"0": "x", "1": ["t"]}}},
        {"key": "b", "value": {"bytes": "AQI="}},
        {"key": "m", "value": {"map": [[null, []]]}}
    ]})");
    // A typing error in the literal would give a null document, and output that also failed to
    // parse would then compare equal to it.
    QVERIFY(!expected.isNull());
    QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()), expected);
}

void TestBoxTool::recordsPrintByTheirDescriber()
{
    auto r = std::make_shared<BoxRegistry>();
    r->registerAdapter(std::make_shared<GenericRecordAdapter>(5));
    r->registerAdapter(std::make_shared<GenericRecordAdapter>(6));
    ValueJson json(r);
    // Only field 0 of type 5 gets a name, so field 3 of the record below must fall back to its
    // number as the key.
    json.setFieldNames(5, {QStringLiteral("title")});
    json.addDescriber(6, std::make_shared<TitleDescriber>());

    // JSON has no number for NaN, so it must come out as the object {"real": "NaN"}.
    const auto named = std::make_shared<GenericRecord>(
        5, QList<BoxFields::Field>{{0, QStringLiteral("x")}, {3, std::numeric_limits<double>::quiet_NaN()}});
    // The inner record sits in a list in field 0, yet none of it is printed: the describer's
    // sentence replaces the usual type and fields.
    const auto nested = std::make_shared<GenericRecord>(6, QList<BoxFields::Field>{{0, BoxValue::List{named}}});
    QCOMPARE(json.toJson(BoxValue(named)),
             QJsonValue(QJsonObject{{QStringLiteral("type"), 5},
                                    {QStringLiteral("fields"),
                                     QJsonObject{{QStringLiteral("title"), QStringLiteral("x")},
                                                 {QStringLiteral("3"), QJsonObject{{QStringLiteral("real"),
                                                                                    QStringLiteral("NaN")}}}}}}));
    QCOMPARE(json.toJson(BoxValue(nested)), QJsonValue(QStringLiteral("record 6 with 1 fields")));
}

void TestBoxTool::statsListsEveryBox()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("alpha.box")), put("a", bytes("00")));
    // One stray byte after a whole frame makes beta damaged, and one damaged box is enough for
    // exit code 1 although alpha is fine.
    writeFile(dir.filePath(QStringLiteral("beta.box")), put("a", bytes("00")) + bytes("ff"));
    writeFile(dir.filePath(QStringLiteral("notes.txt")), QByteArray("not a box"));

    const Run run = runTool({QStringLiteral("stats"), dir.path()});
    QCOMPARE(run.exitCode, 1);
    // One line comes ahead of the boxes, then one for each box in name order; notes.txt must not
    // get a line.
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[1].startsWith(QStringLiteral("alpha")) && lines[1].endsWith(QStringLiteral("ok")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("beta")) && lines[2].endsWith(QStringLiteral("damaged")),
             qPrintable(lines[2]));
}

void TestBoxTool::compactShrinksTheFile()
{
    QTemporaryDir dir;
    {
        // The inner scope ends this box's life before the tool runs, because compact refuses a box
        // that is still open.
        const auto box = Box::open(dir.path(), QStringLiteral("mail"), registry());
        // Ten puts of one key leave nine superseded entries for compact to drop. Together with
        // "r", two live entries remain, the number its report must give.
        for (int i = 0; i < 10; ++i)
            await(box->put(QStringLiteral("k"), i));
        await(box->put(QStringLiteral("r"), std::make_shared<GenericRecord>(7, QList<BoxFields::Field>{{1, 2}})));
    }
    const qint64 before = QFileInfo(dir.filePath(QStringLiteral("mail.box"))).size();
    const Run run = runTool({QStringLiteral("compact"), dir.path()});
    QCOMPARE(run.exitCode, 0);
    const qint64 after = QFileInfo(dir.filePath(QStringLiteral("mail.box"))).size();
    QVERIFY2(run.out.contains(QStringLiteral("%1 -> %2 bytes, 2 live entries").arg(before).arg(after)),
             qPrintable(run.out));
    QVERIFY(after < before);

    const auto box = Box::open(dir.path(), QStringLiteral("mail"), registry());
    QCOMPARE(*box->get(QStringLiteral("k"))->integer(), 9);
    QCOMPARE(box->deadEntries(), 0);
}

void TestBoxTool::compactSetsADamagedTailAside()
{
    QTemporaryDir dir;
    // A frame whose checksum no longer matches, between intact ones: it alone goes to the side file.
    QByteArray flipped = put("c", textValue("3"));
    // A frame starts with its length in bytes 0 to 3, so a flipped bit in byte 6 leaves the length
    // right. The start of the next frame can still be found, which is how "d" survives.
    flipped[6] = char(flipped[6] ^ 0x01);
    const QByteArray intact = put("a", textValue("1")) + put("b", textValue("2"));
    const QByteArray after = put("d", textValue("4"));
    writeFile(dir.filePath(QStringLiteral("mail.box")), intact + flipped + after);

    // Expected warnings must be announced before the code that logs them, and Qt Test fails the
    // test if one does not come.
    QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("saved to")));
    const Run run = runTool({QStringLiteral("compact"), dir.path()});
    QCOMPARE(run.exitCode, 0);
    // The copy's name ends in a time, so it is looked up by pattern. The count is checked before
    // saved[0] is used.
    const QStringList saved = QDir(dir.path()).entryList({QStringLiteral("mail.box.damaged-*")}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(readFile(dir.filePath(saved[0])), flipped);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("mail.box"))), intact + after);
    QVERIFY2(run.out.contains(QStringLiteral("damaged part of %1 bytes set aside in %2").arg(flipped.size()).arg(saved[0])),
             qPrintable(run.out));

    // The copy is not a box of its own, and verify points at it without calling the box damaged.
    const Run verify = runTool({QStringLiteral("verify"), dir.path()});
    QCOMPARE(verify.exitCode, 0);
    QCOMPARE(verify.out.count(QStringLiteral("box \"")), 1);
    QVERIFY2(verify.out.contains(QStringLiteral("damaged tail set aside earlier: %1, %2 bytes").arg(saved[0]).arg(flipped.size())),
             qPrintable(verify.out));
}

// A side copy (here as older versions made them: everything from a damaged frame on) gives back
// the records the box lacks; what the box holds is newer and stays.
void TestBoxTool::salvageTakesBackWhatTheBoxLacks()
{
    QTemporaryDir dir;
    {
        const auto box = Box::open(dir.path(), QStringLiteral("mail"), registry());
        await(box->put(QStringLiteral("a"), QStringLiteral("1")));
        await(box->put(QStringLiteral("d"), QStringLiteral("newer")));
    }
    QByteArray flipped = put("c", textValue("3"));
    flipped[6] = char(flipped[6] ^ 0x01);
    // "c" is unreadable, "d" is already in the box, "e" is missing from it, and "f" is put and
    // then deleted within the copy. So "e" alone comes back, and "f" appears in neither count.
    const QByteArray copy = flipped + put("d", textValue("older")) + put("e", textValue("5"))
        + put("f", textValue("6")) + frame(textKey("f"));
    const QString side = dir.filePath(QStringLiteral("mail.box.damaged-20260101-000000"));
    writeFile(side, copy);

    const Run run = runTool({QStringLiteral("salvage"), dir.path(), side, QStringLiteral("--box"), QStringLiteral("mail")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("1 salvaged, 1 already held and kept as they are, %1 bytes unreadable")
                                  .arg(flipped.size())),
             qPrintable(run.out));
    const auto box = Box::open(dir.path(), QStringLiteral("mail"), registry());
    QCOMPARE(box->keys(), (QList<BoxKey>{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e")}));
    QCOMPARE(*box->get(QStringLiteral("d"))->text(), QStringLiteral("newer"));
    QCOMPARE(*box->get(QStringLiteral("e"))->text(), QStringLiteral("5"));
    // Closed first, so that the refusal below comes from the missing side file and not from a box
    // still open.
    await(box->close());

    const Run missing = runTool({QStringLiteral("salvage"), dir.path(), dir.filePath(QStringLiteral("nothing"))});
    QCOMPARE(missing.exitCode, 2);
}

void TestBoxTool::refusesBadInvocations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("no command") << QStringList() << QStringLiteral("usage: ostrel-box");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("repair"), QStringLiteral(".")}
                                     << QStringLiteral("usage: ostrel-box");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("dump"), QStringLiteral("."), QStringLiteral("-x")}
                                    << QStringLiteral("unknown option -x");
    QTest::newRow("stats of one box") << QStringList{QStringLiteral("stats"), QStringLiteral("."),
                                                     QStringLiteral("--box"), QStringLiteral("a")}
                                      << QStringLiteral("stats takes no --box");
    QTest::newRow("missing directory") << QStringList{QStringLiteral("verify"), QStringLiteral("/nonexistent/boxes")}
                                       << QStringLiteral("is not a directory");
    // DIR is a placeholder, as the temporary directory does not exist yet when the rows are made.
    // A directory that is not there would be refused for that reason instead.
    QTest::newRow("unknown box") << QStringList{QStringLiteral("dump"), QStringLiteral("DIR"), QStringLiteral("--box"),
                                                QStringLiteral("none")}
                                 << QStringLiteral("there is no box \"none\"");
}

void TestBoxTool::refusesBadInvocations()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // This replaces the letters DIR wherever they occur in an argument, so a new row must not use
    // them for anything else.
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    const Run run = runTool(arguments);
    // A bad invocation gives 2, apart from the 1 that damage or an open box gives. The message
    // must go to the error stream alone.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

// The class is known in this file alone, so the caller gets the test object as a plain QObject and
// owns it.
std::unique_ptr<QObject> createBoxToolTests()
{
    return std::make_unique<TestBoxTool>();
}

#include "tst_boxtool.moc"
