// Values, keys and frames at the byte level: the exact bytes written for each kind, round trips
// across the boundaries that decide a tag, and the reader's bounds on hostile input.
#include "BoxTestSupport.h"

#include "platform/boxstore/BoxChecksum.h"
#include "platform/boxstore/BoxFrames.h"
#include "platform/boxstore/BoxTextArena.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QTest>

#include <limits>
#include <set>
#include <thread>

using namespace boxtest;
using namespace Qt::StringLiterals;

// QTest keeps each table cell as a metatype value, so addColumn and QFETCH need these declarations
// for BoxValue and BoxKey. They stand at global scope, ahead of the first use. The QList<BoxKey>
// columns of the key ordering table need no line of their own, because Qt derives a list's
// metatype from its element's.
Q_DECLARE_METATYPE(BoxValue)
Q_DECLARE_METATYPE(BoxKey)

namespace {

// A record class that gets no adapter here, used to provoke the write error. The expected message
// spells out its qualified name, including the anonymous namespace, so renaming or moving the
// class means changing that row as well.
class Unregistered : public BoxObject
{
};

// Wraps a null value in one-element lists, from the inside out. Depth 0 gives the bare null and
// depth 2 gives [[null]]. The rows for 64 and 65 levels use it to stand on either side of the
// nesting limit.
BoxValue nestedLists(int depth)
{
    BoxValue value;
    for (int i = 0; i < depth; ++i)
        value = BoxValue(BoxValue::List{value});
    return value;
}

// Builds a record whose type id is plain data instead of following from a C++ class. Tests can
// thus write ids and field numbers of their choice: generic(7, {}) gets tag 32 + 7 = 39, which is
// 27 in hex.
std::shared_ptr<GenericRecord> generic(quint8 typeId, QList<BoxFields::Field> fields)
{
    return std::make_shared<GenericRecord>(typeId, std::move(fields));
}

// The hex is turned into bytes before it is repeated, so the count means whole groups. Five bytes
// of list header repeated 65 times make 325 bytes, that is 65 lists each opening inside the one
// before.
QByteArray repeated(const char *hex, int times)
{
    return bytes(hex).repeated(times);
}

} // namespace

// QTest runs each private slot as a test and pairs it by name with the slot ending in _data,
// calling it once per row. A slot without such a partner runs once. Renaming one half of a pair
// leaves the other without its table, and QFETCH then finds no column to read.
class TestBoxEncoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheTagOfEachKind_data();
    void writesTheTagOfEachKind();
    void roundTripsEveryKind_data();
    void roundTripsEveryKind();
    void refusesWhatCouldNotBeReadBack_data();
    void refusesWhatCouldNotBeReadBack();
    void rejectsMalformedInput_data();
    void rejectsMalformedInput();
    void readsAnyNonZeroByteAsTrue();
    void validatesUtf8Strictly_data();
    void validatesUtf8Strictly();
    void ordersKeys_data();
    void ordersKeys();
    void encodesFramesByteForByte_data();
    void encodesFramesByteForByte();
    void checksumsMatchZlibAtEveryLengthAndAlignment();
    void limitsKeysTo255Utf8Bytes_data();
    void limitsKeysTo255Utf8Bytes();
    void readsFieldsTheWayAdaptersNeed();
    void arenaTextsBehaveLikeAnyOtherString_data();
    void arenaTextsBehaveLikeAnyOtherString();
    void pooledRecordsOutliveThePoolAndFreeAnywhere();
    void repeatedTextsAndListsAreSharedWhenEqual();
    void copiedTextsLieTogetherAndRepeatedOnesAreShared();
    void refusesAdapterRegistrations_data();
    void refusesAdapterRegistrations();
};

// The expected bytes are written by hand, so a change that alters writer and reader alike still
// fails here, where a round trip would pass. A value is one tag byte and its payload. Lengths and
// counts take four bytes, lowest first, and integers and reals alike take the eight bytes of a
// double.
void TestBoxEncoding::writesTheTagOfEachKind_data()
{
    QTest::addColumn<BoxValue>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("null") << BoxValue() << bytes("00");
    QTest::newRow("integer one as float64") << BoxValue(1) << bytes("01 000000000000f03f");
    QTest::newRow("negative integer") << BoxValue(-2) << bytes("01 00000000000000c0");
    // Read from the last byte backwards this is 4340000000000000. The exponent field 434 hex is
    // 1076, and 1076 - 1023 = 53, with an empty fraction: exactly 2^53.
    QTest::newRow("integer 2^53") << BoxValue(BoxValue::kMaxExactInteger) << bytes("01 0000000000004043");
    QTest::newRow("real") << BoxValue(1.5) << bytes("02 000000000000f83f");
    QTest::newRow("whole real stays real") << BoxValue(2.0) << bytes("02 0000000000000040");
    QTest::newRow("true") << BoxValue(true) << bytes("03 01");
    QTest::newRow("false") << BoxValue(false) << bytes("03 00");
    QTest::newRow("empty text") << BoxValue(QString()) << bytes("04 00000000");
    QTest::newRow("text as UTF-8") << BoxValue(QStringLiteral("\u00e9")) << bytes("04 02000000 c3a9");
    QTest::newRow("text beyond the BMP") << BoxValue(QStringLiteral("a\U0001F600")) << bytes("04 05000000 61f09f9880");
    // A surrogate without its partner has no UTF-8 form, so one byte 3f takes its place and the
    // length counts that byte: "?a" is 2 bytes long. The text changes on the way, which is why
    // such a value belongs in this table and not among the round trips.
    QTest::newRow("lone surrogate written as '?'")
        << BoxValue(QString(QChar(0xD800)) + QStringLiteral("a")) << bytes("04 02000000 3f61");
    QTest::newRow("text list with a lone surrogate")
        << BoxValue(QStringList{QStringLiteral("\u00e9"), QString(QChar(0xDC00))})
        << bytes("09 02000000 02000000 c3a9 01000000 3f");
    QTest::newRow("byte array") << BoxValue(bytes("00ff")) << bytes("05 02000000 00ff");
    // With no elements to look at, the tag alone tells an empty integer list (06) from an empty
    // list of another kind. Writing it as an any-list would lose that.
    QTest::newRow("empty integer list keeps its kind") << BoxValue(QList<qint64>()) << bytes("06 00000000");
    QTest::newRow("integer list") << BoxValue(QList<qint64>{1}) << bytes("06 01000000 000000000000f03f");
    QTest::newRow("real list") << BoxValue(QList<double>{0.5}) << bytes("07 01000000 000000000000e03f");
    QTest::newRow("bool list") << BoxValue(QList<bool>{true, false}) << bytes("08 02000000 01 00");
    QTest::newRow("text list") << BoxValue(QStringList{QStringLiteral("a")}) << bytes("09 01000000 01000000 61");
    // An any-list puts a tag before each element, here 04, while the typed text list above holds
    // bare lengths and bytes. The writer goes by the list's own type and does not narrow it to 09
    // because its elements all happen to be texts.
    QTest::newRow("untyped list of texts is any-list")
        << BoxValue(BoxValue::List{QStringLiteral("a")}) << bytes("0a 01000000 04 01000000 61");
    QTest::newRow("list holding a null") << BoxValue(BoxValue::List{BoxValue()}) << bytes("0a 01000000 00");
    QTest::newRow("empty map") << BoxValue(BoxValue::Map{}) << bytes("0b 00000000");
    QTest::newRow("map of text to integer")
        << BoxValue(BoxValue::Map{{QStringLiteral("k"), 1}}) << bytes("0b 01000000 04 01000000 6b 01 000000000000f03f");
    // After tag 27 come one byte for the number of fields, one byte for the field's number, and
    // then the field's value with its own tag. No byte length precedes the fields, so a reader has
    // to parse them to find where the record ends.
    QTest::newRow("record is 32 plus its type id")
        << BoxValue(generic(7, {{0, QStringLiteral("x")}})) << bytes("27 01 00 04 01000000 78");
    // Tag 21 hex is 33, so Note has type id 1. Its four fields follow in order: the text "t", an
    // empty text list, a null where the nested reply would be, and the integer 0. An unset reply
    // is written as a null and not left out.
    QTest::newRow("record with a nested record and a null")
        << BoxValue(std::make_shared<Note>(QStringLiteral("t")))
        << bytes("21 04 00 04 01000000 74 01 09 00000000 02 00 03 01 0000000000000000");
}

