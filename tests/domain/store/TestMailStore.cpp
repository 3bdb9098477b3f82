#include "domain/api/NoticeTexts.h"
#include "domain/email/EmailAdapters.h"
#include "domain/email/EmailFetcher.h"
#include "domain/system/HiveService.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/SharedPreferencesService.h"
#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxStore.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/system/DataLocation.h"
#include "platform/registry/ServiceRegistry.h"
#include "support/AsyncOutcome.h"
#include "support/NotWritable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <functional>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<Email> message(const QString &id, const QStringList &tags = {QStringLiteral("INBOX")})
{
    auto email = std::make_shared<Email>();
    email->id = id;
    email->subject = u"Subject of " + id;
    email->tags = tags;
    return email;
}

std::shared_ptr<Email> fullMessage()
{
    auto email = message(QStringLiteral("65f0c0ffee"), {QStringLiteral("INBOX"), QStringLiteral("UNREAD")});
    email->emailPreview = QStringLiteral("Grüße aus Köln — see you ✓");
    email->deliveredTo = QStringLiteral("me@example.com");
    email->replyTo = QStringLiteral("them@example.com");
    email->receivedFrom = QStringLiteral("them@example.com");
    email->receivedDate = QStringLiteral("2026-12-14T09:30:00.000Z");
    email->googleLabels = {QStringLiteral("IMPORTANT"), QStringLiteral("CATEGORY_PERSONAL")};
    email->textData = QStringLiteral("Line one\nZoë's line two 🙂");
    email->user = QStringLiteral("user-1");
    email->cc = QStringLiteral("a@example.com, b@example.com");
    email->provider = QStringLiteral("GMAIL");
    email->senderName = QStringLiteral("Łukasz");
    email->textHtml = QStringLiteral("<p>Hello <a href=\"https://example.com\">there</a></p>");
    email->providerEmailId = QStringLiteral("p-1");
    email->threadId = QStringLiteral("t-1");
    Attachment pdf;
    pdf.filename = QStringLiteral("report.pdf");
    pdf.mimeType = QStringLiteral("application/pdf");
    pdf.attachmentId = QStringLiteral("att-1");
    pdf.size = 123456;
    Attachment png = pdf;
    png.filename = QStringLiteral("pixel.png");
    png.size = 0;
    email->attachments = {pdf, png};

    auto inner = message(QStringLiteral("inner"));
    inner->reply = QStringLiteral("root-id");
    auto middle = message(QStringLiteral("middle"));
    middle->attachments = {pdf};
    middle->reply = inner;
    email->reply = middle;
    return email;
}

// Everything the store keeps, reply chain included, as comparable text.
QString describe(const Email &email)
{
    QString text = QString::fromUtf8(email.toJsonText()) + u'|' + email.provider + u'|' + email.senderName + u'|'
        + email.textHtml.toString();
    for (const Attachment &attachment : email.attachments)
        text += QStringLiteral("|%1:%2").arg(attachment.filename).arg(attachment.size);
    if (const auto *nested = std::get_if<std::shared_ptr<Email>>(&email.reply))
        text += u"|reply{" + describe(**nested) + u'}';
    return text;
}

QStringList ids(const QList<std::shared_ptr<Email>> &emails)
{
    QStringList result;
    for (const auto &email : emails)
        result.append(email->id);
    return result;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray leDouble(double value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray text(const QByteArray &utf8)
{
    return "\x04" + le32(quint32(utf8.size())) + utf8;
}

// A frame as the file keeps it: length, key, value, CRC-32.
// What the writer puts in a mail record's field when the message leaves it empty (an id of "m").
QByteArray emptyField(int number)
{
    switch (number) {
    case 7: case 16: return '\x09' + le32(0);
    case 12: return '\x0a' + le32(0);
    case 19: return QByteArray(1, '\0');
    default: return text(number == 0 ? "m" : "");
    }
}

QByteArray frame(const QByteArray &key, const QByteArray &value)
{
    QByteArray body = le32(quint32(4 + 2 + key.size() + value.size() + 4)) + '\x01' + char(key.size()) + key + value;
    const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    return body + le32(crc);
}

// The store's critical lines while an instance lives; everything else passes on.
class StoreErrors
{
public:
    StoreErrors()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&StoreErrors::handle);
    }
    ~StoreErrors()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    StoreErrors(const StoreErrors &) = delete;
    StoreErrors &operator=(const StoreErrors &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtCriticalMsg && qstrcmp(context.category, "ostrel.store") == 0)
            s_current->lines.append(message);
        else
            s_current->m_previous(type, context, message);
    }

    static inline StoreErrors *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser;
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kReadableByAll = QFileDevice::Permissions(0x7755);

class ScriptedFetcher : public EmailFetcher
{
public:
    QCoro::Task<std::shared_ptr<Email>> getEmailFromApi(QString id) override
    {
        asked.append(id);
        co_return answer;
    }
    std::shared_ptr<Email> answer;
    QStringList asked;
};

// The server's form of a message whose "reply" chain is `levels` deep, every message in it with
// one attachment: the deepest record reaches as far into the store's nesting as a chain can.
QJsonObject replyChainJson(int levels, const QString &id)
{
    const QJsonArray attachments{QJsonObject{{u"filename"_s, u"a.pdf"_s}, {u"size"_s, 12}}};
    QJsonObject object{{u"_id"_s, u"level-%1"_s.arg(levels)}, {u"attachments"_s, attachments}};
    for (int level = levels - 1; level >= 0; --level) {
        object = QJsonObject{{u"_id"_s, level == 0 ? id : u"level-%1"_s.arg(level)},
                             {u"attachments"_s, attachments},
                             {u"reply"_s, object}};
    }
    return object;
}

} // namespace

class TestMailStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorld> m_world;
    std::unique_ptr<HiveService> m_hive;

    QString storeDir() const { return m_world->dataDir() + QStringLiteral("/store"); }

    // The store closed, its file replaced by one frame that holds record under the key "m", and
    // opened again.
    HiveService &reopenWithOnly(const QByteArray &record)
    {
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        QDir().mkpath(storeDir());
        QFile file(dataFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(frame("m", record)) < 0)
            qFatal("cannot write %s", qPrintable(dataFile()));
        file.close();
        return openStore();
    }

    HiveService &openStore()
    {
        if (m_hive)
            QCoro::waitFor(m_hive->onClose());
        m_hive = std::make_unique<HiveService>(storeDir());
        QCoro::waitFor(m_hive->init());
        return *m_hive;
    }

    QString dataFile() const { return storeDir() + QStringLiteral("/emails.box"); }

    // The value of the first frame of the data file, as the store wrote it.
    QByteArray firstStoredValue()
    {
        QFile file(dataFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData());
        const int keyLength = quint8(bytes.at(5));
        return bytes.mid(4 + 2 + keyLength, qsizetype(length) - 4 - 2 - keyLength - 4);
    }

