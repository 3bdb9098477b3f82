/*
 * Pins down how JSON replies are turned into typed values: which inputs are accepted, which count
 * as absent, and which raise FormatError. Most tests come in pairs, where a `_data` slot fills a
 * table and the slot of the same name runs once per row, fetching the columns by name. Where a row
 * has a `fails` column, returning and throwing are both checked against it, so accepting bad input
 * and refusing good input are equally caught. The later tests cover strict Base64 and UTF-8
 * conversion, parsing of a whole document, and writing an object whose keys keep their order.
 * runJsonFieldsTests hands the test object to Qt Test.
 */
#include "platform/errors/Error.h"
#include "platform/json/JsonFields.h"
#include "platform/json/OrderedJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The value under "v" of a one-key document, parsed the way a server reply is.
QJsonObject valueDocument(const QByteArray &valueJson)
{
    // "3" becomes {"v":3}. Text that does not parse gives a null document, whose object() is
    // empty, so a typo in a row would silently test the missing-key case instead.
    return QJsonDocument::fromJson("{\"v\":" + valueJson + '}').object();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared.
// Because Q_OBJECT stands in a .cpp, the moc output has to be included at the end, after the class
// is complete.
class TestJsonFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A missing key, a null and an empty text must all give an empty string, while a value of
    // another kind is an error rather than being converted.
    void optionalText_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");

        QTest::newRow("missing key") << QJsonObject() << false << QString();
        QTest::newRow("null") << valueDocument("null") << false << QString();
        // QString's == treats null and empty strings as equal, so these rows do not tell which of
        // the two is returned.
        QTest::newRow("empty text") << valueDocument("\"\"") << false << QString();
        QTest::newRow("text") << valueDocument("\"a\\u00e9\"") << false << u"aé"_s;
        QTest::newRow("number") << valueDocument("3") << true << QString();
        // Guards against treating false as if it were absent like null.
        QTest::newRow("false") << valueDocument("false") << true << QString();
        QTest::newRow("list of one text") << valueDocument("[\"a\"]") << true << QString();
        QTest::newRow("object") << valueDocument("{}") << true << QString();
    }

    void optionalText()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, fails);
        QFETCH(QString, expected);

        // A return is right only when `fails` is false, and a FormatError only when it is true.
        // The error must also quote the key, so that a bad reply can be traced to its field.
        try {
            const QString text = JsonFields::optionalText(object, "v"_L1);
            QVERIFY2(!fails, "a value of another kind was accepted");
            QCOMPARE(text, expected);
        } catch (const FormatError &error) {
            QVERIFY2(fails, qPrintable(error.message()));
            QVERIFY2(error.message().contains("\"v\""_L1), qPrintable(error.message()));
        }
    }

    void requiredTextAcceptsOnlyText_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("fails");

        // Unlike the optional reader, a missing key and a null are errors here. An empty text is
        // still a text and passes.
        QTest::newRow("missing key") << QJsonObject() << true;
        QTest::newRow("null") << valueDocument("null") << true;
        QTest::newRow("number") << valueDocument("1") << true;
        QTest::newRow("empty text") << valueDocument("\"\"") << false;
        QTest::newRow("text") << valueDocument("\"x\"") << false;
    }

    void requiredTextAcceptsOnlyText()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, fails);

        bool failed = false;
        try {
            // The result is dropped on purpose: this test settles only whether the call throws,
            // not which text comes back.
            JsonFields::requiredText(object, "v"_L1);
        } catch (const FormatError &error) {
            failed = true;
            QVERIFY(error.message().contains("\"v\""_L1));
        }
        QCOMPARE(failed, fails);
    }

    void requiredBool_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("expected");

        QTest::newRow("true") << valueDocument("true") << false << true;
        QTest::newRow("false") << valueDocument("false") << false << false;
        // In rows that must fail, the last column is filler: the catch branch never compares it.
        QTest::newRow("missing key") << QJsonObject() << true << false;
        QTest::newRow("null") << valueDocument("null") << true << false;
        // Neither the text "true" nor the number 1 may stand in for a boolean.
        QTest::newRow("text true") << valueDocument("\"true\"") << true << false;
        QTest::newRow("number 1") << valueDocument("1") << true << false;
    }

    void requiredBool()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, fails);
        QFETCH(bool, expected);

        try {
            const bool value = JsonFields::requiredBool(object, "v"_L1);
            QVERIFY(!fails);
            QCOMPARE(value, expected);
        } catch (const FormatError &) {
            QVERIFY(fails);
        }
    }

    void integers_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<qint64>("expected");

        // -7 must match the fallback passed in integers(). No other row expects it, so a fallback
        // returned by mistake cannot pass for a parsed number.
        QTest::newRow("missing key gives the fallback") << QJsonObject() << false << qint64(-7);
        QTest::newRow("null gives the fallback") << valueDocument("null") << false << qint64(-7);
        QTest::newRow("zero") << valueDocument("0") << false << qint64(0);
        QTest::newRow("negative") << valueDocument("-12") << false << qint64(-12);
        QTest::newRow("integral with a fraction part") << valueDocument("3.0") << false << qint64(3);
        QTest::newRow("exponent form") << valueDocument("2e3") << false << qint64(2000);
        // This value survives only if it stays a 64-bit integer all the way. As a double it would
        // round up to 2^63, which is out of range.
        QTest::newRow("largest qint64") << valueDocument("9223372036854775807") << false
                                        << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest qint64") << valueDocument("-9223372036854775808") << false
                                         << std::numeric_limits<qint64>::min();
        // 2^63 is a whole number, and exact as a double, but one more than qint64 holds. It has to
        // be refused before any cast, since converting an out-of-range double is undefined in C++.
        QTest::newRow("one past qint64") << valueDocument("9223372036854775808") << true << qint64(0);
        QTest::newRow("far beyond qint64") << valueDocument("1e300") << true << qint64(0);
        QTest::newRow("fraction") << valueDocument("1.5") << true << qint64(0);
        QTest::newRow("small fraction") << valueDocument("-0.25") << true << qint64(0);
        QTest::newRow("text of digits") << valueDocument("\"3\"") << true << qint64(0);
        QTest::newRow("true") << valueDocument("true") << true << qint64(0);
        QTest::newRow("list") << valueDocument("[3]") << true << qint64(0);
        // Made in code rather than parsed: doubles beyond 2^53 no longer tell neighbours apart.
        QTest::newRow("double 2^53") << QJsonObject{{"v"_L1, 9007199254740992.0}} << false
                                     << qint64(9007199254740992LL);
        // 2^53 + 2, the next double after 2^53. It is whole and fits qint64, yet is refused, so
        // the limit for doubles includes 2^53 and nothing above it.
        QTest::newRow("double above 2^53") << QJsonObject{{"v"_L1, 9007199254740994.0}} << true << qint64(0);
    }

    void integers()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, fails);
        QFETCH(qint64, expected);

        try {
            const qint64 value = JsonFields::optionalInteger(object, "v"_L1, -7);
            // A value wrongly accepted is printed, which shows whether it was rounded, clamped or
            // replaced by the fallback.
            QVERIFY2(!fails, qPrintable(QString::number(value)));
            QCOMPARE(value, expected);
        } catch (const FormatError &error) {
            QVERIFY2(fails, qPrintable(error.message()));
            QVERIFY2(error.message().contains("\"v\""_L1), qPrintable(error.message()));
        }
    }

    // With no fallback to return, the two cases that optionalInteger lets through must throw.
    void requiredIntegerRefusesMissingAndNull()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, JsonFields::requiredInteger(QJsonObject(), "v"_L1));
        QVERIFY_THROWS_EXCEPTION(FormatError, JsonFields::requiredInteger(valueDocument("null"), "v"_L1));
        QCOMPARE(JsonFields::requiredInteger(valueDocument("42"), "v"_L1), 42);
    }

    void textList_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("missing key") << QJsonObject() << false << QStringList();
        QTest::newRow("null") << valueDocument("null") << false << QStringList();
        QTest::newRow("empty list") << valueDocument("[]") << false << QStringList();
        // The repeated "B" shows that the list is neither sorted nor stripped of duplicates.
        QTest::newRow("texts keep their order") << valueDocument("[\"B\",\"A\",\"B\"]") << false
                                                << QStringList{u"B"_s, u"A"_s, u"B"_s};
        // One bad element fails the whole list; it is not skipped, and the texts before it are not
        // returned.
        QTest::newRow("a number among texts") << valueDocument("[\"INBOX\",3]") << true << QStringList();
        QTest::newRow("null element") << valueDocument("[null]") << true << QStringList();
        QTest::newRow("nested list") << valueDocument("[[\"INBOX\"]]") << true << QStringList();
        QTest::newRow("one text, not a list") << valueDocument("\"INBOX\"") << true << QStringList();
        QTest::newRow("object") << valueDocument("{\"0\":\"INBOX\"}") << true << QStringList();
    }

    void textList()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, fails);
        QFETCH(QStringList, expected);

        try {
            const QStringList list = JsonFields::optionalTextList(object, "v"_L1);
            QVERIFY(!fails);
            QCOMPARE(list, expected);
        } catch (const FormatError &error) {
            QVERIFY2(fails, qPrintable(error.message()));
            QVERIFY2(error.message().contains("\"v\""_L1), qPrintable(error.message()));
        }
    }

    void textListErrorNamesTheItem()
    {
        try {
            JsonFields::optionalTextList(QJsonObject{{"tags"_L1, QJsonArray{u"INBOX"_s, u"SENT"_s, 3}}}, "tags"_L1);
            QFAIL("a number in a text list was accepted");
        } catch (const FormatError &error) {
            // The bad element, 3, is the third item, so the "2" looked for is its index counted
            // from zero, not its value.
            QVERIFY2(error.message().contains("\"tags\""_L1) && error.message().contains("2"_L1),
                     qPrintable(error.message()));
        }
    }

    void decodesBase64Utf8_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QString>("text");

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("ASCII with padding") << u"SGVsbG8="_s << u"Hello"_s;
        QTest::newRow("letters beyond ASCII and an emoji")
            << u"R3LDvMOfZSBhdXMgS8O2bG4g4oCUIOadseS6rCDwn5GL"_s << u"Grüße aus Köln — 東京 👋"_s;
        // "77u/" is EF BB BF, the UTF-8 form of U+FEFF. Decoders often strip that mark, and then
        // writing the text back would lose three bytes.
        QTest::newRow("byte-order mark is kept") << u"77u/Qk9NIGZpcnN0"_s << u"\uFEFFBOM first"_s;
        // "YQBi" is the bytes 61 00 62. The _s literal carries its length, so the expected text
        // has three characters and does not stop at the NUL.
        QTest::newRow("NUL is valid UTF-8") << u"YQBi"_s << QString(u"a\0b"_s);
    }

    void decodesBase64Utf8()
    {
        QFETCH(QString, base64);
        QFETCH(QString, text);

        QCOMPARE(JsonFields::decodeBase64Utf8(base64, "text_data"_L1), text);
        // Writing gives the same Base64 back: a stored body is not altered by a read and a write.
        QCOMPARE(JsonFields::encodeBase64Utf8(text), base64.isNull() ? u""_s : base64);
    }

    void refusesBadBase64OrUtf8_data()
    {
        QTest::addColumn<QString>("base64");

        // The single byte of "A" is written "QQ==", so the two padding characters are required,
        // not optional.
        QTest::newRow("padding left out") << u"QQ"_s;
        QTest::newRow("single character") << u"Q"_s;
        QTest::newRow("too much padding") << u"QQ==="_s;
        QTest::newRow("padding inside") << u"QQ==QQ=="_s;
        QTest::newRow("padding only") << u"===="_s;
        // QByteArray::fromBase64 skips characters outside the alphabet by default; this row and
        // the next require an error instead.
        QTest::newRow("space") << u"QQ =="_s;
        QTest::newRow("line break") << u"QUJD\nREVG"_s;
        QTest::newRow("URL-safe alphabet") << u"-_8="_s;
        // R is 010001, and its last four bits lie beyond the one byte encoded. A lenient decoder
        // would drop them and return "A", which encodes back as "QQ==", not as the input.
        QTest::newRow("stray bits in the last group") << u"QR=="_s;
        QTest::newRow("letter outside ASCII") << u"QUJé"_s;
        // From here on the Base64 is well formed and only the bytes are wrong. These are C0 AF, a
        // two-byte spelling of "/", which must be written as 2F.
        QTest::newRow("UTF-8: overlong slash") << u"wK8="_s;
        // ED A0 80 would be U+D800, half of a surrogate pair and not a character in its own right.
        QTest::newRow("UTF-8: encoded surrogate") << u"7aCA"_s;
        // The bytes are 61 62 E2 82, and E2 calls for two continuation bytes. A stateful decoder
        // may just wait for the rest, so the end of input needs its own check.
        QTest::newRow("UTF-8: sequence cut off at the end") << u"YWLigg=="_s;
        QTest::newRow("UTF-8: lone continuation byte") << u"gA=="_s;
        // F4 90 80 80 would be U+110000, the first value past the Unicode range.
        QTest::newRow("UTF-8: beyond U+10FFFF") << u"9JCAgA=="_s;
        // E9 74 E9 is "été" in Latin-1; the decoder must not fall back to that encoding.
        QTest::newRow("UTF-8: Latin-1 bytes") << u"6XTp"_s;
    }

    void refusesBadBase64OrUtf8()
    {
        QFETCH(QString, base64);

        try {
            const QString text = JsonFields::decodeBase64Utf8(base64, "text_html"_L1);
            QFAIL(qPrintable(u"accepted, decoded to: "_s + text));
        } catch (const FormatError &error) {
            QVERIFY2(error.message().contains("\"text_html\""_L1), qPrintable(error.message()));
        }
    }

    void encodesWithStandardAlphabetAndPadding()
    {
        // U+FFFF is EF BF BF: six bits of ones give "/" and the standard alphabet, not "_".
        QCOMPARE(JsonFields::encodeBase64Utf8(u"\uFFFF"_s), u"77+/"_s);
        QCOMPARE(JsonFields::encodeBase64Utf8(u"ab"_s), u"YWI="_s);
        // 100 bytes encode to 136 characters, long enough to reveal the line wrapping that MIME
        // encoders add.
        QVERIFY(!JsonFields::encodeBase64Utf8(QString(100, u'x')).contains(u'\n'));
    }

    void parseObject_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");

        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += "{\"reply\":";
        deep += "null";
        // Closing every level keeps the document well formed, so the refusal must come from its
        // depth and not from a missing brace.
        for (int i = 0; i < 100000; ++i)
            deep += '}';

        QTest::newRow("object") << QByteArray("{\"a\":1}") << false;
        // Valid JSON is not enough: the top level has to be an object.
        QTest::newRow("array") << QByteArray("[{\"a\":1}]") << true;
        QTest::newRow("bare text") << QByteArray("\"a\"") << true;
        QTest::newRow("cut off") << QByteArray("{\"a\":") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("100000 levels deep") << deep << true;
    }

    void parseObject()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);

        try {
            JsonFields::parseObject(json, "The reply"_L1);
            QVERIFY(!fails);
        } catch (const FormatError &error) {
            QVERIFY2(fails, qPrintable(error.message()));
            // The caller's description opens the message, telling the user which input was
            // malformed.
            QVERIFY(error.message().startsWith("The reply"_L1));
        }
    }

    void orderedObjectKeepsInsertionOrder()
    {
        // QJsonObject sorts its keys and would put "alpha" first. The number is 2^53 + 1, which a
        // double would turn into 9007199254740992. insertJsonText embeds the inner object as JSON,
        // not as a quoted string, so its b stays ahead of a.
        const QByteArray text = OrderedJsonObject()
                                    .insert("zeta"_L1, u"quote \" backslash \\ line\n"_s)
                                    .insert("alpha"_L1, qint64(9007199254740993LL))
                                    .insert("mid"_L1, QJsonValue::Null)
                                    .insertJsonText("nested"_L1, OrderedJsonObject().insert("b"_L1, 1).insert("a"_L1, 2).toJsonText())
                                    .insert("list"_L1, QJsonArray{u"é"_s, true})
                                    .toJsonText();

        // Plain literals here: moc misreads backslashes inside raw strings.
        const QByteArray expected = "{\"zeta\":\"quote \\\" backslash \\\\ line\\n\",\"alpha\":9007199254740993,"
                                    "\"mid\":null,\"nested\":{\"b\":1,\"a\":2},\"list\":[\"é\",true]}";
        QCOMPARE(text, expected);
        // Parsing the output again checks its syntax separately from the literal above. The parsed
        // document is discarded, as it could not show the key order.
        QJsonParseError error;
        QJsonDocument::fromJson(text, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }
};

// Returns the result of qExec, which is zero when every test passed. The arguments go through
// unchanged, so Qt Test's own options, such as naming a single test, keep working.
int runJsonFieldsTests(int argc, char **argv)
{
    TestJsonFields test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestJsonFields.moc"
