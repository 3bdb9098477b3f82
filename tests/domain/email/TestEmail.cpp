/*
 * Checks that a mail message read from the server's JSON gets the right fields, is refused when
 * malformed, and is written back with a fixed set and order of keys; the folder menu values and
 * mailto links are checked as well. Many tests take the full message from serverMessage(), change
 * one key through with(), and hand the result to Email::fromJson(). Qt Test calls a slot whose
 * name ends in "_data" first, then runs the slot of the same name once per row, so the columns
 * added in the first must match the QFETCH names and types in the second. The test class keeps no
 * fields, so its slots do not depend on one another's order.
 */
#include "domain/email/Email.h"
#include "domain/email/MailtoLink.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/email/constants/SelectedEmailMenu.h"
#include "platform/errors/Error.h"
#include "platform/json/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Turns a fixture text into an object. A syntax error stops the whole run through qFatal, so a
// typing slip in a fixture can't pass for a refusal by the reader under test. The text must hold
// an object at the top: for a list, QJsonDocument::object() would quietly return an empty object.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return document.object();
}

// A message as the server pushes it, every key present.
QJsonObject serverMessage()
{
    // readsEveryField() repeats these values one by one, so a change here needs the same change
    // there. The refusal tests rely on this message being acceptable as it stands, since they
    // spoil a single key of it.
    return parse(R"({
        "_id": "6650f1",
        "email_preview": "See you at nine",
        "subject": "Meeting",
        "delivered_to": "me@example.com",
        "reply_to": "boss@example.com",
        "received_from": "Boss <boss@example.com>",
        "received_date": "2024-05-24T09:15:00.000Z",
        "google_labels": ["IMPORTANT", "CATEGORY_PERSONAL"],
        "text_data": "R3LDvMOfZSBhdXMgS8O2bG4g4oCUIOadseS6rCDwn5GL",
        "user": "user-1",
        "cc": "a@example.com, b@example.com",
        "bcc": "c@example.com",
        "attachments": [
            {"filename": "plan.pdf", "mimeType": "application/pdf", "attachmentId": "att-1", "size": 52344}
        ],
        "provider": "GMAIL",
        "sender_name": "Boss",
        "text_html": "PHA+SGk8L3A+",
        "tags": ["INBOX", "UNREAD", "CUSTOM_WORD"],
        "provider_email_id": "18f9a",
        "thread_id": "18f90",
        "reply": "6650e0"
    })");
}

// The object is taken by value, so the caller's base stays as it was and can serve many rows.
// insert() replaces a value already stored under the key, which lets calls be nested to change two
// keys.
QJsonObject with(QJsonObject object, QLatin1String key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// `levels` messages nested below a top-level one through "reply".
QJsonObject replyChain(int levels)
{
    // Built from the innermost message outwards. With levels = 2 it starts as level-2, is wrapped
    // into level-1, then into level-0, giving two replies below the top. A loop is used because
    // one row asks for 100000 levels, too many for a recursive builder. With 0 the result has no
    // "reply" key.
    QJsonObject object{{"_id"_L1, u"level-%1"_s.arg(levels)}};
    for (int level = levels - 1; level >= 0; --level)
        object = QJsonObject{{"_id"_L1, u"level-%1"_s.arg(level)}, {"reply"_L1, object}};
    return object;
}

// Fills the nine fields that validity() expects to be required, plus both bodies. A new required
// field has to be filled here too, or the "all filled" row and bodyForScreen() fail.
Email validEmail()
{
    Email email = Email::empty();
    email.id = u"id"_s;
    email.deliveredTo = u"me@example.com"_s;
    email.receivedFrom = u"you@example.com"_s;
    email.receivedDate = u"2024-05-24T09:15:00Z"_s;
    email.textData = u"body"_s;
    email.user = u"user-1"_s;
    email.provider = u"GMAIL"_s;
    email.senderName = u"You"_s;
    email.textHtml = u"<p>body</p>"_s;
    email.providerEmailId = u"p1"_s;
    email.threadId = u"t1"_s;
    return email;
}

// Top-level keys of a written object in the order they appear in its text; nested objects, lists
// and texts (which may hold quotes, commas and braces) are stepped over.
QStringList keysInWrittenOrder(const QByteArray &text)
{
    // The text is scanned by hand because QJsonObject sorts its keys, so parsing would lose the
    // order being tested. For {"a":{"b":1},"c":"x,y"} the result is a, c: "b" sits at depth 2, and
    // the comma in "x,y" is inside a string. The text must be well-formed JSON with an object at
    // the top.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    qsizetype stringStart = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the string. The file
                // name in attachmentRoundTrip() depends on this.
                ++i;
            } else if (c == '"') {
                inString = false;
                // The first string after the opening brace or a top-level comma is a key. Clearing
                // expectKey afterwards keeps a text value from being taken for another key.
                if (depth == 1 && expectKey) {
                    keys.append(QString::fromUtf8(text.mid(stringStart, i - stringStart)));
                    expectKey = false;
                }
            }
        } else if (c == '"') {
            inString = true;
            stringStart = i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
            // Entering a nested object or list clears the flag, and closing it does not set it
            // again; the next key is expected after the next comma at depth 1.
            expectKey = depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

// The order matters here, since it is compared with what toJsonText() writes.
// writtenTextOfASmallRecord() spells out the same order in its literal, so both have to change
// together.
const QStringList writtenEmailKeys{
    u"id"_s,           u"email_preview"_s, u"thread_id"_s,     u"subject"_s, u"delivered_to"_s,
    u"reply_to"_s,     u"received_from"_s, u"received_date"_s, u"cc"_s,      u"bcc"_s,
    u"google_labels"_s, u"attachments"_s,  u"text_data"_s,     u"user"_s,    u"tags"_s,
    u"provider_email_id"_s, u"reply"_s,
};

} // namespace