void TestBoxEncoding::writesTheTagOfEachKind()
{
    QFETCH(BoxValue, value);
    QFETCH(QByteArray, expected);
    // Both sides go through toHex so that a failure prints legible byte pairs. The spaces in the
    // rows' literals merely group the bytes for the reader and have no part in the comparison.
    QCOMPARE(encode(value, *registry()).toHex(' '), expected.toHex(' '));
}

void TestBoxEncoding::roundTripsEveryKind_data()
{
    QTest::addColumn<BoxValue>("value");

    QTest::newRow("null") << BoxValue();
    QTest::newRow("zero") << BoxValue(0);
    QTest::newRow("largest exact integer") << BoxValue(BoxValue::kMaxExactInteger);
    QTest::newRow("smallest exact integer") << BoxValue(-BoxValue::kMaxExactInteger);
    QTest::newRow("negative zero") << BoxValue(-0.0);
    QTest::newRow("smallest subnormal") << BoxValue(std::numeric_limits<double>::denorm_min());
    QTest::newRow("largest double") << BoxValue(std::numeric_limits<double>::max());
    QTest::newRow("infinity") << BoxValue(std::numeric_limits<double>::infinity());
    // NaN is unequal to itself under ==, so this row relies on sameContent treating two NaNs as
    // the same content.
    QTest::newRow("NaN") << BoxValue(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("true") << BoxValue(true);
    QTest::newRow("supplementary characters") << BoxValue(QStringLiteral("mail \U0001F4E7 \u00e9\u20ac"));
    QTest::newRow("long text") << BoxValue(QStringLiteral("abc\u00e9").repeated(50000));
    QTest::newRow("empty byte array") << BoxValue(QByteArray());
    // Includes the zero byte and the values above 127, so neither a stop at a terminator nor a
    // mix-up of signed and unsigned char would go unnoticed.
    QTest::newRow("every byte") << BoxValue([] {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        return all;
    }());
    QTest::newRow("integer list at the bounds")
        << BoxValue(QList<qint64>{-BoxValue::kMaxExactInteger, 0, BoxValue::kMaxExactInteger});
    QTest::newRow("real list") << BoxValue(QList<double>{-1.25, 3e300});
    QTest::newRow("bool list") << BoxValue(QList<bool>{true, false, true});
    QTest::newRow("text list with an empty text") << BoxValue(QStringList{QString(), QStringLiteral("x")});
    QTest::newRow("mixed list") << BoxValue(BoxValue::List{1, 2.5, QStringLiteral("t"), BoxValue(), QList<bool>{}});
    QTest::newRow("map with keys of several kinds")
        << BoxValue(BoxValue::Map{{1, QStringLiteral("one")}, {QStringLiteral("two"), 2}, {BoxValue(), BoxValue()}});
    // 64 levels is the deepest nesting accepted. The refusal tables hold the same shape with 65,
    // so the two together fix the limit to the exact level for writing and for reading.
    QTest::newRow("lists nested 64 deep") << nestedLists(64);
    // Field number 200 lies above 127, so a reader that took the number's byte as signed would
    // file the value under another field. The first record has no fields at all, which must not
    // disturb the one that follows it.
    QTest::newRow("records in a list in a map")
        << BoxValue(BoxValue::Map{{QStringLiteral("all"),
                                   BoxValue::List{generic(7, {}), generic(7, {{3, 1}, {200, QStringList{}}})}}});
    QTest::newRow("record nesting its own kind") << BoxValue([] {
        auto outer = std::make_shared<Note>(QStringLiteral("re: hi"), QStringList{QStringLiteral("INBOX")}, 12);
        outer->reply = std::make_shared<Note>(QStringLiteral("hi"));
        return outer;
    }());
}

void TestBoxEncoding::roundTripsEveryKind()
{
    QFETCH(BoxValue, value);
    const auto r = registry();
    const BoxValue back = decode(encode(value, *r), *r);
    // The kind is compared on its own first, because 2 and 2.0 have the same eight payload bytes
    // and differ in the tag alone. A whole number that came back as the other kind is then
    // reported as just that.
    QCOMPARE(back.kind(), value.kind());
    QVERIFY(sameContent(back, value));
    // -0.0 == 0 holds, so an equality check cannot see a lost sign. The condition lets both zeros
    // through and the sign bits are compared directly.
    if (value.real() && *value.real() == 0)
        QCOMPARE(std::signbit(*back.real()), std::signbit(*value.real()));
}

void TestBoxEncoding::refusesWhatCouldNotBeReadBack_data()
{
    QTest::addColumn<BoxValue>("value");
    QTest::addColumn<QString>("error");

    // 2^53 + 1 is 9007199254740993, which has no double of its own and would be rounded to an even
    // neighbour. The writer refuses it instead of storing a different number. 2^53 itself is
    // accepted, as the round trips show, so the bound is inclusive on both sides.
    QTest::newRow("integer just above 2^53")
        << BoxValue(BoxValue::kMaxExactInteger + 1) << QStringLiteral("integers are stored exactly only up to 2^53");
    QTest::newRow("integer just below -2^53")
        << BoxValue(-BoxValue::kMaxExactInteger - 1) << QStringLiteral("integers are stored exactly only up to 2^53");
    QTest::newRow("largest qint64 in a list")
        << BoxValue(QList<qint64>{std::numeric_limits<qint64>::max()}) << QStringLiteral("2^53");
    QTest::newRow("record class without adapter")
        << BoxValue(std::make_shared<Unregistered>())
        << QStringLiteral("Cannot write, unknown type: (anonymous namespace)::Unregistered. Did you forget to "
                          "register an adapter?");
    QTest::newRow("generic record of an unregistered type id")
        << BoxValue(generic(9, {})) << QStringLiteral("Cannot write, unknown type: GenericRecord.");
    QTest::newRow("lists nested 65 deep") << nestedLists(65) << QStringLiteral("nested deeper than 64 levels");
    // The record points back to itself, so writing it would recurse without end if the depth limit
    // did not stop it. The shared_ptr cycle also keeps the note's reference count above zero, so
    // it needs to be cut by hand to be freed.
    QTest::newRow("record holding itself") << BoxValue([] {
        auto note = std::make_shared<Note>(QStringLiteral("loop"));
        note->reply = note; // the test function breaks the cycle
        return note;
    }()) << QStringLiteral("nested deeper than 64 levels");
}

void TestBoxEncoding::refusesWhatCouldNotBeReadBack()
{
    QFETCH(BoxValue, value);
    QFETCH(QString, error);
    // The message is kept and the cycle cut before the check, because QVERIFY2 returns from the
    // function on failure and would leave the self-holding note allocated. The reset reaches the
    // row's own note, since copies of the value share one record.
    const QString message = errorOf([&] { encode(value, *registry()); });
    if (const auto note = value.recordAs<Note>())
        note->reply.reset();
    QVERIFY2(message.contains(error), qPrintable(message));
}

// Each row breaks one rule of the format. The rows with huge counts matter for their cost as well:
// ffffffff announces 4294967295 elements where the data holds a few bytes at most, and the
// expected outcome is the ordinary "not enough bytes" error.
void TestBoxEncoding::rejectsMalformedInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    const QString tooShort = QStringLiteral("Not enough bytes available.");
    QTest::newRow("nothing at all") << QByteArray() << tooShort;
    QTest::newRow("real cut short") << bytes("02 0000") << tooShort;
    QTest::newRow("text longer than the data") << bytes("04 05000000 61") << tooShort;
    QTest::newRow("byte array of 4 GiB") << bytes("05 ffffffff 00") << tooShort;
    // Two integers need 16 bytes and 8 are there. The first element is complete, so the error has
    // to come from the count or from the second read.
    QTest::newRow("integer list count beyond the data") << bytes("06 02000000 000000000000f03f") << tooShort;
    QTest::newRow("text list of 4 billion") << bytes("09 ffffffff") << tooShort;
    QTest::newRow("any-list of 4 billion") << bytes("0a ffffffff 00") << tooShort;
    QTest::newRow("map of 4 billion") << bytes("0b ffffffff 0000") << tooShort;
    // One entry is announced and its key, a null, is present. The data ends where the value's tag
    // should be.
    QTest::newRow("map missing its last value") << bytes("0b 01000000 00") << tooShort;
    QTest::newRow("record that ends inside its fields") << bytes("21 04 00 04 01000000 74") << tooShort;
    QTest::newRow("stray continuation byte") << bytes("04 01000000 80") << QStringLiteral("not valid UTF-8");
    QTest::newRow("overlong slash") << bytes("04 02000000 c0af") << QStringLiteral("not valid UTF-8");
    QTest::newRow("encoded surrogate") << bytes("04 03000000 eda080") << QStringLiteral("not valid UTF-8");
    QTest::newRow("text list with a bad element")
        << bytes("09 01000000 01000000 ff") << QStringLiteral("not valid UTF-8");
    QTest::newRow("integer that is NaN") << bytes("01 000000000000f87f") << QStringLiteral("Invalid integer");
    QTest::newRow("integer that is infinite") << bytes("01 000000000000f07f") << QStringLiteral("Invalid integer");
    // Backwards this is 43f0000000000000. The exponent 43f hex is 1087, and 1087 - 1023 = 64, so
    // the number is 2^64. It is finite and whole, yet no qint64 holds it, and converting such a
    // double to one is undefined in C++, so the range has to be checked first.
    QTest::newRow("integer beyond 64 bits") << bytes("01 000000000000f043") << QStringLiteral("Invalid integer");
    QTest::newRow("reference list tag 12") << bytes("0c 00000000") << QStringLiteral("unsupported value tag 12");
    QTest::newRow("built-in date-time tag 16") << bytes("10") << QStringLiteral("unsupported value tag 16");
    // Tag ff is 255, and 255 - 32 = 223, the highest type id a one-byte tag can carry. The second
    // byte is a field count of zero, so nothing but the missing adapter can be at fault.
    QTest::newRow("unregistered type id 223")
        << bytes("ff 00") << QStringLiteral("unknown type id 223. Did you forget to register an adapter?");
    QTest::newRow("lists nested 65 deep")
        << repeated("0a 01000000", 65) + bytes("00") << QStringLiteral("nested deeper than 64 levels");
    // Each group is a map of one entry with a null key, and the next group is that entry's value.
    // Lists, maps and records each get a row of their own because a level has to be counted
    // whichever of the three opens it.
    QTest::newRow("maps nested 65 deep")
        << repeated("0b 01000000 00", 65) + bytes("00") << QStringLiteral("nested deeper than 64 levels");
    QTest::newRow("records nested 65 deep")
        << repeated("27 01 00", 65) + bytes("00") << QStringLiteral("nested deeper than 64 levels");
    // A lone field 0 is well-formed data, so the complaint comes from asking for field 1 and not
    // from the parsing. The next row has field 1 present but null, which is reported as a wrong
    // kind and not as missing.
    QTest::newRow("record missing a field it needs")
        << bytes("21 01 00 04 00000000") << QStringLiteral("Field 1 is missing.");
    QTest::newRow("record field of the wrong kind")
        << bytes("21 04 00 04 00000000 01 00 02 00 03 01 0000000000000000")
        << QStringLiteral("Field 1 has the wrong kind: null instead of list of texts.");
}

