/*
 * Checks the JSON bodies built for sending a mail and saving a draft, and the parsing of
 * attachment responses. A QVariantMap of fields and a list of picked files go into
 * jsonWithAttachments, and waitForOutcome turns the task into a DTO or into the kind and message
 * of an error. A DTO is then written both as a QJsonObject and as text, and the two must agree.
 * Sending and drafts differ in which fields may be missing, so many tests run one after the other.
 * AttachmentResponse is parsed synchronously and throws FormatError.
 */
#include "support/AsyncOutcome.h"
#include "TestFiles.h"

#include "domain/email/constants/AttachmentLimits.h"
#include "domain/email/dtos/AttachmentResponse.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "platform/errors/Error.h"
#include "platform/files/PickedFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A map that jsonWithAttachments accepts for sending. The tests change one key at a time, so that
// a failure can be traced to that key. Of these four, just "to" may be missing; cc, bcc and
// subject are left out because they are optional.
QVariantMap sendMap()
{
    return QVariantMap{
        {u"to"_s, u"ann@example.com"_s},
        {u"message"_s, u"Hello"_s},
        {u"email_provider"_s, u"GMAIL"_s},
        {u"send_from"_s, u"me@example.com"_s},
    };
}

QVariantMap withValue(QVariantMap map, const QString &key, const QVariant &value)
{
    // Replaces the value if the key is there already. `map` is a copy, so the caller's map stays
    // as it was.
    map.insert(key, value);
    return map;
}

QVariantMap withoutKey(QVariantMap map, const QString &key)
{
    map.remove(key);
    return map;
}

QJsonObject parse(const QByteArray &json)
{
    // Text that is not valid JSON gives an empty object rather than an error, so a broken body
    // shows up as missing values in the comparisons that follow.
    return QJsonDocument::fromJson(json).object();
}

QJsonObject firstAttachment(const QByteArray &json)
{
    // If there is no attachment, each step falls back to an empty value and the result is an empty
    // object.
    return parse(json).value("attachments"_L1).toArray().at(0).toObject();
}

// The kind and message of the error a build raised; empty when it succeeded.
template<typename Dto>
std::pair<QString, QString> failureOf(QCoro::Task<Dto> task)
{
    const AsyncOutcome<Dto> outcome = waitForOutcome(std::move(task));
    // The pair has the same type for every Dto, which lets one conditional expression choose
    // between the draft and the send build.
    return {outcome.errorKind, outcome.errorMessage};
}

} // namespace

