// The ostrel-box executable on the program's own mail box: HiveService writes the messages, the
// tool prints them with their field names, and reading them changes no byte of any file.
#include "domain/email/EmailAdapters.h"
#include "domain/system/HiveService.h"
#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxTaskWait.h"
#include "platform/boxstore/GenericRecord.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The exit code starts at -1, which is none of the codes runBoxTool returns, so a run that failed
// to complete cannot pass for a result of the tool.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the built executable as a separate process and collects its output. If it fails to start,
// crashes or takes longer than 60 seconds, the caller gets the untouched Run with exit code -1 and
// empty output.
Run runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(OSTREL_BOX_EXECUTABLE), arguments);
    Run run;
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

// Every file of the directory with its bytes.
QMap<QString, QByteArray> snapshot(const QString &directory)
{
    QMap<QString, QByteArray> files;
    const QDir dir(directory);
    // Hidden and system files are listed too, so a lock or temporary file left behind by the tool
    // would show up as a difference between two snapshots.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

Attachment attachment(const QString &filename, const QString &mimeType, const QString &id, qint64 size)
{
    Attachment a;
    a.filename = filename;
    a.mimeType = mimeType;
    a.attachmentId = id;
    a.size = size;
    return a;
}

// A message with every field filled in, other scripts included, two attachments, and a reply held
// as a whole message whose own reply is an id.
std::shared_ptr<Email> fullMessage()
{
    // The inner message sets only some fields; the others keep their defaults, which expectedDump
    // fills in through emptyFieldsExcept.
    auto replied = std::make_shared<Email>();
    replied->id = QStringLiteral("m0-earlier");
    replied->subject = QStringLiteral("Agenda");
    replied->tags = {QStringLiteral("INBOX")};
    replied->attachments = {attachment(QStringLiteral("agenda.pdf"), QStringLiteral("application/pdf"),
                                       QStringLiteral("att-0"), 2048)};
    // The three messages together cover the forms a reply can take: an id as text here, a held
    // message in the outer email, and none in plainMessage.
    replied->reply = QStringLiteral("m-root");

    auto email = std::make_shared<Email>();
    email->id = QStringLiteral("m1-full");
    // Umlauts, a dash, a check mark, and in the subject Japanese characters and an emoji outside
    // the basic plane have to survive both the box file and the JSON text.
    email->emailPreview = QStringLiteral("Grüße aus Köln — bis morgen ✓");
    email->subject = QStringLiteral("Re: Agenda 会議 🙂");
    email->deliveredTo = QStringLiteral("me@example.org");
    email->replyTo = QStringLiteral("zoe@example.com");
    email->receivedFrom = QStringLiteral("Zoë Müller <zoe@example.com>");
    email->receivedDate = QStringLiteral("2024-03-05T08:15:30.250Z");
    email->googleLabels = {QStringLiteral("INBOX"), QStringLiteral("IMPORTANT")};
    // The line breaks have to come back unchanged after being escaped in the JSON output.
    email->textData = QStringLiteral("Hallo,\n\nGrüße aus Köln.\n-- \nZoë\n");
    email->user = QStringLiteral("user-42");
    email->cc = QStringLiteral("a@example.com, b@example.com");
    email->bcc = QStringLiteral("c@example.com");
    // The second attachment has size 0, which must be printed as 0 and not be left out.
    email->attachments = {attachment(QStringLiteral("Übersicht.xlsx"), QStringLiteral("application/vnd.ms-excel"),
                                     QStringLiteral("att-1"), 123456),
                          attachment(QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"),
                                     QStringLiteral("att-2"), 0)};
    email->provider = QStringLiteral("IMAP");
    email->senderName = QStringLiteral("Zoë Müller");
    email->textHtml = QStringLiteral("<p>Grüße aus <b>Köln</b></p>");
    email->tags = {QStringLiteral("INBOX"), QStringLiteral("UNREAD")};
    email->providerEmailId = QStringLiteral("p-1");
    email->threadId = QStringLiteral("t-1");
    email->reply = replied;
    return email;
}

// Empty texts and lists, the default user, no reply.
std::shared_ptr<Email> plainMessage()
{
    auto email = std::make_shared<Email>();
    email->id = QStringLiteral("m2-plain");
    return email;
}

// Builds the expected fields of a message by starting from all twenty at their defaults and laying
// the given ones over them. The user is the one text whose default is taken from
// Email::defaultUserId().
QJsonObject emptyFieldsExcept(const QJsonObject &set)
{
    QJsonObject fields{
        {QStringLiteral("id"), QString()},           {QStringLiteral("emailPreview"), QString()},
        {QStringLiteral("subject"), QString()},      {QStringLiteral("deliveredTo"), QString()},
        {QStringLiteral("replyTo"), QString()},      {QStringLiteral("receivedFrom"), QString()},
        {QStringLiteral("receivedDate"), QString()}, {QStringLiteral("googleLabels"), QJsonArray()},
        {QStringLiteral("textData"), QString()},     {QStringLiteral("user"), Email::defaultUserId()},
        {QStringLiteral("cc"), QString()},           {QStringLiteral("bcc"), QString()},
        {QStringLiteral("attachments"), QJsonArray()}, {QStringLiteral("provider"), QString()},
        {QStringLiteral("senderName"), QString()},   {QStringLiteral("textHtml"), QString()},
        {QStringLiteral("tags"), QJsonArray()},      {QStringLiteral("providerEmailId"), QString()},
        {QStringLiteral("threadId"), QString()},     {QStringLiteral("reply"), QJsonValue::Null},
    };
    // Inserting replaces the default under the same name. A name that is not among the twenty
    // would be added as an extra field and make the comparison fail.
    for (auto it = set.begin(); it != set.end(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

// The dump of the two messages, written out by hand.
QJsonObject expectedDump()
{
    // The type is written as the number 1 and not taken from EmailAdapter::kTypeId, so a change of
    // the id shows up as a failure here. The field names are spelled out for the same reason,
    // independent of the table in the tool.
    const QJsonObject replied{
        {QStringLiteral("type"), 1},
        {QStringLiteral("fields"),
         emptyFieldsExcept({
             {QStringLiteral("id"), QStringLiteral("m0-earlier")},
             {QStringLiteral("subject"), QStringLiteral("Agenda")},
             {QStringLiteral("tags"), QJsonArray{QStringLiteral("INBOX")}},
             {QStringLiteral("attachments"),
              QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("agenda.pdf")},
                                     {QStringLiteral("mimeType"), QStringLiteral("application/pdf")},
                                     {QStringLiteral("attachmentId"), QStringLiteral("att-0")},
                                     {QStringLiteral("size"), 2048}}}},
             {QStringLiteral("reply"), QStringLiteral("m-root")},
         })}};
    // All twenty fields are listed, as fullMessage sets each of them. The attachments are plain
    // field objects without a type, while the reply is a whole record with type and fields.
    const QJsonObject full{
        {QStringLiteral("type"), 1},
        {QStringLiteral("fields"),
         QJsonObject{
             {QStringLiteral("id"), QStringLiteral("m1-full")},
             {QStringLiteral("emailPreview"), QStringLiteral("Grüße aus Köln — bis morgen ✓")},
             {QStringLiteral("subject"), QStringLiteral("Re: Agenda 会議 🙂")},
             {QStringLiteral("deliveredTo"), QStringLiteral("me@example.org")},
             {QStringLiteral("replyTo"), QStringLiteral("zoe@example.com")},
             {QStringLiteral("receivedFrom"), QStringLiteral("Zoë Müller <zoe@example.com>")},
             {QStringLiteral("receivedDate"), QStringLiteral("2024-03-05T08:15:30.250Z")},
             {QStringLiteral("googleLabels"), QJsonArray{QStringLiteral("INBOX"), QStringLiteral("IMPORTANT")}},
             {QStringLiteral("textData"), QStringLiteral("Hallo,\n\nGrüße aus Köln.\n-- \nZoë\n")},
             {QStringLiteral("user"), QStringLiteral("user-42")},
             {QStringLiteral("cc"), QStringLiteral("a@example.com, b@example.com")},
             {QStringLiteral("bcc"), QStringLiteral("c@example.com")},
             {QStringLiteral("attachments"),
              QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("Übersicht.xlsx")},
                                     {QStringLiteral("mimeType"), QStringLiteral("application/vnd.ms-excel")},
                                     {QStringLiteral("attachmentId"), QStringLiteral("att-1")},
                                     {QStringLiteral("size"), 123456}},
                         QJsonObject{{QStringLiteral("filename"), QStringLiteral("photo.jpg")},
                                     {QStringLiteral("mimeType"), QStringLiteral("image/jpeg")},
                                     {QStringLiteral("attachmentId"), QStringLiteral("att-2")},
                                     {QStringLiteral("size"), 0}}}},
             {QStringLiteral("provider"), QStringLiteral("IMAP")},
             {QStringLiteral("senderName"), QStringLiteral("Zoë Müller")},
             {QStringLiteral("textHtml"), QStringLiteral("<p>Grüße aus <b>Köln</b></p>")},
             {QStringLiteral("tags"), QJsonArray{QStringLiteral("INBOX"), QStringLiteral("UNREAD")}},
             {QStringLiteral("providerEmailId"), QStringLiteral("p-1")},
             {QStringLiteral("threadId"), QStringLiteral("t-1")},
             {QStringLiteral("reply"), replied},
         }}};
    const QJsonObject plain{{QStringLiteral("type"), 1},
                            {QStringLiteral("fields"), emptyFieldsExcept({{QStringLiteral("id"), QStringLiteral("m2-plain")}})}};
    // The dump maps a box name to an array of entries, each with its key and value; the key of a
    // message is its id. Arrays compare by position, so m1-full has to come before m2-plain, which
    // is also the order in which writeMailbox saves them.
    return QJsonObject{
        {QStringLiteral("emails"),
         QJsonArray{QJsonObject{{QStringLiteral("key"), QStringLiteral("m1-full")}, {QStringLiteral("value"), full}},
                    QJsonObject{{QStringLiteral("key"), QStringLiteral("m2-plain")}, {QStringLiteral("value"), plain}}}}};
}