void TestBoxEncoding::rejectsMalformedInput()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    const QString message = errorOf([&] { decode(data, *registry()); });
    QVERIFY2(message.contains(error), qPrintable(message));
}

// The writer stores true as 01, but the reader accepts 02 and ff too, both for a single value and
// inside a list. Bytes must become proper bools here, or the comparison with a list of true and
// false would fail.
void TestBoxEncoding::readsAnyNonZeroByteAsTrue()
{
    const auto r = registry();
    QCOMPARE(*decode(bytes("03 02"), *r).boolean(), true);
    QCOMPARE(*decode(bytes("08 03000000 00 ff 01"), *r).boolList(), (QList<bool>{false, true, true}));
}

// The rows sit on the edges of each rule. c1bf would spell U+007F, which fits one byte, and
// f08f8080 would spell U+F000, which fits three. f48fbfbf is U+10FFFF, the last code point, and
// f4908080 would be U+110000, one past it. eda080 and edbfbf are the first and last surrogates.
void TestBoxEncoding::validatesUtf8Strictly_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ASCII longer than one stride") << QByteArray("0123456789abcdefg") << true;
    QTest::newRow("two bytes after a stride") << QByteArray("01234567\xc3\xa9") << true;
    QTest::newRow("three bytes") << bytes("e282ac") << true;
    QTest::newRow("four bytes") << bytes("f09f93a7") << true;
    QTest::newRow("U+FFFF") << bytes("efbfbf") << true;
    QTest::newRow("U+10FFFF") << bytes("f48fbfbf") << true;
    QTest::newRow("above U+10FFFF") << bytes("f4908080") << false;
    QTest::newRow("lead byte F5") << bytes("f5808080") << false;
    QTest::newRow("overlong two bytes") << bytes("c1bf") << false;
    QTest::newRow("overlong three bytes") << bytes("e08080") << false;
    QTest::newRow("overlong four bytes") << bytes("f08f8080") << false;
    QTest::newRow("high surrogate") << bytes("eda080") << false;
    QTest::newRow("low surrogate") << bytes("edbfbf") << false;
    QTest::newRow("cut at the end") << bytes("61e282") << false;
    QTest::newRow("continuation missing in the middle") << bytes("e22861") << false;
    QTest::newRow("lone continuation after a stride") << QByteArray("01234567\x80") << false;
}