private Q_SLOTS:
    void init()
    {
        m_world = std::make_unique<TestWorld>();
        openStore();
    }

    void cleanup()
    {
        if (m_hive)
            QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        m_world.reset();
    }

    void recordsSurviveAReopening()
    {
        const auto original = fullMessage();
        QVERIFY(waitForOutcome(m_hive->saveEmail(original)).errorKind.isEmpty());
        const QString before = describe(*original);

        HiveService &reopened = openStore();
        const auto loaded = QCoro::waitFor(reopened.loadEmails());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(describe(*loaded.first()), before);
        // Bodies are kept as text, not Base64.
        QVERIFY(QFile(dataFile()).open(QIODevice::ReadOnly));
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QStringLiteral("Zoë's line two").toUtf8()));
    }

    // The first load after an opening hands out the records listed on the opening's thread, but
    // only while the box is unchanged: a message saved before that load resumes is in it.
    void theFirstLoadSeesWritesMadeSinceTheOpening_data()
    {
        QTest::addColumn<bool>("saveFirst");
        QTest::newRow("nothing written meanwhile") << false;
        QTest::newRow("a message saved before the load resumes") << true;
    }

    void theFirstLoadSeesWritesMadeSinceTheOpening()
    {
        QFETCH(bool, saveFirst);
        QVERIFY(waitForOutcome(m_hive->saveEmail(message(QStringLiteral("a")))).errorKind.isEmpty());

        HiveService &reopened = openStore();
        // Both wait for the same opening and resume in the order they asked.
        std::optional<QCoro::Task<>> saving;
        if (saveFirst)
            saving.emplace(reopened.saveEmail(message(QStringLiteral("b"))));
        auto loading = reopened.loadEmails();
        const auto loaded = QCoro::waitFor(std::move(loading));
        if (saving)
            QCoro::waitFor(std::move(*saving));
        const QStringList expected = saveFirst ? QStringList{u"a"_s, u"b"_s} : QStringList{u"a"_s};
        QCOMPARE(ids(loaded), expected);
        // A later load lists the box again.
        QCOMPARE(ids(QCoro::waitFor(reopened.loadEmails())), ids(loaded));
    }

    // An opening held by the program (until its window's first frame) waits for the release;
    // the calls made meanwhile complete after it, and a store opened elsewhere is not held.
    void aHeldOpeningWaitsForItsRelease()
    {
        QVERIFY(waitForOutcome(m_hive->saveEmail(message(QStringLiteral("kept")))).errorKind.isEmpty());
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();

        QPromise<void> release;
        release.start();
        HiveService::holdOpeningUntil(release.future());
        HiveService held(storeDir());
        QCoro::waitFor(held.init());
        HiveService::holdOpeningUntil({});
        auto loading = held.loadEmails();

        HiveService other(m_world->dataDir() + QStringLiteral("/other"));
        QCoro::waitFor(other.init());
        QVERIFY(waitForOutcome(other.saveEmail(message(QStringLiteral("elsewhere")))).errorKind.isEmpty());
        QVERIFY(other.isOpen());
        QVERIFY(!held.isOpen());

        release.finish();
        const auto loaded = QCoro::waitFor(std::move(loading));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first()->id, QStringLiteral("kept"));
        QCoro::waitFor(held.onClose());
        QCoro::waitFor(other.onClose());
    }

    void emailRecordLayoutIsExact()
    {
        auto email = std::make_shared<Email>();
        email->id = QStringLiteral("x");
        email->tags = {QStringLiteral("INBOX")};
        QCoro::waitFor(m_hive->saveEmail(email));

        QByteArray expected("\x21\x14", 2);
        for (int number = 0; number < 20; ++number) {
            expected += char(number);
            switch (number) {
            case 0: expected += text("x"); break;
            case 9: expected += text("defaultUserId"); break;
            case 7: expected += '\x09' + le32(0); break;
            case 16: expected += '\x09' + le32(1) + le32(5) + QByteArray("INBOX"); break;
            case 12: expected += '\x0a' + le32(0); break;
            case 19: expected += QByteArray(1, '\0'); break;
            default: expected += text(""); break;
            }
        }
        QCOMPARE(firstStoredValue().toHex(' '), expected.toHex(' '));
    }

    void attachmentsAndRepliesAreRecordsInside()
    {
        auto email = message(QStringLiteral("y"));
        email->attachments = {Attachment(QStringLiteral("é.txt"), QStringLiteral("text/plain"), QStringLiteral("a1"), 42)};
        email->reply = message(QStringLiteral("n"));
        QCoro::waitFor(m_hive->saveEmail(email));
        const QByteArray value = firstStoredValue();

        // Field 12: a list of one Attachment record (tag 34) with its four fields, size a number.
        const QByteArray attachment = QByteArray("\x0c\x0a", 2) + le32(1) + QByteArray("\x22\x04", 2) + QByteArray(1, '\0')
            + text("é.txt") + '\x01' + text("text/plain") + '\x02' + text("a1") + '\x03' + '\x01' + leDouble(42);
        QVERIFY2(value.contains(attachment), value.toHex(' ').constData());
        // Field 19: the nested message, tag 33 with its own twenty fields.
        QVERIFY(value.contains(QByteArray("\x13\x21\x14", 3)));

        email->reply = QStringLiteral("r");
        auto second = message(QStringLiteral("z"));
        second->reply = std::shared_ptr<Email>(); // absent
        QCoro::waitFor(m_hive->saveEmail(second));
    }

    void valuesComeInKeyOrder()
    {
        QVERIFY(QCoro::waitFor(m_hive->loadEmails()).isEmpty());
        for (const char *id : {"b", "a", "B"})
            QVERIFY(waitForOutcome(m_hive->saveEmail(message(QString::fromLatin1(id)))).errorKind.isEmpty());
        QCOMPARE(ids(QCoro::waitFor(m_hive->loadEmails())), (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(ids(QCoro::waitFor(openStore().loadEmails())), (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));
    }

    void savingAStoredIdKeepsTheStoredRecord()
    {
        const auto first = message(QStringLiteral("x"));
        QCoro::waitFor(m_hive->saveEmail(first));
        auto second = message(QStringLiteral("x"));
        second->subject = QStringLiteral("changed");
        QCoro::waitFor(m_hive->saveEmail(second));
        const auto stored = QCoro::waitFor(m_hive->getEmail(QStringLiteral("x")));
        QCOMPARE(stored.get(), first.get()); // the store's own instance, shared
        QCOMPARE(QCoro::waitFor(openStore().getEmail(QStringLiteral("x")))->subject, QStringLiteral("Subject of x"));
    }

    void replyGivenAsAnIdIsFetched_data()
    {
        QTest::addColumn<bool>("serverHasIt");
        QTest::newRow("fetched") << true;
        QTest::newRow("fetch fails") << false;
    }

    void replyGivenAsAnIdIsFetched()
    {
        QFETCH(bool, serverHasIt);
        ScriptedFetcher scripted;
        m_hive->setEmailFetcher(&scripted);
        if (serverHasIt)
            scripted.answer = message(QStringLiteral("X"));
        auto email = message(QStringLiteral("answer"));
        email->reply = QStringLiteral("X");
        QVERIFY(waitForOutcome(m_hive->saveEmail(email)).errorKind.isEmpty());
        QCOMPARE(scripted.asked, QStringList{QStringLiteral("X")});

        const auto stored = QCoro::waitFor(openStore().getEmail(QStringLiteral("answer")));
        const auto *nested = std::get_if<std::shared_ptr<Email>>(&stored->reply);
        QCOMPARE(nested != nullptr, serverHasIt);
        if (serverHasIt)
            QCOMPARE((*nested)->id, QStringLiteral("X"));
        else
            QVERIFY(std::holds_alternative<std::monostate>(stored->reply));
    }

    void tagOperationsChangeTheSharedRecordAndThenTheFile()
    {
        const auto email = message(QStringLiteral("m"), {QStringLiteral("PINNED"), QStringLiteral("INBOX"), QStringLiteral("PINNED")});
        QCoro::waitFor(m_hive->saveEmail(email));

        QCoro::waitFor(m_hive->unpinEmail(QStringLiteral("m")));
        QCOMPARE(email->tags, (QStringList{QStringLiteral("INBOX"), QStringLiteral("PINNED")}));
        QCoro::waitFor(m_hive->pinEmail(QStringLiteral("m")));
        QCOMPARE(email->tags, (QStringList{QStringLiteral("INBOX"), QStringLiteral("PINNED"), QStringLiteral("PINNED")}));
        QCoro::waitFor(m_hive->trashEmail(QStringLiteral("m")));
        QCOMPARE(email->tags, QStringList{QStringLiteral("TRASH")});
        QCoro::waitFor(m_hive->updateEmailTag(QStringLiteral("m"), {QStringLiteral("ARCHIVED"), QStringLiteral("UNREAD")}));
        QCoro::waitFor(m_hive->moveToInbox(QStringLiteral("m")));
        QCOMPARE(email->tags, QStringList{QStringLiteral("INBOX")});

        QTest::qWait(10); // let the started writes finish
        QCOMPARE(QCoro::waitFor(openStore().getEmail(QStringLiteral("m")))->tags, QStringList{QStringLiteral("INBOX")});
        QVERIFY(m_world->notices().isEmpty());
    }

    // An opening reads the senders, owners and label lists that many messages repeat into one
    // shared text or list each; a change to one message's copy leaves the others as they were.
    void repeatedFieldsReadBackSharedYetChangeApart()
    {
        for (const QString &id : {u"a"_s, u"b"_s}) {
            auto email = fullMessage();
            email->id = id;
            QVERIFY(waitForOutcome(m_hive->saveEmail(email)).errorKind.isEmpty());
        }
        HiveService &reopened = openStore();
        const auto a = QCoro::waitFor(reopened.getEmail(u"a"_s));
        const auto b = QCoro::waitFor(reopened.getEmail(u"b"_s));
        QVERIFY(a && b);
        QCOMPARE(a->senderName.constData(), b->senderName.constData());
        QCOMPARE(a->tags.constData(), b->tags.constData());
        QCOMPARE(a->receivedFrom, fullMessage()->receivedFrom);

        QCoro::waitFor(reopened.pinEmail(u"a"_s));
        a->senderName.append(u'!');
        QCOMPARE(a->tags, (QStringList{u"INBOX"_s, u"UNREAD"_s, u"PINNED"_s}));
        QCOMPARE(b->tags, (QStringList{u"INBOX"_s, u"UNREAD"_s}));
        QCOMPARE(b->senderName, fullMessage()->senderName);
        QTest::qWait(10); // let the started write finish
        QCOMPARE(QCoro::waitFor(openStore().getEmail(u"b"_s))->tags, (QStringList{u"INBOX"_s, u"UNREAD"_s}));
    }

    void operationsOnAMissingIdSayEmailNotFound()
    {
        QCoro::waitFor(m_hive->saveEmail(message(QStringLiteral("kept"))));
        const qint64 sizeBefore = QFileInfo(dataFile()).size();
        const QList<std::function<QCoro::Task<>()>> operations{
            [this] { return m_hive->pinEmail(QStringLiteral("nope")); },
            [this] { return m_hive->unpinEmail(QStringLiteral("nope")); },
            [this] { return m_hive->archiveEmail(QStringLiteral("nope")); },
            [this] { return m_hive->trashEmail(QStringLiteral("nope")); },
            [this] { return m_hive->moveToInbox(QStringLiteral("nope")); },
            [this] { return m_hive->deleteEmail(QStringLiteral("nope")); },
            [this] { return m_hive->updateEmailTag(QStringLiteral("nope"), {}); },
        };
        // Each says so; the queue shows the same notice once per burst, so each runs on its own.
        for (const auto &operation : operations) {
            const qsizetype shown = m_world->notices().size();
            QCoro::waitFor(operation());
            QTRY_COMPARE(m_world->notices().size(), shown + 1);
            QCOMPARE(m_world->notices().constLast(), (Notice{Notice::Kind::Error, notice_texts::emailNotFound}));
            NoticeQueue::instance().clear();
        }
        QCOMPARE(QFileInfo(dataFile()).size(), sizeBefore);
    }

    void deletedMessagesStayDeleted()
    {
        QCoro::waitFor(m_hive->saveEmail(message(QStringLiteral("a"))));
        QCoro::waitFor(m_hive->saveEmail(message(QStringLiteral("b"))));
        QVERIFY(waitForOutcome(m_hive->deleteEmail(QStringLiteral("a"))).errorKind.isEmpty());
        QCOMPARE(ids(QCoro::waitFor(openStore().loadEmails())), QStringList{QStringLiteral("b")});
    }

    void restoringWritesTheRecordBackAsGiven()
    {
        // How a change the server refused is taken back: a moved record written as it was, a
        // deleted one stored again, both for good and without a word to the user.
        const QStringList tags{QStringLiteral("INBOX"), QStringLiteral("UNREAD")};
        const auto moved = message(QStringLiteral("m"), tags);
        const auto deleted = message(QStringLiteral("d"));
        QCoro::waitFor(m_hive->saveEmail(moved));
        QCoro::waitFor(m_hive->saveEmail(deleted));
        QCoro::waitFor(m_hive->trashEmail(QStringLiteral("m")));
        QCoro::waitFor(m_hive->deleteEmail(QStringLiteral("d")));

        moved->tags = tags;
        QCoro::waitFor(m_hive->restoreEmail(moved));
        QCoro::waitFor(m_hive->restoreEmail(deleted));
        QCOMPARE(QCoro::waitFor(m_hive->getEmail(QStringLiteral("d"))).get(), deleted.get());

        const auto loaded = QCoro::waitFor(openStore().loadEmails());
        QCOMPARE(ids(loaded), (QStringList{QStringLiteral("d"), QStringLiteral("m")}));
        QCOMPARE(loaded.at(1)->tags, tags);
        QCOMPARE(describe(*loaded.at(0)), describe(*deleted));
        QVERIFY(m_world->notices().isEmpty());
    }

    // What the message reader accepts, the store can keep: a message listed and announced and
    // then refused by the store would be lost. One past each bound is refused at reading.
    void whatTheReaderAcceptsTheStoreKeeps_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("readable");

        const QString longest = QString(Email::maxIdBytes / 2, u'é') + QString(Email::maxIdBytes % 2, u'x');
        QTest::newRow("deepest reply chain") << Email::maxReplyDepth << u"m"_s << true;
        QTest::newRow("id of the most bytes") << 1 << longest << true;
        QTest::newRow("one reply deeper") << Email::maxReplyDepth + 1 << u"m"_s << false;
        QTest::newRow("id one byte longer") << 1 << longest + u'x' << false;
    }

    void whatTheReaderAcceptsTheStoreKeeps()
    {
        QFETCH(int, levels);
        QFETCH(QString, id);
        QFETCH(bool, readable);

        std::shared_ptr<Email> email;
        try {
            email = std::make_shared<Email>(Email::fromJson(replyChainJson(levels, id)));
        } catch (const FormatError &error) {
            QVERIFY2(!readable, qPrintable(error.message()));
            return;
        }
        QVERIFY(readable);
        const QString before = describe(*email);
        const auto saved = waitForOutcome(m_hive->saveEmail(email));
        QVERIFY2(saved.errorKind.isEmpty(), qPrintable(saved.errorMessage));
        const auto stored = QCoro::waitFor(openStore().getEmail(id));
        QVERIFY(stored);
        QCOMPARE(describe(*stored), before);
    }

    // A reply fetched as deep as the reader allows goes one level lower under the new message:
    // its last level is kept by id, and the whole still fits the store.
    void aFetchedReplyAtTheDepthBoundIsStoredById()
    {
        ScriptedFetcher scripted;
        m_hive->setEmailFetcher(&scripted);
        scripted.answer = std::make_shared<Email>(Email::fromJson(replyChainJson(Email::maxReplyDepth, u"X"_s)));
        auto email = message(u"answer"_s);
        email->reply = u"X"_s;
        const auto saved = waitForOutcome(m_hive->saveEmail(email));
        QVERIFY2(saved.errorKind.isEmpty(), qPrintable(saved.errorMessage));

        const auto stored = QCoro::waitFor(openStore().getEmail(u"answer"_s));
        QVERIFY(stored);
        QCOMPARE(stored->replyDepth(), Email::maxReplyDepth);
        const Email *deepest = stored.get();
        while (const auto *nested = std::get_if<std::shared_ptr<Email>>(&deepest->reply))
            deepest = nested->get();
        QCOMPARE(deepest->id, u"level-%1"_s.arg(Email::maxReplyDepth - 1));
        QCOMPARE(deepest->replyId(), u"level-%1"_s.arg(Email::maxReplyDepth));
    }

    void overLongIdIsRefusedAndNothingIsWritten()
    {
        const qint64 sizeBefore = QFileInfo(dataFile()).exists() ? QFileInfo(dataFile()).size() : 0;
        const auto outcome = waitForOutcome(m_hive->saveEmail(message(QString(200, u'é'))));
        QVERIFY(!outcome.errorKind.isEmpty());
        QCOMPARE(QFileInfo(dataFile()).exists() ? QFileInfo(dataFile()).size() : 0, sizeBefore);
        QVERIFY(QCoro::waitFor(m_hive->loadEmails()).isEmpty());
    }

    void unreadableStoredRecordFailsTheOpeningAndNamesTheKey()
    {
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        // An intact frame whose Email record lacks all fields but the id.
        const QByteArray bytes = frame("good", QByteArray("\x21\x01\x00", 3) + text("good")) + QByteArray();
        QDir().mkpath(storeDir());
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        HiveService hive(storeDir());
        QCoro::waitFor(hive.init());
        const auto outcome = waitForOutcome(hive.loadEmails());
        QVERIFY(!outcome.errorKind.isEmpty());
        QVERIFY2(outcome.errorMessage.contains(u"good"), qPrintable(outcome.errorMessage));
        QFile after(dataFile());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    // Bodies are read as the UTF-8 they are stored in, with the checks of every other text (a
    // body stays in the file until it is asked for, so its UTF-8 is checked then); for field 8 a
    // later pair replaces an earlier one, whatever either holds.
    void storedBodiesAreReadAsTheirUtf8_data()
    {
        QTest::addColumn<QByteArray>("bodyPairs");
        QTest::addColumn<int>("bodyPairCount");
        QTest::addColumn<QString>("expectedText"); // null: the opening, or with readFails the body's read, fails
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("readFails");

        const QByteArray number = QByteArray(1, '\x08') + '\x01' + leDouble(7);
        QTest::newRow("byte-order mark and non-ASCII kept")
            << QByteArray('\x08' + text("\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x99\x82")) << 1
            << u"\uFEFFGrüße 🙂"_s << QString() << false;
        QTest::newRow("a number") << number << 1 << QString() << u"field 8 holds"_s << false;
        QTest::newRow("not UTF-8") << QByteArray('\x08' + text("a\xC3")) << 1 << QString() << u"UTF-8"_s << true;
        QTest::newRow("a number, then a text") << QByteArray(number + '\x08' + text("later")) << 2 << u"later"_s
                                               << QString() << false;
        QTest::newRow("a text, then a number") << QByteArray('\x08' + text("earlier") + number) << 2 << QString()
                                               << u"field 8 holds"_s << false;
    }

    void storedBodiesAreReadAsTheirUtf8()
    {
        QFETCH(QByteArray, bodyPairs);
        QFETCH(int, bodyPairCount);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedError);
        QFETCH(bool, readFails);

        // Every field but the body as emailRecordLayoutIsExact has them.
        QByteArray record = QByteArray(1, '\x21') + char(19 + bodyPairCount);
        for (int number = 0; number < 20; ++number)
            record += number == 8 ? bodyPairs : char(number) + emptyField(number);

        HiveService &reopened = reopenWithOnly(record);
        const auto outcome = waitForOutcome(reopened.loadEmails());
        if (expectedText.isNull() && !readFails) {
            QVERIFY2(outcome.errorMessage.contains(expectedError), qPrintable(outcome.errorMessage));
            return;
        }
        QVERIFY2(outcome.errorKind.isEmpty(), qPrintable(outcome.errorMessage));
        const auto loaded = QCoro::waitFor(reopened.loadEmails());
        QCOMPARE(loaded.size(), 1);
        if (readFails) {
            try {
                loaded.first()->textData.toString();
                QFAIL("the body was read");
            } catch (const BoxError &error) {
                QVERIFY2(error.message().contains(expectedError), qPrintable(error.message()));
            }
            return;
        }
        QCOMPARE(loaded.first()->textData.toString(), expectedText);
    }

    // Records laid out as the program writes them are read on a fast path; a record in any other
    // layout is read the general way, which accepts or refuses it as it always did.
    void recordsInAnotherLayoutAreReadTheGeneralWay_data()
    {
        QTest::addColumn<QList<int>>("order"); // the field numbers in the order they are written
        QTest::addColumn<int>("changedField"); // -1: none
        QTest::addColumn<QByteArray>("changedValue");
        QTest::addColumn<QByteArray>("extraPairs"); // after the fields
        QTest::addColumn<QString>("expectedError"); // empty: the record is read

        QList<int> inOrder;
        for (int number = 0; number < 20; ++number)
            inOrder.append(number);
        QList<int> reversed(inOrder.rbegin(), inOrder.rend());
        QList<int> withoutSubject = inOrder;
        withoutSubject.removeOne(2);
        const QByteArray number = '\x01' + leDouble(3);
        // One attachment whose size was written as a whole real number, not as an integer.
        const QByteArray realSizedAttachment = "\x0a" + le32(1) + "\x22\x04" + '\x00' + text("a.txt") + '\x01'
            + text("text/plain") + '\x02' + text("att") + "\x03\x02" + leDouble(5);

        QTest::newRow("as written") << inOrder << -1 << QByteArray() << QByteArray() << QString();
        QTest::newRow("fields in reverse order") << reversed << -1 << QByteArray() << QByteArray() << QString();
        QTest::newRow("an unknown field after them")
            << inOrder << -1 << QByteArray() << QByteArray('\x28' + text("new")) << QString();
        QTest::newRow("an attachment of another layout") << inOrder << 12 << realSizedAttachment << QByteArray()
                                                         << QString();
        QTest::newRow("an attachment that is a text") << inOrder << 12 << QByteArray("\x0a" + le32(1) + text("a"))
                                                      << QByteArray() << u"field 12 holds"_s;
        QTest::newRow("more attachments than bytes") << inOrder << 12 << QByteArray("\x0a" + le32(100000))
                                                     << QByteArray() << u"Not enough bytes available."_s;
        QTest::newRow("a field missing") << withoutSubject << -1 << QByteArray() << QByteArray()
                                         << u"field 2 is missing"_s;
        QTest::newRow("a late field of another kind") << inOrder << 18 << number << QByteArray()
                                                      << u"field 18 holds"_s;
        QTest::newRow("a later pair replacing a field of another kind")
            << inOrder << 18 << number << QByteArray('\x12' + text("thread")) << QString();
    }

    void recordsInAnotherLayoutAreReadTheGeneralWay()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, changedField);
        QFETCH(QByteArray, changedValue);
        QFETCH(QByteArray, extraPairs);
        QFETCH(QString, expectedError);

        const int extraCount = extraPairs.isEmpty() ? 0 : 1;
        QByteArray record = QByteArray(1, '\x21') + char(order.size() + extraCount);
        for (const int number : order) {
            record += char(number);
            if (number == changedField)
                record += changedValue;
            else
                record += number == 2 ? text("Subject") : emptyField(number);
        }
        record += extraPairs;

        HiveService &reopened = reopenWithOnly(record);
        const auto outcome = waitForOutcome(reopened.loadEmails());
        if (!expectedError.isEmpty()) {
            QVERIFY2(outcome.errorMessage.contains(expectedError), qPrintable(outcome.errorMessage));
            return;
        }
        QVERIFY2(outcome.errorKind.isEmpty(), qPrintable(outcome.errorMessage));
        const auto loaded = QCoro::waitFor(reopened.loadEmails());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first()->id, u"m"_s);
        QCOMPARE(loaded.first()->subject, u"Subject"_s);
        if (changedField == 12) {
            QCOMPARE(loaded.first()->attachments.size(), 1);
            QCOMPARE(loaded.first()->attachments.first().size, 5);
        }
        if (!extraPairs.isEmpty() && changedField == 18)
            QCOMPARE(loaded.first()->threadId, u"thread"_s);
    }

    // Bodies stay in the file after opening, and the bodies of a message just written go back
    // to it, and are read when first asked for; what comes back is what was written, also once
    // compaction moved the frames or a recovery cut the tail. A reply's bodies, a record within
    // the message's, do the same.
    void bodiesReadOnDemandAreTheBodiesWritten_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("after");
        const QList<std::pair<const char *, QString>> bodies = {
            {"non-ASCII", u"\uFEFFGrüße aus Köln 🙂\nZoë"_s},
            {"empty", QString()},
            {"over 16 KiB", u"Łódź 🙂 a line of the body\n"_s.repeated(800)},
        };
        for (const char *after : {"the write", "its compaction", "reopening", "compaction", "recovery"}) {
            for (const auto &[name, body] : bodies)
                QTest::newRow(QByteArray(name + QByteArrayLiteral(", after ") + after).constData())
                    << body << QString::fromLatin1(after);
        }
    }

    void bodiesReadOnDemandAreTheBodiesWritten()
    {
        QFETCH(QString, body);
        QFETCH(QString, after);
        const QString html = u"<p>" + body + u"</p>";
        // Frames before and after the message's own: "early" is rewritten (so compaction moves
        // the message's frame), "late" is the last frame (a recovery cuts it).
        auto early = message(u"early"_s);
        early->textData = u"early body ✓"_s;
        auto subject = message(u"subject"_s);
        subject->textData = body;
        subject->textHtml = html;
        const QString answered = u"the answered text, » quoted «"_s;
        auto replied = message(u"replied"_s);
        replied->textData = answered;
        subject->reply = replied;
        auto late = message(u"late"_s);
        late->textData = u"late body"_s;
        for (const auto &email : {early, subject, late})
            QVERIFY(waitForOutcome(m_hive->saveEmail(email)).errorKind.isEmpty());
        const auto check = [&](const std::shared_ptr<Email> &stored, const std::shared_ptr<Email> &storedEarly) {
            QVERIFY(stored);
            QCOMPARE(stored->textData.isInStore(), !body.isEmpty());
            QCOMPARE(stored->textData.isEmpty(), body.isEmpty());
            QCOMPARE(stored->textData.toString(), body);
            QVERIFY(stored->textHtml.isInStore());
            QCOMPARE(stored->textHtml.toString(), html);
            QVERIFY(!stored->textData.isInStore());
            const auto *reply = std::get_if<std::shared_ptr<Email>>(&stored->reply);
            QVERIFY(reply && *reply);
            QVERIFY((*reply)->textData.isInStore());
            QCOMPARE((*reply)->textData.toString(), answered);
            QCOMPARE(storedEarly->textData.toString(), u"early body ✓"_s);
        };

        if (after == u"the write" || after == u"its compaction") {
            // The very records written, with no opening between: as small as those read back.
            QVERIFY(early->textData.isInStore());
            QVERIFY(late->textData.isInStore());
            QVERIFY(!late->textHtml.isInStore()); // empty, as a reading leaves it
            if (after == u"its compaction") {
                // "early" is written again (its body read back, then left in its new frame) and
                // its old frame dies: the compaction moves the others' frames towards the front.
                QVERIFY(waitForOutcome(m_hive->updateEmailTag(u"early"_s, {u"ARCHIVED"_s})).errorKind.isEmpty());
                QVERIFY(early->textData.isInStore());
                const auto box = m_hive->store().box(HiveService::emailsBox);
                QVERIFY(box);
                const qint64 before = box->fileLength();
                QCoro::waitFor(box->compact());
                QVERIFY(box->fileLength() < before);
            }
            check(subject, early);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(late->textData.toString(), u"late body"_s);
            // And the file holds what a reopening reads.
            HiveService &reopened = openStore();
            const auto loaded = QCoro::waitFor(reopened.loadEmails());
            QCOMPARE(loaded.size(), 3);
            return;
        }

        if (after == u"recovery") {
            // One flipped byte in the last frame: the opening cuts it (and keeps it beside the box).
            QCoro::waitFor(m_hive->onClose());
            QFile file(dataFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 at = file.size() - 6;
            QVERIFY(file.seek(at));
            char byte = 0;
            QVERIFY(file.getChar(&byte));
            QVERIFY(file.seek(at));
            QVERIFY(file.putChar(char(byte ^ 0x01)));
            file.close();
        }
        HiveService &reopened = openStore();
        auto loaded = QCoro::waitFor(reopened.loadEmails());
        QCOMPARE(loaded.size(), after == u"recovery" ? 2 : 3);
        if (after == u"compaction") {
            // "early" is written again: its body comes into memory, its old frame dies.
            QVERIFY(waitForOutcome(reopened.updateEmailTag(u"early"_s, {u"ARCHIVED"_s})).errorKind.isEmpty());
            const auto box = reopened.store().box(HiveService::emailsBox);
            QVERIFY(box);
            const qint64 before = box->fileLength();
            QCoro::waitFor(box->compact());
            QVERIFY(box->fileLength() < before);
            loaded = QCoro::waitFor(reopened.loadEmails());
        }
        const auto find = [&loaded](const QString &id) {
            const auto it = std::find_if(loaded.cbegin(), loaded.cend(), [&id](const auto &e) { return e->id == id; });
            return it == loaded.cend() ? nullptr : *it;
        };
        check(find(u"subject"_s), find(u"early"_s));
    }

    // A body read after its bytes on disk changed, or after the store closed, fails with a store
    // error: never a crash, never other text; the screens get an empty text and the error notice.
    // A store of many megabytes is opened in parts, one thread each: the bodies every part left
    // in the file read back as they were written.
    void bodiesOfAStoreOpenedInPartsReadBack()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("With one processor the store is opened in one part.");
        const auto bodyOf = [](int i) { return u"Body %1 — grüße, "_s.arg(i).repeated(400); };
        QList<std::pair<BoxKey, BoxValue>> entries;
        for (int i = 0; i < 3000; ++i) {
            auto email = message(u"m%1"_s.arg(i, 4, 10, QChar(u'0')));
            email->textData = bodyOf(i);
            entries.append({email->id, BoxValue(email)});
        }
        QCoro::waitFor(m_hive->loadEmails()); // the store is open
        const auto box = m_hive->store().box(HiveService::emailsBox);
        QVERIFY(box);
        QCoro::waitFor(box->putAll(std::move(entries)));
        QVERIFY(box->fileLength() > 16 * 1024 * 1024); // two parts of at least 8 MiB

        HiveService &reopened = openStore();
        const auto loaded = QCoro::waitFor(reopened.loadEmails());
        QCOMPARE(loaded.size(), 3000);
        for (const auto &email : loaded) {
            QVERIFY(email->textData.isInStore());
            QCOMPARE(email->textData.toString(), bodyOf(email->id.mid(1).toInt()));
        }
    }

    void bodyThatCannotBeReadGivesAStoreError_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("a flipped byte") << u"flip"_s << u"checksum mismatch"_s;
        QTest::newRow("the file cut short") << u"cut"_s << u"ends before it"_s;
        QTest::newRow("the store closed") << u"close"_s << u"closed"_s;
    }

    void bodyThatCannotBeReadGivesAStoreError()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expectedError);
        auto email = message(u"m"_s);
        email->textData = u"the body, long enough to be hit in the middle"_s;
        QVERIFY(waitForOutcome(m_hive->saveEmail(email)).errorKind.isEmpty());
        HiveService &reopened = openStore();
        const auto loaded = QCoro::waitFor(reopened.loadEmails());
        QCOMPARE(loaded.size(), 1);
        const auto stored = loaded.first();
        QVERIFY(stored->textData.isInStore());

        if (damage == u"close") {
            QCoro::waitFor(reopened.onClose());
        } else {
            QFile file(dataFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray all = file.readAll();
            const qint64 at = all.indexOf("long enough");
            QVERIFY(at > 0);
            if (damage == u"flip") {
                QVERIFY(file.seek(at));
                QVERIFY(file.putChar('L'));
            } else {
                QVERIFY(file.resize(at));
            }
            file.close();
        }
        try {
            stored->textData.toString();
            QFAIL("the damaged body was read");
        } catch (const BoxError &error) {
            QVERIFY2(error.message().contains(expectedError), qPrintable(error.message()));
        }
        const qsizetype shown = m_world->notices().size();
        QCOMPARE(stored->textData.textForScreen(), QString());
        QTRY_COMPARE(m_world->notices().size(), shown + 1);
        QCOMPARE(m_world->notices().constLast(), (Notice{Notice::Kind::Error, notice_texts::somethingWentWrong}));
    }

    // Today's import of N messages opened and parsed a broken box N times on the UI thread.
    void storeThatFailsToOpenIsTriedOnceAndCallsFailCleanly()
    {
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        QDir().mkpath(storeDir());
        const QByteArray unreadable = frame("good", QByteArray("\x21\x01\x00", 3) + text("good"));
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(unreadable);
        file.close();

        StoreErrors errors;
        HiveService hive(storeDir());
        QCoro::waitFor(hive.init());
        const auto first = waitForOutcome(hive.loadEmails());
        QVERIFY(!first.errorKind.isEmpty());
        QVERIFY2(first.errorMessage.contains(u"cannot be used until the program starts again"),
                 qPrintable(first.errorMessage));
        QVERIFY2(first.errorMessage.contains(u"good"), qPrintable(first.errorMessage));
        QCOMPARE(errors.lines, QStringList{first.errorMessage});

        // Were the box opened again, these calls would now find an empty, healthy file.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        const QStringList messages{
            waitForOutcome(hive.saveEmail(message(QStringLiteral("new")))).errorMessage,
            waitForOutcome(hive.getEmail(QStringLiteral("new"))).errorMessage,
            waitForOutcome(hive.loadEmails()).errorMessage,
            waitForOutcome(hive.pinEmail(QStringLiteral("new"))).errorMessage,
            waitForOutcome(hive.updateEmailTag(QStringLiteral("new"), {})).errorMessage,
            waitForOutcome(hive.deleteEmail(QStringLiteral("new"))).errorMessage,
        };
        QCOMPARE(messages, QStringList(messages.size(), first.errorMessage));
        QCOMPARE(errors.lines.size(), 1);
        QCOMPARE(QFileInfo(dataFile()).size(), 0);
        QVERIFY(!QFileInfo::exists(storeDir() + QStringLiteral("/emails.lock")));
        // Said once, with the reason, instead of an empty mailbox without a word.
        QTRY_COMPARE(m_world->notices().size(), 1);
        const QString notice = m_world->notices().constFirst().text;
        QVERIFY2(notice.startsWith(notice_texts::storeNotOpened(storeDir(), {}).section(u'(', 0, 0))
                     && notice.contains(u"good"),
                 qPrintable(notice));
        QCoro::waitFor(hive.onClose());
    }

    // A store whose lock another program holds (this one runs once per data folder) is not left
    // as an empty mailbox without a word: the user is told, and the files stay untouched.
    void storeHeldByAnotherProgramIsSaid()
    {
        QVERIFY(waitForOutcome(m_hive->saveEmail(message(QStringLiteral("kept")))).errorKind.isEmpty());
        const QByteArray before = [this] {
            QFile file(dataFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        StoreErrors errors;
        HiveService second(storeDir());
        QCoro::waitFor(second.init());
        const auto first = waitForOutcome(second.loadEmails());
        QVERIFY2(first.errorMessage.contains(u"already open in another process"), qPrintable(first.errorMessage));
        QTRY_COMPARE(m_world->notices().size(), 1);
        QCOMPARE(m_world->notices().constFirst(), (Notice{Notice::Kind::Error, notice_texts::storeInUse(storeDir())}));
        QCOMPARE(waitForOutcome(second.getEmail(QStringLiteral("kept"))).errorMessage, first.errorMessage);
        QCOMPARE(errors.lines.size(), 1);

        // The holder goes on as before.
        QVERIFY(QCoro::waitFor(m_hive->getEmail(QStringLiteral("kept"))));
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCoro::waitFor(second.onClose());
    }

    // A store that can be read but not written (another user's folder, a read-only disk) shows
    // its mail and says that changes are not saved, instead of an empty mailbox; changes last for
    // the run, and the files stay as they were.
    void storeThatCannotBeWrittenShowsItsMailAndSaysSo()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("takes write access away through file modes");
#else
        for (const QString &id : {u"a"_s, u"b"_s})
            QVERIFY(waitForOutcome(m_hive->saveEmail(message(id))).errorKind.isEmpty());
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        const auto files = [this] {
            QMap<QString, QByteArray> contents;
            for (const QString &name : QDir(storeDir()).entryList(QDir::Files)) {
                QFile file(storeDir() + u'/' + name);
                contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
            }
            return contents;
        };
        const auto before = files();
        {
            const NotWritable access(storeDir(), false);
            HiveService hive(storeDir());
            QCoro::waitFor(hive.init());
            QCOMPARE(QCoro::waitFor(hive.loadEmails()).size(), 2);
            QVERIFY(hive.isReadOnly());
            QTRY_COMPARE(m_world->notices().size(), 1);
            const QString notice = m_world->notices().constFirst().text;
            QVERIFY2(notice.startsWith(notice_texts::storeReadOnly(storeDir(), {}).section(u'(', 0, 0)), qPrintable(notice));

            QVERIFY(waitForOutcome(hive.pinEmail(u"a"_s)).errorKind.isEmpty());
            QVERIFY(waitForOutcome(hive.saveEmail(message(u"new"_s))).errorKind.isEmpty());
            QVERIFY(waitForOutcome(hive.deleteEmail(u"b"_s)).errorKind.isEmpty());
            QVERIFY(QCoro::waitFor(hive.getEmail(u"a"_s))->tags.contains(u"PINNED"_s));
            QVERIFY(QCoro::waitFor(hive.getEmail(u"new"_s)));
            QVERIFY(!QCoro::waitFor(hive.getEmail(u"b"_s)));
            QCoro::waitFor(hive.onClose());
            // Every change was taken without a word more: the user was told once.
            QCOMPARE(m_world->notices().size(), 1);
            QCOMPARE(files(), before);
        }
        const auto reopened = QCoro::waitFor(openStore().loadEmails());
        QCOMPARE(reopened.size(), 2);
        QVERIFY(!reopened.first()->tags.contains(u"PINNED"_s));
#endif
    }

    void mailAndSettingsArePrivate()
    {
        // A folder an older version left readable by everyone is narrowed.
        QVERIFY(QFile::setPermissions(m_world->dataDir(), kReadableByAll));
        QCOMPARE(dataDirectory(), m_world->dataDir());
        QCOMPARE(QFile::permissions(m_world->dataDir()), kOwnerOnlyFolder);

        QCoro::waitFor(m_hive->saveEmail(message(QStringLiteral("a"))));
        QCOMPARE(QFile::permissions(storeDir()), kOwnerOnlyFolder);
        QCOMPARE(QFile::permissions(dataFile()), kOwnerOnly);
        QCOMPARE(QFile::permissions(storeDir() + QStringLiteral("/emails.lock")), kOwnerOnly);
        // Enough tag changes for the box to compact itself: the new file is as private.
        for (int i = 0; i < 70; ++i)
            QCoro::waitFor(m_hive->updateEmailTag(QStringLiteral("a"), {QString::number(i)}));
        const auto box = QCoro::waitFor(m_hive->store().openBox(HiveService::emailsBox));
        QTRY_VERIFY(!box->isCompacting());
        QVERIFY(box->deadEntries() < 61);
        QCOMPARE(QFile::permissions(dataFile()), kOwnerOnly);

        const QString settings = m_world->dataDir() + QStringLiteral("/prefs.ini");
        for (const bool existed : {false, true}) {
            if (existed)
                QVERIFY(QFile::setPermissions(settings, QFileDevice::Permissions(0x6644)));
            SharedPreferencesService preferences(nullptr, settings);
            QCoro::waitFor(preferences.setString(SharedPreferencesService::selectedProfileKey,
                                                 QStringLiteral("me@example.com")));
            QCOMPARE(QFile::permissions(settings), kOwnerOnly);
        }
    }

    // Earlier versions kept the data one folder deeper ("Ostrel/Ostrel"). The first start moves
    // the store and the settings up whole and the mail is read from the new place; a file that the
    // new place already holds stays behind, with the old folder, instead of being overwritten.
    // (The move runs once per process: no other test here looks for the data folder without
    // OSTREL_DATA_DIR.)
    void storeInTheOldDataFolderMovesUp()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString newFolder = home.filePath(QStringLiteral("Ostrel"));
        const QString oldFolder = newFolder + QStringLiteral("/Ostrel");
        {
            HiveService old(oldFolder + QStringLiteral("/store"));
            QCoro::waitFor(old.init());
            QVERIFY(waitForOutcome(old.saveEmail(message(QStringLiteral("moved")))).errorKind.isEmpty());
            QCoro::waitFor(old.onClose());
        }
        const auto writeFile = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        writeFile(oldFolder + QStringLiteral("/settings.ini"), "[General]\nselectedProfile=old@example.com\n");
        writeFile(oldFolder + QStringLiteral("/window.ini"), "old");
        writeFile(newFolder + QStringLiteral("/window.ini"), "new");

        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qunsetenv("OSTREL_DATA_DIR");
        const auto restore = qScopeGuard([this] {
            qunsetenv("XDG_DATA_HOME");
            qputenv("OSTREL_DATA_DIR", m_world->dataDir().toUtf8());
        });
        QCOMPARE(dataDirectory(), newFolder);
        QCOMPARE(QFile::permissions(newFolder), kOwnerOnlyFolder);
        QVERIFY(QFileInfo::exists(newFolder + QStringLiteral("/settings.ini")));
        QCOMPARE(QDir(oldFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("window.ini")});
        QFile kept(newFolder + QStringLiteral("/window.ini"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("new"));

        HiveService moved(dataDirectory() + QStringLiteral("/store"));
        QCoro::waitFor(moved.init());
        const std::shared_ptr<Email> found = QCoro::waitFor(moved.getEmail(QStringLiteral("moved")));
        QVERIFY(found);
        QCOMPARE(found->id, QStringLiteral("moved"));
        QCoro::waitFor(moved.onClose());

        // Once the leftover is gone, nothing is left of the old folder at the next move.
        QVERIFY(QFile::remove(oldFolder + QStringLiteral("/window.ini")));
        QCOMPARE(moveDataUp(oldFolder, newFolder), QStringList());
        QVERIFY(!QFileInfo::exists(oldFolder));
    }

    // A flipped bit in the middle of the box costs the one record it hit: the frames after it
    // are kept, the damaged bytes set aside, and the user told how many and where. A release
    // build keeps the store's warnings, so the log says it too.
    void damagedMiddleFrameIsSetAsideAndTheFramesAfterItKept()
    {
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        logger::applyFilterRules(false);
        const auto restore = qScopeGuard([] { logger::applyFilterRules(true); });

        QByteArray damaged = frame("b", text("second"));
        damaged[10] = char(damaged[10] ^ 0x01);
        const QByteArray intact = frame("a", text("first"));
        const QByteArray after = frame("c", text("third"));
        QDir().mkpath(storeDir());
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(intact + damaged + after);
        file.close();

        QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Box \"emails\": dropped %1 bytes from offset %2 \\(checksum "
                                               "mismatch\\); they were saved to .+/emails\\.box\\.damaged-.+\\. "
                                               "They held 1 record\\.$")
                                                                  .arg(damaged.size())
                                                                  .arg(intact.size())));
        const auto loaded = waitForOutcome(openStore().loadEmails());
        QVERIFY(loaded.errorKind.isEmpty());
        const auto box = QCoro::waitFor(m_hive->store().openBox(HiveService::emailsBox));
        QCOMPARE(box->keys(), (QList<BoxKey>{u"a"_s, u"c"_s}));
        const QStringList kept = QDir(storeDir()).entryList({QStringLiteral("emails.box.damaged-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = storeDir() + u'/' + kept.first();
        QFile side(keptPath);
        QVERIFY(side.open(QIODevice::ReadOnly));
        QCOMPARE(side.readAll(), damaged);
        QFile now(dataFile());
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), intact + after);
        QTRY_COMPARE(m_world->notices().size(), 1);
        QCOMPARE(m_world->notices().constFirst(), (Notice{Notice::Kind::Error, notice_texts::storeRecovered(1, true, {keptPath})}));
        QVERIFY(!logStore().isInfoEnabled());
        QVERIFY(logStore().isWarningEnabled());

        // The next opening finds a clean file: nothing more is set aside or told.
        QVERIFY(waitForOutcome(openStore().loadEmails()).errorKind.isEmpty());
        QCOMPARE(QDir(storeDir()).entryList({QStringLiteral("emails.box.damaged-*")}, QDir::Files).size(), 1);
        QCOMPARE(m_world->notices().size(), 1);
    }

    // A box replaced by another program's file keeps nothing: the notice says so instead of
    // "everything else was kept", and the file is set aside whole.
    void anotherProgramsFileIsSetAsideAndSaidToKeepNothing()
    {
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        const QByteArray foreign = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4000, '\x5a');
        QDir().mkpath(storeDir());
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
        file.close();

        QVERIFY(waitForOutcome(openStore().loadEmails()).errorKind.isEmpty());
        const QStringList kept = QDir(storeDir()).entryList({QStringLiteral("emails.box.damaged-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QFile side(storeDir() + u'/' + kept.first());
        QVERIFY(side.open(QIODevice::ReadOnly));
        QCOMPARE(side.readAll(), foreign);
        QTRY_COMPARE(m_world->notices().size(), 1);
        QVERIFY2(m_world->notices().constFirst().text.contains(QStringLiteral("Nothing readable was left.")),
                 qPrintable(m_world->notices().constFirst().text));
    }

    void startSequenceRegistersTheStore()
    {
        QCoro::waitFor(m_hive->onClose());
        m_hive.reset();
        QCoro::waitFor(ServicesInitializer::initServices());
        auto &hive = ServiceRegistry::instance().find<HiveService>();
        QCOMPARE(hive.directory(), m_world->dataDir());
        QVERIFY(QCoro::waitFor(hive.loadEmails()).isEmpty());
        QCoro::waitFor(hive.onClose());
    }
};

// A GUI application: the services include the message body, a rich-text document.
QTEST_MAIN(TestMailStore)
#include "TestMailStore.moc"