// Leaves a closed mailbox with two messages in the directory. Each step is waited for before the
// next begins, and the close has finished before a caller runs the tool or opens a second
// HiveService on the same files.
void writeMailbox(const QString &directory)
{
    HiveService hive(directory);
    boxtask::wait(hive.init());
    boxtask::wait(hive.saveEmail(fullMessage()));
    boxtask::wait(hive.saveEmail(plainMessage()));
    boxtask::wait(hive.onClose());
}

// Runs the three reading commands and checks they changed nothing.
void readAndCompare(const QString &directory, const QJsonObject &expected)
{
    // Taken before the first command, so that a change made by any of the three would be seen at
    // the end. A failed check in this function returns only from here; the calling test carries on
    // with its next line.
    const auto before = snapshot(directory);
    // Makes sure there is a box to read: without it, comparing two snapshots of an empty directory
    // would prove nothing.
    QVERIFY(before.contains(QStringLiteral("emails.box")));

    // The expected object has only the key "emails", so the dump is limited to that box.
    const Run dump = runTool({QStringLiteral("dump"), directory, QStringLiteral("--box"), QStringLiteral("emails")});
    QCOMPARE(dump.exitCode, 0);
    QJsonParseError error{};
    // The parse error is checked on its own because invalid output would otherwise give an empty
    // object, and the comparison would fail without saying why.
    const QJsonDocument document = QJsonDocument::fromJson(dump.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // The order of the keys in an object does not matter to this comparison; the order of array
    // items does.
    QCOMPARE(document.object(), expected);

    const Run verify = runTool({QStringLiteral("verify"), directory});
    QCOMPARE(verify.exitCode, 0);
    // The two live entries are the messages saved by writeMailbox.
    QVERIFY2(verify.out.contains("live entries: 2"), verify.out.constData());
    QCOMPARE(runTool({QStringLiteral("stats"), directory}).exitCode, 0);

    // Compares names and bytes, so a file that was added, removed or rewritten fails the test.
    QCOMPARE(snapshot(directory), before);
}

} // namespace