void TestBoxEncoding::validatesUtf8Strictly()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QCOMPARE(isValidUtf8(data), valid);
    // The arena checks as it decodes: alone, after ASCII that it widens 16 bytes at a time, and
    // long enough to get an allocation of its own.
    BoxTextArena arena;
    // 37 letters are two steps of 16 and five more, so the sequence under test starts off a step's
    // boundary. One arena serves all three lengths, so a refused text must leave it fit for the
    // next call.
    for (const QByteArray &text : QList<QByteArray>{data, QByteArray(37, 'a') + data, QByteArray(20000, 'a') + data}) {
        const std::optional<QString> decoded = arena.make(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, QString::fromUtf8(text));
    }
}

void TestBoxEncoding::ordersKeys_data()
{
    QTest::addColumn<QList<BoxKey>>("keys");
    QTest::addColumn<QList<BoxKey>>("sorted");

    const auto t = [](const QString &s) { return BoxKey(s); };
    QTest::newRow("texts by code unit, upper case first")
        << QList<BoxKey>{t(QStringLiteral("b")), t(QStringLiteral("a")), t(QStringLiteral("B"))}
        << QList<BoxKey>{t(QStringLiteral("B")), t(QStringLiteral("a")), t(QStringLiteral("b"))};
    // As texts "10" would sort before "9", so this row shows that integer keys compare as numbers.
    // Every integer comes before every text in it, even before the empty text, which in turn leads
    // the other texts.
    QTest::newRow("integers first, by value")
        << QList<BoxKey>{t(QStringLiteral("0")), BoxKey(10u), BoxKey(9u), t(QString())}
        << QList<BoxKey>{BoxKey(9u), BoxKey(10u), t(QString()), t(QStringLiteral("0"))};
    QTest::newRow("prefix before its extension")
        << QList<BoxKey>{t(QStringLiteral("ab")), t(QStringLiteral("a"))}
        << QList<BoxKey>{t(QStringLiteral("a")), t(QStringLiteral("ab"))};
    // By code points U+FFFF would come first; by UTF-16 code units the surrogate D83D does.
    QTest::newRow("surrogate pair before U+FFFF")
        << QList<BoxKey>{t(QStringLiteral("\uffff")), t(QStringLiteral("\U0001F4E7"))}
        << QList<BoxKey>{t(QStringLiteral("\U0001F4E7")), t(QStringLiteral("\uffff"))};
}