// Lets the type serve as a column in selectedEmailMenu_data(). The macro has to stand at global
// scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(SelectedEmailMenu)

class TestEmail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryField()
    {
        const Email email = Email::fromJson(serverMessage());

        QCOMPARE(email.id, u"6650f1"_s);
        QCOMPARE(email.emailPreview, u"See you at nine"_s);
        QCOMPARE(email.subject, u"Meeting"_s);
        QCOMPARE(email.deliveredTo, u"me@example.com"_s);
        QCOMPARE(email.replyTo, u"boss@example.com"_s);
        QCOMPARE(email.receivedFrom, u"Boss <boss@example.com>"_s);
        QCOMPARE(email.receivedDate, u"2024-05-24T09:15:00.000Z"_s);
        QCOMPARE(email.googleLabels, (QStringList{u"IMPORTANT"_s, u"CATEGORY_PERSONAL"_s}));
        // The body arrives as Base64 of UTF-8. Letters of two, three and four bytes are in it, so
        // a decoder that mishandles one of those lengths shows up here.
        QCOMPARE(email.textData.toString(), u"Grüße aus Köln — 東京 👋"_s);
        QCOMPARE(email.user, u"user-1"_s);
        QCOMPARE(email.cc, u"a@example.com, b@example.com"_s);
        QCOMPARE(email.bcc, u"c@example.com"_s);
        QCOMPARE(email.attachments.size(), 1);
        QCOMPARE(email.attachments.at(0),
                 (Attachment{u"plan.pdf"_s, u"application/pdf"_s, u"att-1"_s, 52344}));
        QCOMPARE(email.provider, u"GMAIL"_s);
        QCOMPARE(email.senderName, u"Boss"_s);
        QCOMPARE(email.textHtml.toString(), u"<p>Hi</p>"_s);
        // CUSTOM_WORD stands beside the usual tags to check that a word outside the known set is
        // kept, and in its place.
        QCOMPARE(email.tags, (QStringList{u"INBOX"_s, u"UNREAD"_s, u"CUSTOM_WORD"_s}));
        QCOMPARE(email.providerEmailId, u"18f9a"_s);
        QCOMPARE(email.threadId, u"18f90"_s);
        QCOMPARE(email.replyId(), u"6650e0"_s);
        QVERIFY(email.isValid());
    }

    // The identifier is read from "_id" and written as "id". A lone "id" is ignored on reading, so
    // the output of toJson() does not give its identifier back when read again.
    void readsTheIdFromUnderscoreId_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("expectedId");

        QTest::newRow("only _id") << QJsonObject{{"_id"_L1, u"a1"_s}} << u"a1"_s;
        // The null QString() stands for an empty identifier; Qt compares null and empty strings as
        // equal.
        QTest::newRow("only id") << QJsonObject{{"id"_L1, u"a1"_s}} << QString();
        QTest::newRow("both") << QJsonObject{{"_id"_L1, u"a1"_s}, {"id"_L1, u"b2"_s}} << u"a1"_s;
    }

    void readsTheIdFromUnderscoreId()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, expectedId);

        const Email email = Email::fromJson(json);
        QCOMPARE(email.id, expectedId);

        const QJsonObject written = email.toJson();
        QCOMPARE(written.value("id"_L1).toString(), expectedId);
        QVERIFY(!written.contains("_id"_L1));
        // The raw text is searched as well, because toJson() and toJsonText() are two separate
        // outputs and the check above covers just the first.
        QVERIFY(!email.toJsonText().contains("\"_id\""));
    }

    void bodiesRoundTripThroughBase64()
    {
        const QJsonObject json = serverMessage();
        const Email email = Email::fromJson(json);

        QCOMPARE(email.toJson().value("text_data"_L1), json.value("text_data"_L1));
        QCOMPARE(QJsonDocument::fromJson(email.toJsonText()).object().value("text_data"_L1),
                 json.value("text_data"_L1));
    }

    // Bodies are decoded by the record's own reader, which must accept and refuse exactly what
    // the shared Base64 reader does, with the same message; long bodies run its group loop.
    void bodiesDecodeAsTheSharedBase64Reader_data()
    {
        QTest::addColumn<QString>("base64");

        // One repeat is 44 bytes in UTF-8, so 200 repeats give 8800 bytes and 11736 Base64
        // characters. The positions altered below, up to 3003, therefore lie well inside the text,
        // far from its padding.
        const QString long64 = JsonFields::encodeBase64Utf8(u"Grüße aus Köln — 東京 👋 <p>Hi</p>\n"_s.repeated(200));
        // Copies the long text before replacing one character, so each row has exactly one fault
        // and long64 itself stays intact.
        const auto at = [&long64](qsizetype i, QChar c) { return QString(long64).replace(i, 1, c); };
        QTest::newRow("long body") << long64;
        QTest::newRow("body longer than the shared blocks take")
            << JsonFields::encodeBase64Utf8(u"Grüße aus Köln — 東京 👋 <p>Hi</p>\n"_s.repeated(600));
        // 500 bytes leave a remainder of 2 when divided by 3, which gives one "=". The 400 bytes
        // of the next row leave 1, which gives two.
        QTest::newRow("long body, one padding character") << JsonFields::encodeBase64Utf8(u"abcde"_s.repeated(100));
        QTest::newRow("long body, two padding characters") << JsonFields::encodeBase64Utf8(u"abcd"_s.repeated(100));
        // Its first group, ABCD, decodes to the bytes 00 10 83, and 83 cannot start a UTF-8
        // character. The row thus tests the alphabet and the replacement by U+FFFD at once.
        QTest::newRow("every alphabet character") << u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"_s;
        QTest::newRow("space deep inside") << at(1001, u' ');
        QTest::newRow("padding deep inside") << at(1001, u'=');
        QTest::newRow("URL-safe character deep inside") << at(2002, u'_');
        QTest::newRow("Latin-1 letter deep inside") << at(3003, QChar(0xE9));
        // A reader that narrows the character to eight bits before checking it would see 41 and
        // accept it, so the range has to be checked on the full 16-bit value.
        QTest::newRow("letter beyond Latin-1 whose low byte is a digit") << at(7, QChar(0x0141)); // 0x41 is 'A'
        // A reader that took NUL for the end of the text would see just "QU"; here it has to count
        // as a character like the others.
        QTest::newRow("NUL") << u"QU"_s + QChar(0) + u"I"_s;
        QTest::newRow("length not a multiple of four") << long64.chopped(1);
        QTest::newRow("padding in the third place only") << u"QU=C"_s;
        QTest::newRow("three padding characters") << u"Q==="_s;
        QTest::newRow("padding only") << u"===="_s;
        QTest::newRow("stray bits, two padding characters") << u"QR=="_s;
        QTest::newRow("stray bits, one padding character") << u"QUJ="_s;
        QTest::newRow("no stray bits, one padding character") << u"QUI="_s;
        // Two faults in one text: the comparison includes the message, so both readers must also
        // agree on which fault they report.
        QTest::newRow("bad character and stray bits") << u"QU!JQR=="_s;
        // Decodes to "ab" followed by E2 82, the first two bytes of a three-byte character.
        QTest::newRow("UTF-8 cut off") << u"YWLigg=="_s;
        // Decodes to ED A0 80, which would be the surrogate U+D800; UTF-8 does not allow
        // surrogates to be encoded.
        QTest::newRow("UTF-8 encoded surrogate") << u"7aCA"_s;
        QTest::newRow("byte-order mark kept") << u"77u/Qk9NIGZpcnN0"_s;
    }

    void bodiesDecodeAsTheSharedBase64Reader()
    {
        QFETCH(QString, base64);

        // Folds a returned text and a thrown FormatError into one string, so a single comparison
        // covers acceptance, content and message. The prefixes keep a body that happens to read
        // like an error message from matching a real error.
        const auto outcome = [](const std::function<QString()> &read) -> QString {
            try {
                return u"text: "_s + read();
            } catch (const FormatError &error) {
                return u"error: "_s + error.message();
            }
        };
        // Both body keys are tried because the key is handed to the shared reader and may appear
        // in its message.
        for (const QLatin1String key : {"text_data"_L1, "text_html"_L1}) {
            // Not const, as the next step rewrites it for bytes that are not UTF-8. The shared
            // reader refuses those, while a body accepts them. That step recognises the case by
            // the end of the message, so rewording the message in JsonFields breaks these rows.
            QString expected = outcome([&] { return JsonFields::decodeBase64Utf8(base64, key); });
            // The same Base64, but a body keeps what is not UTF-8, as U+FFFD.
            if (expected.endsWith(u"is not UTF-8 text"_s))
                expected = u"text: "_s + QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
            const QString actual = outcome([&] {
                const Email email = Email::fromJson(QJsonObject{{key, base64}});
                return (key == "text_data"_L1 ? email.textData : email.textHtml).toString();
            });
            QCOMPARE(actual, expected);
        }
    }

    // Decoded bodies share memory blocks; thousands of them, kept together, fill several blocks,
    // and each must still read as its own text.
    void manyBodiesKeptTogetherStayIntact()
    {
        // The repeat count runs from 100 to 799, so bodies differ in length and meet block ends at
        // varying places. Together they come to about 11 MB of UTF-8.
        QList<Email> emails;
        for (int i = 0; i < 1500; ++i) {
            const QString text = u"%1: "_s.arg(i) + u"Grüße — 👋 "_s.repeated(100 + i % 700);
            emails.append(Email::fromJson(QJsonObject{{"text_data"_L1, JsonFields::encodeBase64Utf8(text)}}));
        }
        // Compared in a second loop, after the last body has been read, so that a later body
        // overwriting an earlier one is noticed. The number in front tells apart texts of equal
        // repeat count, such as those of 5 and 705.
        for (int i = 0; i < emails.size(); ++i) {
            const QString text = u"%1: "_s.arg(i) + u"Grüße — 👋 "_s.repeated(100 + i % 700);
            QCOMPARE(emails.at(i).textData.toString(), text);
        }
    }

    // An absent key and a JSON null both give an empty body rather than an error. It is written
    // back as an empty text, not as null.
    void missingBodiesAreEmpty()
    {
        const Email email = Email::fromJson(QJsonObject{{"_id"_L1, u"a1"_s}, {"text_html"_L1, QJsonValue::Null}});
        QVERIFY(email.textData.isEmpty());
        QVERIFY(email.textHtml.isEmpty());
        QCOMPARE(email.toJson().value("text_data"_L1), QJsonValue(u""_s));
    }

    // A body with bytes that are not UTF-8 keeps its message: each bad sequence reads as U+FFFD,
    // the rest as sent.
    void badBytesInABodyBecomeReplacementCharacters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // E9 announces a three-byte character, but "t" follows. One replacement stands for the E9,
        // and the "t" must survive.
        QTest::newRow("Latin-1 letters") << QByteArray("\xe9t\xe9") << u"\ufffdt\ufffd"_s;
        // The two bytes of the cut character give two replacement characters, not one for the
        // sequence. The rows below count the same way, one for each bad byte.
        QTest::newRow("a cut sequence at the end") << QByteArray("ok \xe2\x82") << u"ok \ufffd\ufffd"_s;
        // The literal is split before "b" because "b" is a hexadecimal digit and would otherwise
        // be read as part of the \xaf escape.
        QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf" "b") << u"a\ufffd\ufffdb"_s;
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80!") << u"\ufffd\ufffd\ufffd!"_s;
        QTest::newRow("valid text untouched") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80") << u"caf\u00e9 \U0001F600"_s;
    }

    void badBytesInABodyBecomeReplacementCharacters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString base64 = QString::fromLatin1(bytes.toBase64());
        // Both bodies get the same bytes, so the plain text and the HTML must be repaired alike.
        const Email email = Email::fromJson(with(with(serverMessage(), "text_data"_L1, base64), "text_html"_L1, base64));
        QCOMPARE(email.textData.toString(), text);
        QCOMPARE(email.textHtml.toString(), text);
        QVERIFY(email.isValid());
        // Written back as the text it now is, which reads back the same.
        QCOMPARE(Email::fromJson(email.toJson()).textData.toString(), text);
    }

    // HTML-only mail shows its HTML part's text; mail with no body at all is still a message.
    void bodyForScreen_data()
    {
        // The plain text wins whenever it is not empty, and the HTML is the fallback.
        QTest::addColumn<QString>("textData");
        QTest::addColumn<QString>("textHtml");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text body") << u"plain"_s << u"<p>html</p>"_s << u"plain"_s;
        // The expected text is the HTML source unchanged: neither the tags nor &amp; are stripped
        // or decoded on this path.
        QTest::newRow("HTML only") << QString() << u"<p>html &amp; <img src=\"http://x/y.png\"></p>"_s
                                   << u"<p>html &amp; <img src=\"http://x/y.png\"></p>"_s;
        QTest::newRow("neither") << QString() << QString() << QString();
    }

    void bodyForScreen()
    {
        QFETCH(QString, textData);
        QFETCH(QString, textHtml);
        QFETCH(QString, shown);
        // Starts from a valid record, so the final isValid() check shows that bodies, even two
        // empty ones, do not affect validity.
        Email email = validEmail();
        email.textData = textData;
        email.textHtml = textHtml;
        QCOMPARE(email.shownBody().textForScreen(), shown);
        QVERIFY(email.isValid());
    }

    void refusesMalformedMessages_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("namedKey");

        // This message is acceptable, so a refusal can come from the changed key alone. The second
        // column is the key that the error must name.
        const QJsonObject base = serverMessage();
        QTest::newRow("text_data not Base64") << with(base, "text_data"_L1, u"not base64!"_s) << u"text_data"_s;
        // The fixture's own value without its last character: 11 characters, which is not a
        // multiple of four.
        QTest::newRow("text_html not Base64") << with(base, "text_html"_L1, u"PHA+SGk8L3A"_s) << u"text_html"_s;
        QTest::newRow("text_data a number") << with(base, "text_data"_L1, 12) << u"text_data"_s;
        QTest::newRow("subject a number") << with(base, "subject"_L1, 7) << u"subject"_s;
        QTest::newRow("_id an object") << with(base, "_id"_L1, QJsonObject{{"$oid"_L1, u"1"_s}}) << u"_id"_s;
        QTest::newRow("user a number") << with(base, "user"_L1, 5) << u"user"_s;
        QTest::newRow("a number among the tags")
            << with(base, "tags"_L1, QJsonArray{u"INBOX"_s, 3}) << u"tags"_s;
        QTest::newRow("tags one text") << with(base, "tags"_L1, u"INBOX"_s) << u"tags"_s;
        QTest::newRow("null among the labels")
            << with(base, "google_labels"_L1, QJsonArray{QJsonValue::Null}) << u"google_labels"_s;
        QTest::newRow("attachments an object")
            << with(base, "attachments"_L1, QJsonObject{{"filename"_L1, u"a"_s}}) << u"attachments"_s;
        // An element of the wrong kind is reported under the list's key. A bad field inside a
        // proper attachment object is reported under the field's own key, as in the "size" rows
        // below.
        QTest::newRow("attachment a text") << with(base, "attachments"_L1, QJsonArray{u"a.pdf"_s})
                                           << u"attachments"_s;
        QTest::newRow("attachment size with a fraction")
            << with(base, "attachments"_L1, QJsonArray{QJsonObject{{"size"_L1, 1.5}}}) << u"size"_s;
        QTest::newRow("attachment size a text")
            << with(base, "attachments"_L1, QJsonArray{QJsonObject{{"size"_L1, u"12"_s}}}) << u"size"_s;
        QTest::newRow("attachment filename a number")
            << with(base, "attachments"_L1, QJsonArray{QJsonObject{{"filename"_L1, 1}}}) << u"filename"_s;
        // Nested replies are checked as strictly as the outer message, and the error names the
        // inner key "tags" rather than "reply".
        QTest::newRow("bad tags inside a nested reply")
            << with(base, "reply"_L1, QJsonObject{{"_id"_L1, u"r"_s}, {"tags"_L1, QJsonArray{1}}}) << u"tags"_s;
    }

    void refusesMalformedMessages()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, namedKey);

        try {
            const Email email = Email::fromJson(json);
            QFAIL(qPrintable(u"accepted message "_s + email.id));
        } catch (const FormatError &error) {
            // The key is searched together with its quotation marks, so a longer key or a plain
            // word containing the same letters does not satisfy the check.
            QVERIFY2(error.message().contains(u'"' + namedKey + u'"'), qPrintable(error.message()));
        }
    }

    // The default replaces a missing or null user, but not an empty text. The difference matters
    // later, since a record with an empty user is not valid.
    void user_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("expectedUser");

        QTest::newRow("missing gives the default") << QJsonObject() << u"defaultUserId"_s;
        QTest::newRow("null gives the default") << QJsonObject{{"user"_L1, QJsonValue::Null}} << u"defaultUserId"_s;
        QTest::newRow("empty text stays empty") << QJsonObject{{"user"_L1, u""_s}} << u""_s;
        QTest::newRow("an id") << QJsonObject{{"user"_L1, u"u-9"_s}} << u"u-9"_s;
    }

    void user()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, expectedUser);

        QCOMPARE(Email::fromJson(json).user, expectedUser);
    }

    // Values that are neither text nor object are dropped without an error, unlike a wrong type in
    // fields such as "subject" or "tags".
    void reply_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<int>("kind"); // 0 absent, 1 text, 2 nested record
        QTest::addColumn<QString>("replyId");

        const QJsonObject base{{"_id"_L1, u"m"_s}};
        QTest::newRow("text") << with(base, "reply"_L1, u"r-1"_s) << 1 << u"r-1"_s;
        QTest::newRow("empty text") << with(base, "reply"_L1, u""_s) << 1 << u""_s;
        QTest::newRow("object") << with(base, "reply"_L1, QJsonObject{{"_id"_L1, u"r-2"_s}}) << 2 << u"r-2"_s;
        // An empty object still counts as a nested record, one with an empty identifier, and is
        // written back as an object.
        QTest::newRow("empty object") << with(base, "reply"_L1, QJsonObject()) << 2 << u""_s;
        QTest::newRow("number") << with(base, "reply"_L1, 42) << 0 << QString();
        QTest::newRow("true") << with(base, "reply"_L1, true) << 0 << QString();
        QTest::newRow("null") << with(base, "reply"_L1, QJsonValue::Null) << 0 << QString();
        QTest::newRow("list") << with(base, "reply"_L1, QJsonArray{u"r-1"_s}) << 0 << QString();
        QTest::newRow("missing") << base << 0 << QString();
    }

    void reply()
    {
        QFETCH(QJsonObject, json);
        QFETCH(int, kind);
        QFETCH(QString, replyId);

        const Email email = Email::fromJson(json);
        // The numbers are positions in the variant, so reordering its alternatives in Email breaks
        // this test and the kind column.
        QCOMPARE(int(email.reply.index()), kind);
        QCOMPARE(email.replyId(), replyId);

        // An absent reply is written as an explicit null. If the key were left out, value() would
        // return an undefined value, for which isNull() is false.
        const QJsonValue written = email.toJson().value("reply"_L1);
        switch (kind) {
        case 0:
            QVERIFY(written.isNull());
            break;
        case 1:
            QCOMPARE(written, QJsonValue(replyId));
            break;
        case 2:
            QVERIFY(written.isObject());
            QCOMPARE(written.toObject().value("id"_L1), QJsonValue(replyId));
            break;
        }
    }

    void nestedRepliesTwoLevelsDeep()
    {
        // The chain is c, then b, then a, ending in the plain text "origin", so one message covers
        // both forms of reply.
        const QJsonObject json = parse(R"({
            "_id": "c",
            "reply": {"_id": "b", "subject": "Re: hello", "tags": ["SENT"],
                      "reply": {"_id": "a", "text_data": "SGVsbG8=", "reply": "origin"}}
        })");

        const Email email = Email::fromJson(json);
        // get_if returns a null pointer when the variant holds another alternative, and the shared
        // pointer inside could itself be empty; both are checked before use.
        const auto *first = std::get_if<std::shared_ptr<Email>>(&email.reply);
        QVERIFY(first && *first);
        QCOMPARE((*first)->id, u"b"_s);
        QCOMPARE((*first)->subject, u"Re: hello"_s);
        QCOMPARE((*first)->tags, QStringList{u"SENT"_s});
        // Defaults apply at each level: the nested message names no user and gets the default
        // itself, not a value from its parent.
        QCOMPARE((*first)->user, u"defaultUserId"_s);
        const auto *second = std::get_if<std::shared_ptr<Email>>(&(*first)->reply);
        QVERIFY(second && *second);
        QCOMPARE((*second)->id, u"a"_s);
        QCOMPARE((*second)->textData.toString(), u"Hello"_s);
        QCOMPARE((*second)->replyId(), u"origin"_s);

        // Written the same way at every level: "id" and Base64 inside the nested objects too.
        const QJsonObject written = email.toJson();
        const QJsonObject writtenSecond = written["reply"_L1]["reply"_L1].toObject();
        QCOMPARE(writtenSecond.value("id"_L1), QJsonValue(u"a"_s));
        QCOMPARE(writtenSecond.value("text_data"_L1), QJsonValue(u"SGVsbG8="_s));
        QCOMPARE(writtenSecond.value("reply"_L1), QJsonValue(u"origin"_s));
        QCOMPARE(keysInWrittenOrder(email.toJsonText()), writtenEmailKeys);
        QCOMPARE(QJsonDocument::fromJson(email.toJsonText()).object(), written);
    }

    void replyDepthIsBounded_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("fails");

        // The limit itself is still accepted; the first refused depth is one more. Levels count
        // the replies below the top message, not the messages.
        QTest::newRow("as deep as allowed") << Email::maxReplyDepth << false;
        QTest::newRow("one deeper") << Email::maxReplyDepth + 1 << true;
        // The fixed 64 expects a refusal, so this row holds as long as maxReplyDepth stays below
        // 64.
        QTest::newRow("64 nested replies") << 64 << true;
        // Reading must stop at the limit with a FormatError; following such a chain by recursion
        // to its end could exhaust the stack.
        QTest::newRow("100000 nested replies") << 100000 << true;
    }

    void replyDepthIsBounded()
    {
        QFETCH(int, levels);
        QFETCH(bool, fails);

        const QJsonObject json = replyChain(levels);
        try {
            Email email = Email::fromJson(json);
            QVERIFY(!fails);
            int depth = 0;
            // Walks down the nested records and counts them, which shows that an accepted chain is
            // kept whole rather than cut at some depth.
            for (const Email *current = &email; std::holds_alternative<std::shared_ptr<Email>>(current->reply);
                 current = std::get<std::shared_ptr<Email>>(current->reply).get()) {
                ++depth;
            }
            QCOMPARE(depth, levels);
        } catch (const FormatError &error) {
            QVERIFY2(fails, qPrintable(error.message()));
            // The message has to give both the key and the limit, so changing its wording must
            // keep these two.
            QVERIFY2(error.message().contains("\"reply\""_L1) && error.message().contains(QString::number(Email::maxReplyDepth)),
                     qPrintable(error.message()));
        }
    }

    void attachmentSize_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<qint64>("expectedSize");

        QTest::newRow("missing") << QJsonObject{{"filename"_L1, u"a.txt"_s}} << qint64(0);
        QTest::newRow("null") << QJsonObject{{"size"_L1, QJsonValue::Null}} << qint64(0);
        // 5000000000 is above 4294967295, the largest unsigned 32-bit number, so a size squeezed
        // through 32 bits would come out wrong.
        QTest::newRow("beyond 32 bits") << parse(R"({"size": 5000000000})") << qint64(5000000000LL);
    }

    void attachmentSize()
    {
        QFETCH(QJsonObject, json);
        QFETCH(qint64, expectedSize);

        QCOMPARE(Attachment::fromJson(json).size, expectedSize);
    }

    // A size the local store cannot keep exactly refuses the message when it is read, not when
    // it is stored.
    void attachmentSizeBeyondTheStoredRange()
    {
        // 2 to the power of 53 is the last accepted size. The next whole number has no exact
        // double, so the sizes are given as JSON text, which Qt reads as 64-bit integers; passed
        // through a double, 9007199254740993 would round to the accepted value.
        QCOMPARE(Attachment::fromJson(parse(R"({"size": 9007199254740992})")).size, qint64(1) << 53);
        QVERIFY_THROWS_EXCEPTION(FormatError, Attachment::fromJson(parse(R"({"size": 9007199254740993})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, Attachment::fromJson(parse(R"({"size": -9007199254740993})")));
        // The refusal must also pass out through Email::fromJson(), so one oversized attachment
        // rejects the whole message.
        QVERIFY_THROWS_EXCEPTION(
            FormatError, Email::fromJson(parse(R"({"_id": "m1", "attachments": [{"size": 9223372036854775807}]})")));
    }

    void attachmentRoundTrip()
    {
        // The quotation marks in the file name test escaping in the written text, and the size
        // tests that more than 32 bits survive.
        const Attachment attachment{u"scan \"1\".png"_s, u"image/png"_s, u"att-7"_s, 5000000000LL};

        QCOMPARE(Attachment::fromJson(attachment.toJson()), attachment);
        QCOMPARE(Attachment::fromJson(QJsonDocument::fromJson(attachment.toJsonText()).object()), attachment);
        QCOMPARE(keysInWrittenOrder(attachment.toJsonText()),
                 (QStringList{u"filename"_s, u"mimeType"_s, u"attachmentId"_s, u"size"_s}));
    }

    void emptyIsNotValid()
    {
        const Email email = Email::empty();

        QVERIFY(!email.isValid());
        QCOMPARE(email.id, QString());
        // The user is already filled with the default, so it is the other required fields that
        // make the empty record invalid.
        QCOMPARE(email.user, u"defaultUserId"_s);
        QVERIFY(email.tags.isEmpty() && email.googleLabels.isEmpty() && email.attachments.isEmpty());
        QVERIFY(std::holds_alternative<std::monostate>(email.reply));
    }

    void validity_data()
    {
        QTest::addColumn<QString>("emptiedField");
        QTest::addColumn<bool>("valid");

        // The null name matches none of the fields, so nothing is cleared and the record is tested
        // as validEmail() built it.
        QTest::newRow("all filled") << QString() << true;
        for (const char *field : {"id", "deliveredTo", "receivedFrom", "receivedDate", "user", "provider",
                                  "senderName", "providerEmailId", "threadId"}) {
            QTest::addRow("without %s", field) << QString::fromLatin1(field) << false;
        }
        // These fields may be empty without making the record invalid, so mail without a subject
        // or body is still accepted.
        for (const char *field : {"subject", "emailPreview", "replyTo", "cc", "bcc", "textData", "textHtml"})
            QTest::addRow("without %s", field) << QString::fromLatin1(field) << true;
    }

    void validity()
    {
        QFETCH(QString, emptiedField);
        QFETCH(bool, valid);

        Email email = validEmail();
        // This array and names run in parallel: entry i of one belongs to entry i of the other. A
        // field added to one needs its partner at the same place, and a name listed in neither
        // array nor handled below leaves the record unchanged.
        QString *fields[] = {&email.id, &email.deliveredTo, &email.receivedFrom, &email.receivedDate,
                             &email.user, &email.provider, &email.senderName, &email.providerEmailId,
                             &email.threadId, &email.subject, &email.emailPreview, &email.replyTo, &email.cc,
                             &email.bcc};
        const char *names[] = {"id", "deliveredTo", "receivedFrom", "receivedDate", "user", "provider",
                               "senderName", "providerEmailId", "threadId", "subject", "emailPreview", "replyTo",
                               "cc", "bcc"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (emptiedField == QLatin1String(names[i]))
                fields[i]->clear();
        }
        // The bodies are MailBody objects, not QString, so they can't stand in the pointer array
        // and are emptied separately.
        if (emptiedField == u"textData")
            email.textData = MailBody();
        if (emptiedField == u"textHtml")
            email.textHtml = MailBody();
        QCOMPARE(email.isValid(), valid);
    }

    void writtenKeysAndOrder()
    {
        Email email = Email::fromJson(serverMessage());

        const QJsonObject written = email.toJson();
        // QJsonObject::keys() returns sorted keys, so the expected list is sorted too; the written
        // order is checked on the text further down.
        QStringList sortedKeys = writtenEmailKeys;
        sortedKeys.sort();
        QCOMPARE(written.keys(), sortedKeys);
        // "provider", "sender_name" and "text_html" are read but not written. Together with the
        // change from "_id" to "id", this means that a record read back from its own output lacks
        // required fields.
        for (const char *unwritten : {"provider", "sender_name", "text_html", "_id"})
            QVERIFY2(!written.contains(QLatin1String(unwritten)), unwritten);

        const QByteArray text = email.toJsonText();
        QCOMPARE(keysInWrittenOrder(text), writtenEmailKeys);
        QCOMPARE(QJsonDocument::fromJson(text).object(), written);
        QCOMPARE(written.value("attachments"_L1).toArray().at(0).toObject(),
                 serverMessage().value("attachments"_L1).toArray().at(0).toObject());
    }

    void writtenTextOfASmallRecord()
    {
        Email email = Email::empty();
        email.id = u"m1"_s;
        // "é" is C3 A9 in UTF-8, which gives "w6k=" in the expected text.
        email.textData = u"é"_s;
        email.tags = {u"INBOX"_s};
        email.attachments = {Attachment{u"a.txt"_s, u"text/plain"_s, u"x"_s, 3}};
        email.reply = u"m0"_s;

        // Compared byte for byte: no spaces, empty texts as "", empty lists as [], and the default
        // user filled in. The adjacent raw literals join into one string without line breaks.
        const QByteArray expected =
            R"({"id":"m1","email_preview":"","thread_id":"","subject":"","delivered_to":"",)"
            R"("reply_to":"","received_from":"","received_date":"","cc":"","bcc":"",)"
            R"("google_labels":[],"attachments":[{"filename":"a.txt","mimeType":"text/plain",)"
            R"("attachmentId":"x","size":3}],"text_data":"w6k=","user":"defaultUserId",)"
            R"("tags":["INBOX"],"provider_email_id":"","reply":"m0"})";
        QCOMPARE(email.toJsonText(), expected);
    }

    void sharedRecordsSeeTagChanges()
    {
        // One instance, several holders: the list and the selection see the same tags.
        auto stored = std::make_shared<Email>(Email::fromJson(serverMessage()));
        // Copies the pointer, not the record, so both names refer to the same Email.
        const std::shared_ptr<Email> selected = stored;
        stored->tags.append(EmailTags::pinned);
        QVERIFY(selected->tags.contains(EmailTags::pinned));
    }

    void selectedEmailMenu_data()
    {
        QTest::addColumn<SelectedEmailMenu>("menu");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("caption");

        QTest::newRow("inbox") << SelectedEmailMenu::inbox << 0 << u"SelectedEmailMenu.inbox"_s << u"INBOX"_s
                               << u"Inbox"_s;
        QTest::newRow("sent") << SelectedEmailMenu::sent << 1 << u"SelectedEmailMenu.sent"_s << u"SENT"_s
                              << u"Sent"_s;
        // The one entry with neither tag nor caption. Its two empty strings stand for the missing
        // optionals, which selectedEmailMenu() folds to empty text before comparing.
        QTest::newRow("lastHeading") << SelectedEmailMenu::lastHeading << 2 << u"SelectedEmailMenu.lastHeading"_s
                                     << QString() << QString();
        QTest::newRow("trash") << SelectedEmailMenu::trash << 3 << u"SelectedEmailMenu.trash"_s << u"TRASH"_s
                               << u"Trash"_s;
        QTest::newRow("draft") << SelectedEmailMenu::draft << 4 << u"SelectedEmailMenu.draft"_s << u"DRAFT"_s
                               << u"Draft"_s;
        QTest::newRow("spam") << SelectedEmailMenu::spam << 5 << u"SelectedEmailMenu.spam"_s << u"SPAM"_s
                              << u"Spam"_s;
        QTest::newRow("archived") << SelectedEmailMenu::archived << 6 << u"SelectedEmailMenu.archived"_s
                                  << u"ARCHIVED"_s << u"Archive"_s;
    }

    void selectedEmailMenu()
    {
        QFETCH(SelectedEmailMenu, menu);
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(QString, tag);
        QFETCH(QString, caption);

        QCOMPARE(int(menu), position);
        // The list must hold the entries in the order of their numeric values, so that a position
        // can be used as an index.
        QCOMPARE(allSelectedEmailMenus.at(position), menu);
        QCOMPARE(selectedEmailMenuText(menu), text);
        QCOMPARE(QString(selectedEmailMenuTag(menu).value_or(QLatin1String())), tag);
        QCOMPARE(selectedEmailMenuCaption(menu).value_or(QString()), caption);

        const QStringList everyWord{u"INBOX"_s, u"SENT"_s, u"DRAFT"_s, u"TRASH"_s, u"SPAM"_s,
                                    u"ARCHIVED"_s, u"PINNED"_s, u"UNREAD"_s, u"REPLY"_s};
        // The list contains the tag of each entry that has one, so an entry with a tag must match;
        // lastHeading must not match even here.
        QCOMPARE(selectedEmailMenuSelects(menu, everyWord), !tag.isEmpty());
        // Matching is case-sensitive: "inbox" does not count as INBOX, and PINNED belongs to none
        // of the entries.
        QVERIFY(!selectedEmailMenuSelects(menu, {u"PINNED"_s, u"inbox"_s}));
    }

    // What a desktop's mail handler hands over: addresses before "?" and in "to" add up, field
    // names in any case, %-escapes and UTF-8 decoded, "+" kept, a CRLF in the body one line break.
    void mailtoLinksGiveTheirFields_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("fields"); // to, cc, bcc, subject, body
        QTest::newRow("address alone") << u"mailto:ada@example.com"_s
                                       << QStringList{u"ada@example.com"_s, {}, {}, {}, {}};
        QTest::newRow("every field") << u"mailto:ada@example.com?cc=bob@example.com&bcc=eve@example.com&subject=Tea&body=Hi"_s
                                     << QStringList{u"ada@example.com"_s, u"bob@example.com"_s, u"eve@example.com"_s,
                                                    u"Tea"_s, u"Hi"_s};
        QTest::newRow("several addresses, to in the query")
            << u"mailto:ada@example.com,%20bob@example.com?To=carl@example.com"_s
            << QStringList{u"ada@example.com, bob@example.com, carl@example.com"_s, {}, {}, {}, {}};
        QTest::newRow("no address, names in capitals") << u"mailto:?SUBJECT=Hello&Body=x"_s
                                                       << QStringList{{}, {}, {}, u"Hello"_s, u"x"_s};
        // The query has to be split at "&" before escapes are decoded. Otherwise the %26 in the
        // subject would end it after "Café ".
        QTest::newRow("escapes, UTF-8 and a plus") << u"mailto:a+b@example.com?subject=Caf%C3%A9%20%26%20tea%3F&body=1+1%0D%0A2"_s
                                                   << QStringList{u"a+b@example.com"_s, {}, {}, u"Caf\u00e9 & tea?"_s,
                                                                  u"1+1\n2"_s};
        QTest::newRow("unknown fields ignored") << u"mailto:ada@example.com?in-reply-to=%3Cx%3E&priority=high"_s
                                                << QStringList{u"ada@example.com"_s, {}, {}, {}, {}};
    }

    void mailtoLinksGiveTheirFields()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, fields);
        const std::optional<MailtoLink> link = MailtoLink::parse(QUrl(url));
        // The optional is checked first, because the next line reads through it; a failed QVERIFY
        // leaves the slot.
        QVERIFY(link);
        QCOMPARE((QStringList{link->to, link->cc, link->bcc, link->subject, link->body}), fields);
    }

    void otherLinksAreNoMailtoLinks()
    {
        // The "to" in the query is not enough: the scheme decides. An empty URL is refused as
        // well, while a scheme in capitals is accepted.
        QVERIFY(!MailtoLink::parse(QUrl(u"https://example.com/?to=a@b.org"_s)));
        QVERIFY(!MailtoLink::parse(QUrl()));
        QVERIFY(MailtoLink::parse(QUrl(u"MAILTO:ada@example.com"_s)));
    }
};

// Runs the slots of TestEmail and returns the result of qExec(), which is 0 when all tests pass.
// Being a plain function rather than main(), it can be called from a program that runs several
// test classes.
int runEmailTests(int argc, char **argv)
{
    TestEmail test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestEmail.moc"