// Each test works in a temporary directory of its own, so they share no files and can run in any
// order.
class TestBoxToolMail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dumpNamesTheMailFields();
    void readingWhileTheProgramHasTheBoxOpen();
    void verifyReportsAMessageTheProgramCannotRead();
};

// Covers the plain case, in which the mailbox has been closed before the tool reads it.
void TestBoxToolMail::dumpNamesTheMailFields()
{
    QTemporaryDir dir;
    writeMailbox(dir.path());
    readAndCompare(dir.path(), expectedDump());
}

// Runs the same checks while a HiveService holds the box open, then writes through that service to
// see that the reading did not disturb it.
void TestBoxToolMail::readingWhileTheProgramHasTheBoxOpen()
{
    QTemporaryDir dir;
    writeMailbox(dir.path());
    HiveService hive(dir.path());
    boxtask::wait(hive.init());
    // Loading both messages first shows that the service really has the box open and readable. The
    // snapshot in readAndCompare is taken after this point, so whatever opening the box did to the
    // directory is part of both sides of the comparison.
    QCOMPARE(boxtask::wait(hive.loadEmails()).size(), 2);
    readAndCompare(dir.path(), expectedDump());
    // The program's box is still usable after the tool looked at it.
    boxtask::wait(hive.updateEmailTag(QStringLiteral("m2-plain"), {QStringLiteral("ARCHIVED")}));
    // Reads the message back through the same service, so both an update and a read have to work
    // after the tool has run.
    QCOMPARE(boxtask::wait(hive.getEmail(QStringLiteral("m2-plain")))->tags, QStringList{QStringLiteral("ARCHIVED")});
    boxtask::wait(hive.onClose());
}