void TestBoxEncoding::ordersKeys()
{
    QFETCH(QList<BoxKey>, keys);
    QFETCH(QList<BoxKey>, sorted);
    // Ordered through a set: g++ 12 at -O3 warns falsely (maybe-uninitialized) about std::sort's
    // moves of a variant.
    const std::set<BoxKey> ordered(keys.cbegin(), keys.cend());
    // A set drops equal keys, so a comparison that wrongly called two of the row's keys equal
    // would shorten the list and fail here too. For the same reason a new row must not repeat a
    // key.
    QCOMPARE(QList<BoxKey>(ordered.cbegin(), ordered.cend()), sorted);
}

// A frame's first four bytes give its whole length, counting themselves and the four bytes at its
// end. Deletion: 4 + 3 + 4 = 11, or 0b. Integer: 4 + 5 + 9 + 4 = 22, or 16 hex. A key starts with
// 01 for a text, then a length byte and the UTF-8, or with 00 for an integer, then four bytes.
void TestBoxEncoding::encodesFramesByteForByte_data()
{
    QTest::addColumn<BoxKey>("key");
    QTest::addColumn<BoxValue>("value");
    QTest::addColumn<bool>("deletion");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("deletion of text key a")
        << BoxKey(QStringLiteral("a")) << BoxValue() << true << bytes("0b000000 010161 3c8107bd");
    QTest::newRow("integer key 7 holding integer 1")
        << BoxKey(7u) << BoxValue(1) << false << bytes("16000000 0007000000 01000000000000f03f 4bf1168f");
    QTest::newRow("text key id holding a UTF-8 text")
        << BoxKey(QStringLiteral("id")) << BoxValue(QStringLiteral("\u00e9")) << false
        << bytes("13000000 01026964 0402000000c3a9 4b7a8c15");
}

void TestBoxEncoding::encodesFramesByteForByte()
{
    QFETCH(BoxKey, key);
    QFETCH(BoxValue, value);
    QFETCH(bool, deletion);
    QFETCH(QByteArray, expected);

    // The buffer starts out non-empty because append adds to what is there. The frame's length
    // field and the returned length must count from the frame's start, not from the buffer's. A
    // null value pointer asks for a deletion, so the BoxValue() in the deletion row is unused.
    QByteArray buffer("prefix");
    const quint32 length = boxframes::append(buffer, key, deletion ? nullptr : &value, *registry());
    QCOMPARE(buffer.mid(6).toHex(' '), expected.toHex(' '));
    QCOMPARE(qsizetype(length), expected.size());

    // The scan gets the expected bytes and not the buffer, which begins with "prefix" and so not
    // with a frame. This checks the reading side against the handwritten bytes, independently of
    // what append produced.
    const BoxLogScan scan = boxframes::scan(expected, *registry());
    QCOMPARE(scan.frames, 1);
    QCOMPARE(scan.deletionFrames, deletion ? 1 : 0);
    QCOMPARE(scan.damage, BoxDamage::None);
}

// The folded computation takes 64 bytes at a time, then 16, and leaves the rest to zlib: every
// length around those steps, at every alignment, must give zlib's own result.
void TestBoxEncoding::checksumsMatchZlibAtEveryLengthAndAlignment()
{
    QCOMPARE(boxchecksum::crc32("123456789"), 0xCBF43926u); // the polynomial's published check value
    // Zero bytes add nothing to a CRC, so here the result depends on the starting value and the
    // length alone. A slip in bringing the starting value into the first folded block shows up
    // without random data to hide it.
    QCOMPARE(boxchecksum::crc32(QByteArray(64, '\0')), boxchecksum::crc32Portable(QByteArray(64, '\0')));
    QCOMPARE(boxchecksum::crc32(QByteArray(4096, '\xff')), boxchecksum::crc32Portable(QByteArray(4096, '\xff')));

    // A fixed seed gives the same bytes on each run, so a failing length and alignment can be
    // reproduced.
    QRandomGenerator random(7);
    // fillRange counts 32-bit words, not bytes. The size, 3145768, divides by 4 without remainder,
    // so the 786442 words cover the whole uninitialized buffer; another size should keep to a
    // multiple of 4.
    QByteArray data(3 * 1024 * 1024 + 40, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    // Sixteen consecutive offsets meet every remainder modulo 16, wherever the buffer itself
    // starts. 600 bytes are nine steps of 64, one of 16 and 8 left over, so the loop passes each
    // kind of step and each possible remainder several times.
    for (qsizetype alignment = 0; alignment < 16; ++alignment) {
        for (qsizetype length = 0; length <= 600; ++length) {
            const QByteArrayView bytes = QByteArrayView(data).sliced(alignment, length);
            QCOMPARE(boxchecksum::crc32(bytes), boxchecksum::crc32Portable(bytes));
        }
    }
    // Starting at 3 leaves 3145765 bytes at an odd offset. That is a whole number of 64-byte steps
    // and then 37 bytes: two steps of 16 and five for the tail.
    const QByteArrayView large = QByteArrayView(data).sliced(3);
    QCOMPARE(boxchecksum::crc32(large), boxchecksum::crc32Portable(large));
}

// A key's length is stored in one byte, hence 255, and it counts UTF-8 bytes, not QChars. The last
// row has 128 QChars, well below 255, but its 64 characters of four bytes each make 256 and are
// refused.
void TestBoxEncoding::limitsKeysTo255Utf8Bytes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("255 ASCII") << QString(255, u'k') << true;
    QTest::newRow("256 ASCII") << QString(256, u'k') << false;
    QTest::newRow("127 two-byte and one ASCII make 255") << QString(127, QChar(0xe9)) + u'a' << true;
    QTest::newRow("128 two-byte make 256") << QString(128, QChar(0xe9)) << false;
    QTest::newRow("85 three-byte make 255") << QString(85, QChar(0x20ac)) << true;
    QTest::newRow("64 four-byte make 256") << QStringLiteral("\U0001F4E7").repeated(64) << false;
}