class TestRequestBodies : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    void sendWithoutToWritesEmptyText_data()
    {
        QTest::addColumn<QVariantMap>("map");

        // There are three ways for a map to hold no recipient, and they must all end the same: as
        // empty text, neither null nor an error.
        QTest::newRow("key missing") << withoutKey(sendMap(), u"to"_s);
        QTest::newRow("invalid QVariant") << withValue(sendMap(), u"to"_s, QVariant());
        QTest::newRow("null from QML") << withValue(sendMap(), u"to"_s, QVariant::fromValue(nullptr));
    }

    void sendWithoutToWritesEmptyText()
    {
        QFETCH(QVariantMap, map);

        const auto outcome = waitForOutcome(SendEmailDto::jsonWithAttachments(map, {}));
        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
        QCOMPARE(outcome.value->to, QString());
        // The JSON value has to be a string of length 0; null would compare unequal.
        QCOMPARE(outcome.value->toJson().value("to"_L1), QJsonValue(u""_s));
        QCOMPARE(parse(outcome.value->toJsonText()).value("to"_L1), QJsonValue(u""_s));
    }

    void draftWithoutFieldsWritesNull()
    {
        // One field is set, one is explicitly null and the others are absent, so both kinds of
        // missing field are covered.
        const auto outcome = waitForOutcome(DraftEmailDto::jsonWithAttachments(
            QVariantMap{{u"subject"_s, u"Plans"_s}, {u"cc"_s, QVariant::fromValue(nullptr)}}, {}));
        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));

        for (const QJsonObject &written : {outcome.value->toJson(), parse(outcome.value->toJsonText())}) {
            // An absent key gives an undefined value, for which isNull() is false. The check
            // therefore also proves that each key is written out.
            for (const char *key : {"to", "cc", "bcc", "message", "email_provider", "send_from"})
                QVERIFY2(written.value(QLatin1String(key)).isNull(), key);
            QCOMPARE(written.value("subject"_L1), QJsonValue(u"Plans"_s));
            // Having no files is written as an empty list, not as null like the text fields.
            QCOMPARE(written.value("attachments"_L1), QJsonValue(QJsonArray()));
        }
    }

    void refusesFieldsOfTheWrongKind_data()
    {
        QTest::addColumn<bool>("draft");
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("namedKey");

        QTest::newRow("send: message missing") << false << withoutKey(sendMap(), u"message"_s) << u"message"_s;
        QTest::newRow("send: email_provider missing")
            << false << withoutKey(sendMap(), u"email_provider"_s) << u"email_provider"_s;
        QTest::newRow("send: send_from missing") << false << withoutKey(sendMap(), u"send_from"_s) << u"send_from"_s;
        // A null is refused here, although the same value for "to" is accepted and written as
        // empty text.
        QTest::newRow("send: message null") << false << withValue(sendMap(), u"message"_s, QVariant()) << u"message"_s;
        // QVariant could convert numbers, bools and byte arrays to text by itself. These rows make
        // sure that the type is checked and nothing is converted silently.
        QTest::newRow("send: to a number") << false << withValue(sendMap(), u"to"_s, 5) << u"to"_s;
        QTest::newRow("send: cc a list")
            << false << withValue(sendMap(), u"cc"_s, QStringList{u"a@example.com"_s}) << u"cc"_s;
        QTest::newRow("send: subject bytes")
            << false << withValue(sendMap(), u"subject"_s, QByteArray("Hi")) << u"subject"_s;
        QTest::newRow("send: message a bool") << false << withValue(sendMap(), u"message"_s, true) << u"message"_s;
        // A draft may leave any text field out, but a field that is present has to be text, just
        // as when sending.
        QTest::newRow("draft: to a number") << true << QVariantMap{{u"to"_s, 1}} << u"to"_s;
        QTest::newRow("draft: send_from a map")
            << true << QVariantMap{{u"send_from"_s, QVariantMap()}} << u"send_from"_s;
        QTest::newRow("draft: message a number") << true << QVariantMap{{u"message"_s, 2.5}} << u"message"_s;
    }

    void refusesFieldsOfTheWrongKind()
    {
        QFETCH(bool, draft);
        QFETCH(QVariantMap, map);
        QFETCH(QString, namedKey);

        const auto [errorKind, errorMessage] = draft ? failureOf(DraftEmailDto::jsonWithAttachments(map, {}))
                                                     : failureOf(SendEmailDto::jsonWithAttachments(map, {}));
        QCOMPARE(errorKind, u"FormatError"_s);
        // The quotes belong to the check: a bare "to" could also turn up inside some other word of
        // the message.
        QVERIFY2(errorMessage.contains(u'"' + namedKey + u'"'), qPrintable(errorMessage));
    }

    void sendKeepsOptionalFieldsAbsent()
    {
        const auto outcome = waitForOutcome(SendEmailDto::jsonWithAttachments(
            withValue(sendMap(), u"bcc"_s, u""_s), {}));
        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
        // A missing field and an empty one stay distinct: cc is nullopt and written as null, while
        // the empty bcc is kept and written as "".
        QCOMPARE(outcome.value->cc, std::nullopt);
        QCOMPARE(outcome.value->bcc, std::optional<QString>(u""_s));

        const QJsonObject written = parse(outcome.value->toJsonText());
        QVERIFY(written.value("cc"_L1).isNull());
        QCOMPARE(written.value("bcc"_L1), QJsonValue(u""_s));
        QVERIFY(written.value("subject"_L1).isNull());
    }

    // QJsonObject sorts its keys, so the order can be checked on the text alone. Each DTO is
    // compared byte for byte with the expected text, then parsed and compared with toJson(), which
    // proves that the two ways of writing hold the same content.
    void writtenTextKeepsKeyOrder()
    {
        SendEmailDto send;
        send.to = u"ann@example.com"_s;
        send.subject = u"Hi"_s;
        send.message = u"Hello \"Ann\""_s;
        send.emailProvider = u"GMAIL"_s;
        send.sendFrom = u"me@example.com"_s;
        // The members here are name, type and data, in that order. The draft attachment below
        // takes name, data and type instead. All are strings, so a mix-up would compile; the JSON
        // order is the same for both.
        send.attachments = {SendEmailDtoAttachment{u"a.txt"_s, u"text/plain"_s, u"YQ=="_s}};
        // The escaped quotes sit in a plain literal: moc misreads backslashes inside raw strings.
        const QByteArray expectedSend =
            R"({"to":"ann@example.com","cc":null,"bcc":null,"subject":"Hi",)"
            "\"message\":\"Hello \\\"Ann\\\"\","
            R"("email_provider":"GMAIL","send_from":"me@example.com",)"
            R"("attachments":[{"name":"a.txt","mimeType":"text/plain","base64Data":"YQ=="}]})";
        QCOMPARE(send.toJsonText(), expectedSend);
        QCOMPARE(parse(send.toJsonText()), send.toJson());

        DraftEmailDto draft;
        draft.message = u"Unfinished"_s;
        draft.attachments = {DraftEmailDtoAttachment{u"b.bin"_s, u"AAE="_s, u""_s}};
        const QByteArray expectedDraft =
            R"({"to":null,"cc":null,"bcc":null,"subject":null,"message":"Unfinished",)"
            R"("email_provider":null,"send_from":null,)"
            R"("attachments":[{"name":"b.bin","mimeType":"","base64Data":"AAE="}]})";
        QCOMPARE(draft.toJsonText(), expectedDraft);
        QCOMPARE(parse(draft.toJsonText()), draft.toJson());
    }

    void filesBecomeInlineAttachments_data()
    {
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("empty file") << QByteArray();
        // Base64 turns three bytes into four characters and pads the rest: the single byte "a"
        // becomes "YQ==".
        QTest::newRow("one byte, two padding characters") << QByteArray("a");
        // The URL-safe variant of Base64 would write - and _ in these places and fail the
        // comparison.
        QTest::newRow("high bytes use + and /") << QByteArray::fromHex("fbffbf");
        // 1000 bytes give 1336 characters, far more than the 76 of a MIME line, so an encoder that
        // wraps its lines would be noticed.
        QTest::newRow("longer than a MIME line") << patternBytes(1000, 3);
    }

    void filesBecomeInlineAttachments()
    {
        QFETCH(QByteArray, content);

        const QString path = writeTestFile(m_dir, u"inline.bin"_s, content);
        // Built directly rather than with fromPath, so that the name differs from the one on disk
        // and there is no type. The body has to carry the given name, and the absent type becomes
        // empty text.
        const PickedFile file(path, u"attached.bin"_s, std::nullopt, content.size());

        const auto send = waitForOutcome(SendEmailDto::jsonWithAttachments(sendMap(), {file}));
        QVERIFY2(send.value, qPrintable(send.errorMessage));
        QCOMPARE(send.value->attachments.size(), 1);
        const QString base64 = send.value->attachments.at(0).base64Data;
        QCOMPARE(base64.toLatin1(), content.toBase64());
        // Padding always fills the last group: 0 bytes give 0 characters, 1 byte gives 4.
        QVERIFY(base64.size() % 4 == 0);
        QVERIFY(!base64.contains(u'\n'));
        if (content.isEmpty())
            QCOMPARE(base64, u""_s);

        const QJsonObject attachment = firstAttachment(send.value->toJsonText());
        QCOMPARE(attachment,
                 (QJsonObject{{"name"_L1, u"attached.bin"_s}, {"mimeType"_L1, u""_s}, {"base64Data"_L1, base64}}));

        const auto draft = waitForOutcome(DraftEmailDto::jsonWithAttachments({}, {file}));
        QVERIFY2(draft.value, qPrintable(draft.errorMessage));
        // A draft has to describe the same file exactly as a send does.
        QCOMPARE(firstAttachment(draft.value->toJsonText()), attachment);
    }

    void filesKeepTheirOrder()
    {
        // Very different sizes, the largest first: its read finishes last, the empty one first.
        const QList<QPair<QString, QByteArray>> contents{
            {u"a-large.bin"_s, patternBytes(12'000'000, 1)},
            {u"b-empty.txt"_s, QByteArray()},
            {u"c-small.png"_s, pngHeader()},
        };
        // The attachments have to follow this list, not the order in which the reads finish;
        // otherwise the small files would come before the large one.
        QList<PickedFile> files;
        for (const auto &[name, content] : contents)
            files.append(PickedFile::fromPath(writeTestFile(m_dir, name, content)));

        const auto outcome = waitForOutcome(DraftEmailDto::jsonWithAttachments({}, files));
        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage));
        QCOMPARE(outcome.value->attachments.size(), 3);
        for (qsizetype i = 0; i < contents.size(); ++i) {
            const DraftEmailDtoAttachment &attachment = outcome.value->attachments.at(i);
            QCOMPARE(attachment.name, contents.at(i).first);
            QCOMPARE(attachment.mimeType, files.at(i).mimeType().value_or(QString()));
            // Data is compared per position as well as the name, so contents attached to the wrong
            // name would be found too.
            QVERIFY2(attachment.base64Data.toLatin1() == contents.at(i).second.toBase64(),
                     qPrintable(attachment.name));
        }
        QCOMPARE(outcome.value->attachments.at(2).mimeType, u"image/png"_s);
    }

    void unreadableFileFailsTheBuild_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("errorKind");

        QTest::newRow("missing") << m_dir.filePath(u"gone.pdf"_s) << u"IoError"_s;
        QTest::newRow("directory") << m_dir.path() << u"IoError"_s;
        // Grown past the limit since it was added (sparse: no disk spent).
        const QString grown = m_dir.filePath(u"grown.bin"_s);
        QFile file(grown);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte more than the limit, the smallest size that has to be refused.
        QVERIFY(file.resize(attachment_limits::maxBytes + 1));
        QTest::newRow("past the limit") << grown << u"TooLargeError"_s;
    }

    void unreadableFileFailsTheBuild()
    {
        QFETCH(QString, path);
        QFETCH(QString, errorKind);

        // The readable file comes first, so its read may well succeed. The build must still fail
        // as a whole and not return a body with just that attachment.
        const QList<PickedFile> files{
            PickedFile::fromPath(writeTestFile(m_dir, u"fine.txt"_s, "fine")),
            PickedFile::fromPath(path),
        };
        const auto send = waitForOutcome(SendEmailDto::jsonWithAttachments(sendMap(), files));
        QVERIFY(!send.value);
        QCOMPARE(send.errorKind, errorKind);
        QVERIFY2(send.errorMessage.contains(path), qPrintable(send.errorMessage));

        const auto draft = waitForOutcome(DraftEmailDto::jsonWithAttachments({}, files));
        QVERIFY(!draft.value);
        QCOMPARE(draft.errorKind, errorKind);
    }

    void attachmentResponse_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("fails");

        QTest::newRow("size and data") << parse(R"({"size": 3, "data": "AQID"})") << false;
        // The data is taken over as text without being decoded, and `size` is not compared with
        // it.
        QTest::newRow("data is kept even when not Base64") << parse(R"({"size": 3, "data": "%%%"})") << false;
        QTest::newRow("extra keys are ignored") << parse(R"({"size": 0, "data": "", "name": "x"})") << false;
        QTest::newRow("size missing") << parse(R"({"data": "AQID"})") << true;
        QTest::newRow("data missing") << parse(R"({"size": 3})") << true;
        QTest::newRow("size null") << parse(R"({"size": null, "data": "AQID"})") << true;
        QTest::newRow("data null") << parse(R"({"size": 3, "data": null})") << true;
        // As with the request fields, nothing is converted: a number in quotes is not a size, and
        // neither is 1.5.
        QTest::newRow("size a text") << parse(R"({"size": "3", "data": "AQID"})") << true;
        QTest::newRow("size with a fraction") << parse(R"({"size": 1.5, "data": "AQID"})") << true;
        QTest::newRow("data a list") << parse(R"({"size": 3, "data": [1, 2, 3]})") << true;
    }

    void attachmentResponse()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, fails);

        try {
            const AttachmentResponse response = AttachmentResponse::fromJson(json);
            // Reached when nothing was thrown, so a row that should fail is caught here; a row
            // that should pass but throws is caught in the handler below.
            QVERIFY(!fails);
            QCOMPARE(response.size, json.value("size"_L1).toInteger());
            QCOMPARE(response.data, json.value("data"_L1).toString());
            // Writing and parsing again, once through the object and once through the text, must
            // give an equal response.
            QCOMPARE(AttachmentResponse::fromJson(response.toJson()), response);
            QCOMPARE(AttachmentResponse::fromJson(parse(response.toJsonText())), response);
        } catch (const FormatError &error) {
            QVERIFY2(fails, qPrintable(error.message()));
        }
    }

    void attachmentResponseText()
    {
        const QByteArray expected = R"({"size":3,"data":"AQID"})";
        // Compared as text because the parsed object would not show the order, size before data.
        QCOMPARE((AttachmentResponse{3, u"AQID"_s}.toJsonText()), expected);
    }

    void attachmentResponseList()
    {
        const QJsonArray array = QJsonDocument::fromJson(R"([{"size":1,"data":"AA=="},{"size":2,"data":"AAE="}])").array();
        const QList<AttachmentResponse> responses = AttachmentResponse::listFromJson(array);
        QCOMPARE(responses, (QList<AttachmentResponse>{{1, u"AA=="_s}, {2, u"AAE="_s}}));

        // A single bad element fails the whole list, even after a good one: here a text in place
        // of an object, below an object without "data".
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 AttachmentResponse::listFromJson(QJsonArray{array.at(0), u"AAE="_s}));
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 AttachmentResponse::listFromJson(QJsonArray{array.at(0), QJsonObject{{"size"_L1, 2}}}));
    }
};

int runRequestBodyTests(int argc, char **argv)
{
    TestRequestBodies test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestRequestBodies.moc"