void TestBoxToolMail::verifyReportsAMessageTheProgramCannotRead()
{
    // A record of the mail type id with only its id: the program cannot open this box, so the tool
    // must not call it healthy.
    QTemporaryDir dir;
    {
        auto registry = std::make_shared<BoxRegistry>();
        // The generic adapter is registered under the mail type id in place of EmailAdapter, which
        // makes it possible to store a record under that id with fields missing.
        registry->registerAdapter(std::make_shared<GenericRecordAdapter>(EmailAdapter::kTypeId));
        const auto box = Box::open(dir.path(), HiveService::emailsBox, registry);
        // Only field 0, the id, is written. The first field absent is therefore number 1, which is
        // the one named in the message expected below.
        boxtask::wait(box->put(QStringLiteral("broken"),
                               std::make_shared<GenericRecord>(EmailAdapter::kTypeId,
                                                               QList<BoxFields::Field>{{0, QStringLiteral("broken")}})));
        // The box is closed before the snapshot is taken, so the writing is over when the tool
        // starts.
        boxtask::wait(box->close());
    }
    const auto before = snapshot(dir.path());

    const Run verify = runTool({QStringLiteral("verify"), dir.path()});
    // Exit code 1 stands for an entry that cannot be read, as opposed to 2 for a usage or I/O
    // error.
    QCOMPARE(verify.exitCode, 1);
    // The report has to contain both the general word and the reason given for the Email record,
    // so a failure for some other cause does not satisfy the test.
    QVERIFY2(verify.out.contains("unreadable") && verify.out.contains("Email field 1 is missing"),
             verify.out.constData());
    // The other two commands have to signal the unreadable entry as well, and the last comparison
    // checks that none of the three altered the damaged box.
    QCOMPARE(runTool({QStringLiteral("dump"), dir.path()}).exitCode, 1);
    QCOMPARE(runTool({QStringLiteral("stats"), dir.path()}).exitCode, 1);
    QCOMPARE(snapshot(dir.path()), before);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included below is
// required because the test class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBoxToolMail)
#include "tst_boxtool_mail.moc"