void TestBoxEncoding::limitsKeysTo255Utf8Bytes()
{
    QFETCH(QString, key);
    QFETCH(bool, accepted);

    QByteArray buffer("x");
    const QString message = errorOf([&] { boxframes::append(buffer, key, nullptr, *registry()); });
    QCOMPARE(message.isEmpty(), accepted);
    if (accepted) {
        // Offset 6 is the "x" already in the buffer, four bytes of frame length and one byte for
        // the kind of key. The cast to char is needed because at() returns char, and where that is
        // signed it would not equal the int 255.
        QCOMPARE(buffer.at(6), char(0xff)); // length byte of the key
        return;
    }
    QVERIFY2(message.contains(QStringLiteral("is too long")) && message.contains(QStringLiteral("at most 255")),
             qPrintable(message));
    QCOMPARE(buffer, QByteArray("x")); // nothing of the refused frame stays in the buffer
}

void TestBoxEncoding::readsFieldsTheWayAdaptersNeed()
{
    // count 4: field 0 twice (the later wins), field 9 unknown to anyone, field 1 a list of
    // texts stored as an any-list, field 2 a list with a null in it.
    const QByteArray data = bytes("04"
                                  "00 04 01000000 61"
                                  "00 04 01000000 62"
                                  "01 0a 02000000 04 01000000 78 04 00000000"
                                  "02 0a 01000000 00");
    // The reader gets no registry, which is enough as long as the data holds no records. The
    // second half of the test reads records and therefore passes one.
    BoxReader reader(data, nullptr);
    const BoxFields fields = BoxFields::read(reader);
    QVERIFY(reader.atEnd());
    // Four entries were read, but field 0 came twice and is counted once. Together with atEnd this
    // shows that the replaced entry was still consumed in full, so the entries after it were read
    // from the right place.
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.text(0), QStringLiteral("b"));
    // textList also accepts an any-list if each element is a text, and keeps the empty one. A
    // single null among the elements, as in field 2, makes it refuse the whole list instead of
    // skipping the element or turning it into an empty text.
    QCOMPARE(fields.textList(1), (QStringList{QStringLiteral("x"), QString()}));
    QCOMPARE(errorOf([&] { fields.textList(2); }),
             QStringLiteral("Field 2 has the wrong kind: list instead of list of texts."));
    QCOMPARE(errorOf([&] { fields.integer(0); }), QStringLiteral("Field 0 has the wrong kind: text instead of integer."));
    QCOMPARE(errorOf([&] { fields.text(5); }), QStringLiteral("Field 5 is missing."));

    // Records nested in a field: a list of them, and one alone.
    const auto r = registry();
    // Field 0 is an any-list of two records of type 7: "27 00" without fields and "27 01 05 00"
    // with a null in field 5. Field 1 holds one more empty record directly.
    const QByteArray nested = bytes("02"
                                    "00 0a 02000000 27 00 27 01 05 00"
                                    "01 27 00");
    BoxReader recordReader(nested, r.get());
    const BoxFields records = BoxFields::read(recordReader);
    const auto list = records.recordList<GenericRecord>(0);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[1]->fields.size(), 1);
    QVERIFY(records.record<GenericRecord>(1));
    // These are two separate checks. Asking for Note where a GenericRecord lies passes the test of
    // kind and fails on the class, while asking for a single record where a list lies fails on the
    // kind already.
    QCOMPARE(errorOf([&] { records.recordList<Note>(0); }), QStringLiteral("Field 0 holds a record of another type."));
    QCOMPARE(errorOf([&] { records.record<Note>(1); }), QStringLiteral("Field 1 holds a record of another type."));
    QCOMPARE(errorOf([&] { records.record<Note>(0); }),
             QStringLiteral("Field 0 has the wrong kind: list instead of record."));
}

void TestBoxEncoding::arenaTextsBehaveLikeAnyOtherString_data()
{
    // The hint tells the arena how much text to expect, and the same test runs with both rows. The
    // shift in the second row needs its parentheses, since a bare << 30 would be streamed into the
    // row as another cell.
    QTest::addColumn<qsizetype>("sizeHint");
    QTest::newRow("small blocks") << qsizetype(64);
    // Blocks of megabytes start on a huge page's boundary, with padding in front of their data.
    QTest::newRow("blocks aligned to huge pages") << (qsizetype(1) << 30);
}

void TestBoxEncoding::arenaTextsBehaveLikeAnyOtherString()
{
    QFETCH(qsizetype, sizeHint);
    // Declared outside the block so that it outlives the arena. From then on the string's own
    // reference is what keeps its storage alive.
    QString survivor;
    {
        BoxTextArena arena(sizeHint);
        // make returns an optional that is empty for invalid UTF-8. The inputs here are valid, so
        // it is dereferenced without a check.
        QString ascii = *arena.make("hello");
        const QString accented = *arena.make("w\xc3\xb6rld");
        const QString spanning = *arena.make(QByteArray(70, 'x')); // beyond the hint: a block of its own
        const QString longText = *arena.make(QByteArray(20000, 'y'));
        QCOMPARE(ascii, QStringLiteral("hello"));
        QCOMPARE(accented, QStringLiteral("w\u00f6rld"));
        QCOMPARE(spanning, QString(70, u'x'));
        QCOMPARE(longText, QString(20000, u'y'));
        // Qt's own strings end in a NUL that utf16() callers rely on.
        for (const QString &s : {ascii, accented, spanning})
            QCOMPARE(s.utf16()[s.size()], ushort(0));

        // A change copies the text out of the shared block, so its neighbours stay as they are.
        QString copy = ascii;
        copy.append(u'!');
        ascii.append(QStringLiteral(" there"));
        ascii[0] = u'H';
        QCOMPARE(copy, QStringLiteral("hello!"));
        QCOMPARE(ascii, QStringLiteral("Hello there"));
        QCOMPARE(accented, QStringLiteral("w\u00f6rld"));
        // ASCII is widened 16, then 8 bytes at a time: every length around those steps, alone and
        // followed by a character beyond ASCII.
        QByteArray text;
        // 'A' to 'z' are the codes 65 to 122, so the text grows through the lengths 1 to 58. The
        // longest is three steps of 16, one of 8 and two single characters. The accented variant
        // puts the first byte beyond ASCII right after each of these lengths.
        for (char c = 'A'; c <= 'z'; ++c) {
            text += c;
            QCOMPARE(*arena.make(text), QString::fromLatin1(text));
            const QByteArray withAccent = text + "\xc3\xa9";
            QCOMPARE(*arena.make(withAccent), QString::fromUtf8(withAccent));
        }
        survivor = *arena.make("last");
    }
    // The last text of a block may grow in place, at either end; nothing else uses the block.
    survivor.prepend(QString(50, u'p'));
    survivor.append(QString(100000, u'z'));
    // 50 characters in front, the 4 of "last" and 100000 behind. The startsWith check below covers
    // both seams, where moving the text within or out of its block could damage it.
    QCOMPARE(survivor.size(), 100054);
    QVERIFY(survivor.startsWith(QString(50, u'p') + QStringLiteral("lastzz")));
}

// Records of a pool share blocks; each block goes with its last record, whichever thread drops
// it, long after the pool itself. (The sanitizer build sees a block freed early or never.)
void TestBoxEncoding::pooledRecordsOutliveThePoolAndFreeAnywhere()
{
    // Far larger than the QString records, to check that the pool also takes an object of 20000
    // bytes. The test writes and later reads the last byte, so an allocation that is too short
    // would be touched beyond its end.
    struct Large
    {
        char bytes[20000];
    };
    // Both holders are declared before the pool's scope, so the records are still referenced when
    // the pool is destroyed.
    QList<std::shared_ptr<QString>> texts;
    std::shared_ptr<Large> large;
    {
        BoxRecordPool pool;
        // Enough to fill several blocks.
        for (int i = 0; i < 100000; ++i)
            texts.append(pool.make<QString>(QString::number(i)));
        large = pool.make<Large>();
        large->bytes[19999] = 'x';
    }
    QCOMPARE(*texts.at(99999), QStringLiteral("99999"));
    QCOMPARE(large->bytes[19999], 'x');
    // Every other record first, here; the rest on another thread.
    for (qsizetype i = 0; i < texts.size(); i += 2)
        texts[i].reset();
    // The list is moved into the lambda, not copied, so the thread holds the last references and
    // the destructors really run there. Since the even entries were dropped here, neighbouring
    // records are released by different threads. mutable is needed for clear() to change the
    // captured list.
    std::thread elsewhere([rest = std::move(texts)]() mutable { rest.clear(); });
    elsewhere.join();
    large.reset();
}

// Fields that many records repeat are read into one shared text or list per distinct value;
// every value still reads back exactly, and bad bytes fail as they do elsewhere.
void TestBoxEncoding::repeatedTextsAndListsAreSharedWhenEqual()
{
    // The readers come and go with each call, but all are given this arena. Equal texts can be
    // shared between calls because what has been seen is remembered in the arena and not in a
    // reader.
    BoxTextArena arena;
    // QVERIFY contains a plain return and so cannot stand in the lambdas below, which return a
    // value. They gather the outcome in this flag, which is checked once further down.
    bool readToTheEnd = true;
    // Builds a bare text without its tag: four bytes of length, then the UTF-8. readText consumes
    // the length with readUint32 before it calls readRepeatedText, whereas readRepeatedTextList
    // reads the list's tag itself, so the list data starts with 09.
    const auto text = [](QByteArrayView utf8) -> QByteArray {
        QByteArray encoded(4, '\0');
        qToLittleEndian(quint32(utf8.size()), encoded.data());
        return encoded + utf8.toByteArray();
    };
    const auto readText = [&](const QByteArray &encoded) {
        BoxReader reader(encoded, nullptr, &arena);
        QString read = reader.readRepeatedText(reader.readUint32());
        readToTheEnd = readToTheEnd && reader.atEnd();
        return read;
    };
    const auto readList = [&](const QByteArray &encoded) {
        BoxReader reader(encoded, nullptr, &arena);
        QStringList read = reader.readRepeatedTextList();
        readToTheEnd = readToTheEnd && reader.atEnd();
        return read;
    };

    const QString sender = readText(text("Zo\xc3\xab <zoe@example.com>"));
    const QString again = readText(text("Zo\xc3\xab <zoe@example.com>"));
    const QString other = readText(text("Zo\xc3\xab <zoe@example.org>"));
    QCOMPARE(again, QStringLiteral("Zo\u00eb <zoe@example.com>"));
    // Equal content proves nothing about sharing, so the addresses are compared. The .org text has
    // the same length and the same beginning, so a lookup that settled for either would wrongly
    // hand back the .com text.
    QCOMPARE(again.constData(), sender.constData());
    QCOMPARE(other, QStringLiteral("Zo\u00eb <zoe@example.org>"));
    QVERIFY(other.constData() != sender.constData());
    QCOMPARE(readText(text("")), u""_s);
    // Invalid UTF-8 is refused every time, never remembered.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(errorOf([&] { readText(text("bad \xc3")); }), QStringLiteral("Text is not valid UTF-8."));

    const QByteArray labels = bytes("09 02000000 05000000") + "INBOX" + bytes("06000000") + "UNREAD";
    const QStringList first = readList(labels);
    QCOMPARE(first, (QStringList{u"INBOX"_s, u"UNREAD"_s}));
    QCOMPARE(readList(labels).constData(), first.constData());
    const QStringList inbox = readList(bytes("09 01000000 05000000") + "INBOX");
    QCOMPARE(inbox, QStringList{u"INBOX"_s});
    QVERIFY(inbox.constData() != first.constData());
    QCOMPARE(inbox.first().constData(), first.first().constData()); // and its text with the others
    QCOMPARE(readList(bytes("09 00000000")), QStringList());
    // Past the distinct texts remembered, new ones are still read right, and the old ones shared.
    for (int i = 0; i < 5000; ++i)
        QCOMPARE(readText(text(QByteArray::number(i))), QString::number(i));
    QCOMPARE(readText(text("Zo\xc3\xab <zoe@example.com>")).constData(), sender.constData());
    QVERIFY(readToTheEnd);
    // A changed copy leaves the others as they were.
    QStringList changed = readList(labels);
    changed.append(u"PINNED"_s);
    QCOMPARE(readList(labels), (QStringList{u"INBOX"_s, u"UNREAD"_s}));

    QCOMPARE(errorOf([&] { readList(bytes("04 01000000 61")); }), QStringLiteral("Cannot read, expected a text list."));
    QCOMPARE(errorOf([&] { readList(bytes("09 02000000 05000000") + "INBOX"); }),
             QStringLiteral("Not enough bytes available."));
    QCOMPARE(errorOf([&] { readList(bytes("09 01000000 01000000 ff")); }), QStringLiteral("Text is not valid UTF-8."));
    // Without an arena the same values come back, unshared.
    BoxReader plain(labels, nullptr);
    QCOMPARE(plain.readRepeatedTextList(), first);
}

// Texts that arrive as QStrings and are kept (a message's fields from the server) are copied into
// the arena's blocks one after another, away from the strings they came from; the repeated ones
// and their lists are shared; empty and long texts stay the strings they were.
void TestBoxEncoding::copiedTextsLieTogetherAndRepeatedOnesAreShared()
{
    // Held in an optional so that the arena can be destroyed in the middle of the test, while the
    // strings copied from it are still in scope.
    std::optional<BoxTextArena> arena(std::in_place, std::numeric_limits<qsizetype>::max());
    const QString id = u"6581d0c2e4b0a1f2c3d4e5f6"_s;
    const QString subject = u"R\u00e9union \U0001F4E7 demain"_s;
    const QString idCopy = arena->copy(id);
    const QString subjectCopy = arena->copy(subject);
    QCOMPARE(idCopy, id);
    QCOMPARE(subjectCopy, subject);
    QVERIFY(idCopy.constData() != id.constData());
    // The second copy starts right behind the first and its closing NUL: the id has 24 characters,
    // so the subject lies 25 further on. This holds because nothing is copied between the two and
    // both fit in one block.
    QCOMPARE(subjectCopy.constData(), idCopy.constData() + id.size() + 1);
    QCOMPARE(*(idCopy.constData() + idCopy.size()), QChar(u'\0'));

    const QString empty = u""_s;
    // Null and empty strings compare equal with ==, so isNull is asked directly. A copy must keep
    // the difference in both directions.
    QCOMPARE(arena->copy(empty).isNull(), false);
    QVERIFY(arena->copy(QString()).isNull());
    QVERIFY(arena->copyRepeated(QString()).isNull());
    const QString large(20000, u'x');
    QCOMPARE(arena->copy(large).constData(), large.constData());

    const QString sender = arena->copyRepeated(u"Zo\u00eb <zoe@example.com>"_s);
    QCOMPARE(sender, u"Zo\u00eb <zoe@example.com>"_s);
    QCOMPARE(arena->copyRepeated(u"Zo\u00eb <zoe@example.com>"_s).constData(), sender.constData());
    QVERIFY(arena->copyRepeated(u"Zo\u00eb <zoe@example.org>"_s).constData() != sender.constData());
    const QStringList labels = arena->copyRepeatedList({u"INBOX"_s, u"UNREAD"_s});
    QCOMPARE(labels, (QStringList{u"INBOX"_s, u"UNREAD"_s}));
    QCOMPARE(arena->copyRepeatedList({u"INBOX"_s, u"UNREAD"_s}).constData(), labels.constData());
    const QStringList inbox = arena->copyRepeatedList({u"INBOX"_s});
    QVERIFY(inbox.constData() != labels.constData());
    QCOMPARE(inbox.first().constData(), labels.first().constData());
    QVERIFY(arena->copyRepeatedList({}).isEmpty());
    // Past the distinct texts remembered, new ones are still copied right, the old ones shared.
    for (int i = 0; i < 5000; ++i)
        QCOMPARE(arena->copyRepeated(QString::number(i)), QString::number(i));
    QCOMPARE(arena->copyRepeated(u"Zo\u00eb <zoe@example.com>"_s).constData(), sender.constData());

    // A changed copy leaves the others as they were; the copies outlive the arena and go on
    // any thread.
    QString changed = idCopy;
    changed[0] = u'7';
    QCOMPARE(idCopy, id);
    QCOMPARE(arena->copy(id), id);
    arena.reset();
    QCOMPARE(subjectCopy, subject);
    // The lambda captures copies, so clear() gives up extra references from another thread while
    // the strings here keep theirs. The list compared afterwards must still be whole, with the
    // arena gone as well.
    std::thread elsewhere([kept = QStringList{idCopy, subjectCopy, sender}]() mutable { kept.clear(); });
    elsewhere.join();
    QCOMPARE(labels, (QStringList{u"INBOX"_s, u"UNREAD"_s}));
}

void TestBoxEncoding::refusesAdapterRegistrations_data()
{
    QTest::addColumn<int>("typeId");
    QTest::addColumn<QString>("error");

    // A record's tag is 32 plus its type id and must fit one byte, so 255 - 32 = 223 is the last
    // id. An empty error in this table means that the registration must succeed. Id 1 is already
    // taken by the adapter for Note.
    QTest::newRow("highest type id") << 223 << QString();
    QTest::newRow("type id beyond 223") << 224 << QStringLiteral("Type id 224 is out of range");
    QTest::newRow("type id taken") << 1 << QStringLiteral("There is already an adapter for type id 1.");
}

void TestBoxEncoding::refusesAdapterRegistrations()
{
    QFETCH(int, typeId);
    QFETCH(QString, error);
    const auto r = registry();
    const QString message =
        errorOf([&] { r->registerAdapter(std::make_shared<GenericRecordAdapter>(quint8(typeId))); });
    // Every string starts with the empty string, so startsWith alone would let the accepting row
    // pass with any error. That row therefore demands an empty message.
    QVERIFY2(error.isEmpty() ? message.isEmpty() : message.startsWith(error), qPrintable(message));
}

// The test class is visible in this source file alone, so callers get it as a QObject that they
// own. Q_OBJECT in a source file also requires the generated .moc to be included after the class,
// as done at the end.
std::unique_ptr<QObject> createBoxEncodingTests()
{
    return std::make_unique<TestBoxEncoding>();
}

#include "tst_boxencoding.moc"
