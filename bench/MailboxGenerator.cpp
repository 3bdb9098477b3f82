/*
 * Builds made-up mail messages from a seed and an index, and hashes messages for comparison. Each
 * call of message() starts its own Rng from those two numbers and draws the contents in a fixed
 * order from the tables below, so nothing carries over from one message to the next. The draws
 * form one sequence: adding, removing or moving one changes what is drawn after it, and resizing a
 * table changes what existing seeds generate. emailFingerprint() folds the fields of a message,
 * also in a fixed order, into a 64-bit value.
 */
#include "MailboxGenerator.h"

#include <QDateTime>
#include <QStringView>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Each step can be undone, so different inputs never give the same output. The added constant
// keeps 0 from mapping to 0.
quint64 mix(quint64 x)
{
    // splitmix64's finaliser: every input bit reaches every output bit.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The state steps by a fixed odd amount and mix() scrambles it, so it passes through all 2^64
// values before it repeats.
class Rng
{
public:
    explicit Rng(quint64 state)
        : m_state(state)
    {
    }
    quint64 next()
    {
        m_state += 0x9E3779B97F4A7C15ULL;
        return mix(m_state);
    }
    // In [0, n); the bias of a plain modulo is far below anything measured here.
    int below(int n) { return int(next() % quint64(n)); }
    // Both ends are included: between(6, 16) is 6 + below(11). below() needs a positive count, so
    // high must not be less than low.
    int between(int low, int high) { return low + below(high - low + 1); }
    bool percent(int p) { return below(100) < p; }
    template <typename T, std::size_t N>
    const T &pick(const std::array<T, N> &items)
    {
        return items[std::size_t(below(int(N)))];
    }

private:
    quint64 m_state;
};

QString hex(quint64 value, int digits)
{
    // Keeps the low 4 * digits bits, so the text is never longer than digits: for 8 digits the
    // mask is (1 << 32) - 1. Sixteen digits need their own case because shifting a 64-bit number
    // by 64 is undefined.
    return QStringLiteral("%1").arg(value & (digits >= 16 ? ~0ULL : ((1ULL << (4 * digits)) - 1)), digits, 16,
                                    QLatin1Char('0'));
}

// Entries must not be empty, since sentence() and message() upper-case the first character of a
// word. They also go unescaped into the links of the HTML body, so they must hold no spaces,
// markup or percent signs.
constexpr std::array<QStringView, 160> kWords{
    u"the", u"meeting", u"project", u"report", u"update", u"schedule", u"budget", u"review", u"team", u"client",
    u"draft", u"version", u"please", u"attached", u"find", u"below", u"thanks", u"regards", u"tomorrow", u"today",
    u"morning", u"afternoon", u"deadline", u"proposal", u"contract", u"invoice", u"payment", u"account", u"order",
    u"delivery", u"shipment", u"question", u"answer", u"issue", u"ticket", u"support", u"release", u"feature",
    u"design", u"document", u"summary", u"notes", u"agenda", u"minutes", u"call", u"video", u"office", u"remote",
    u"travel", u"hotel", u"flight", u"booking", u"confirm", u"confirmed", u"cancel", u"change", u"changes", u"request",
    u"approve", u"approved", u"pending", u"status", u"progress", u"quarter", u"results", u"numbers", u"figures",
    u"sales", u"marketing", u"launch", u"campaign", u"customer", u"feedback", u"survey", u"users", u"data", u"server",
    u"backup", u"migration", u"database", u"network", u"access", u"password", u"security", u"policy", u"training",
    u"workshop", u"session", u"slides", u"deck", u"presentation", u"lunch", u"dinner", u"coffee", u"weekend",
    u"holiday", u"vacation", u"leave", u"sick", u"doctor", u"family", u"birthday", u"party", u"gift", u"photos",
    u"album", u"music", u"concert", u"tickets", u"game", u"match", u"score", u"news", u"article", u"blog", u"post",
    u"comment", u"reply", u"forward", u"list", u"group", u"channel", u"newsletter", u"subscription", u"offer",
    u"discount", u"price", u"quote", u"estimate", u"cost", u"total", u"tax", u"receipt", u"refund", u"return",
    u"warranty", u"repair", u"service", u"appointment", u"reminder", u"note", u"idea", u"plan", u"goal", u"step",
    u"phase", u"milestone", u"risk", u"owner", u"and", u"with", u"for", u"about", u"from", u"into", u"after",
    u"before", u"while", u"again", u"soon"};

// Words of other scripts and accented Latin, for the messages that are not plain ASCII.
constexpr std::array<QStringView, 40> kForeignWords{
    u"Grüße", u"naïve", u"façade", u"smörgåsbord", u"Zürich", u"déjà", u"vu", u"résumé", u"crème", u"brûlée",
    u"Köln", u"Straße", u"mañana", u"año", u"señor", u"São", u"Paulo", u"Øresund", u"Łódź", u"Kraków",
    u"Привет", u"спасибо", u"встреча", u"отчёт", u"завтра", u"東京", u"会議", u"資料", u"確認", u"お願いします",
    u"データ", u"予定", u"报告", u"谢谢", u"✓", u"🙂", u"🎉", u"€", u"→", u"½"};

// A name part in two spellings. The address one has no accents, spaces or apostrophes: "Van Dijk"
// becomes vandijk.
struct Person
{
    QStringView display;
    QStringView ascii; // for the address
};

// Most correspondents have plain ASCII names; about one in six has an accented or non-Latin one.
constexpr std::array<Person, 20> kFirstNames{{
    {u"Alex", u"alex"},   {u"Maria", u"maria"}, {u"John", u"john"},   {u"Priya", u"priya"}, {u"Chen", u"chen"},
    {u"Fatima", u"fatima"}, {u"Lars", u"lars"}, {u"Sofia", u"sofia"}, {u"David", u"david"}, {u"Emma", u"emma"},
    {u"Noah", u"noah"},   {u"Olivia", u"olivia"}, {u"Lucas", u"lucas"}, {u"Mia", u"mia"}, {u"Ethan", u"ethan"},
    {u"Ava", u"ava"},     {u"Sam", u"sam"},     {u"Kim", u"kim"},     {u"Omar", u"omar"},   {u"Ines", u"ines"},
}};

constexpr std::array<Person, 12> kOtherFirstNames{{
    {u"José", u"jose"},   {u"Zoë", u"zoe"},     {u"Łukasz", u"lukasz"}, {u"Søren", u"soren"},
    {u"Renée", u"renee"}, {u"Jürgen", u"jurgen"}, {u"Chloé", u"chloe"}, {u"İlkay", u"ilkay"},
    {u"Александр", u"alexandr"}, {u"Наталья", u"natalya"}, {u"太郎", u"taro"}, {u"花子", u"hanako"},
}};

constexpr std::array<Person, 18> kLastNames{{
    {u"Smith", u"smith"},   {u"Garcia", u"garcia"}, {u"Rossi", u"rossi"},     {u"Nguyen", u"nguyen"},
    {u"Kowalski", u"kowalski"}, {u"Johansson", u"johansson"}, {u"Dubois", u"dubois"}, {u"Brown", u"brown"},
    {u"Wilson", u"wilson"}, {u"Taylor", u"taylor"}, {u"Martin", u"martin"},   {u"Lee", u"lee"},
    {u"Patel", u"patel"},   {u"Khan", u"khan"},     {u"Silva", u"silva"},     {u"Nakamura", u"nakamura"},
    {u"O'Brien", u"obrien"}, {u"Van Dijk", u"vandijk"},
}};

constexpr std::array<Person, 6> kOtherLastNames{{
    {u"Müller", u"mueller"}, {u"Ivanova", u"ivanova"}, {u"Schröder", u"schroeder"},
    {u"Núñez", u"nunez"},    {u"Åberg", u"aberg"},     {u"Yılmaz", u"yilmaz"},
}};

constexpr std::array<QStringView, 8> kDomains{u"example.com", u"example.org", u"example.net", u"mail.example.com",
                                               u"corp.example.com", u"uni.example.edu", u"shop.example.com",
                                               u"news.example.org"};

struct AttachmentKind
{
    QStringView stem;
    QStringView extension;
    QStringView mimeType;
};

constexpr std::array<AttachmentKind, 12> kAttachmentKinds{{
    {u"report-Q3", u"pdf", u"application/pdf"},
    {u"invoice", u"pdf", u"application/pdf"},
    {u"IMG_", u"jpg", u"image/jpeg"},
    {u"screenshot", u"png", u"image/png"},
    {u"Übersicht", u"xlsx", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"会議メモ", u"docx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"slides", u"pptx", u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"notes", u"txt", u"text/plain"},
    {u"archive", u"zip", u"application/zip"},
    {u"calendar", u"ics", u"text/calendar"},
    {u"contract_signed", u"pdf", u"application/pdf"},
    {u"photo-été", u"heic", u"image/heic"},
}};

constexpr std::array<QStringView, 6> kUserLabels{u"work", u"family", u"receipts", u"travel", u"later",
                                                  u"projects/2024"};

// Sender of the owner's own messages and recipient of the others. No contact can have this
// address, as the last-name tables hold no "morgan".
const QString kOwnerAddress = QStringLiteral("alex.morgan@example.org");

struct Contact
{
    QString name;
    QString address;
};

// Depends on the number alone, so a person keeps the same name and address in every message and
// for every seed. Person 21, unless mix() selects it for a special name, takes first name 21 % 20
// = 1 (Maria), last name (147 + 1) % 18 = 4 (Kowalski) and domain 64 % 8 = 0 (example.com). The
// number must not be negative.
Contact contact(int person)
{
    const auto p = std::size_t(person);
    // Of the people selected here, odd numbers get a special first name and even ones a special
    // last name, never both.
    const bool other = mix(p) % 6 == 0;
    const Person &first = other && p % 2 ? kOtherFirstNames[p % kOtherFirstNames.size()]
                                         : kFirstNames[p % kFirstNames.size()];
    const Person &last = other && p % 2 == 0 ? kOtherLastNames[(p / 2) % kOtherLastNames.size()]
                                             : kLastNames[(p * 7 + p / 20) % kLastNames.size()];
    const QStringView domain = kDomains[std::size_t(person * 3 + 1) % kDomains.size()];
    Contact c;
    c.name = first.display.toString() + u' ' + last.display;
    c.address = first.ascii.toString() + u'.' + last.ascii + u'@' + domain;
    return c;
}

QString word(Rng &rng, int foreignPercent)
{
    // With 0 percent the test stops before the draw, so an English message spends one number per
    // word and a mixed one spends two.
    if (foreignPercent > 0 && rng.percent(foreignPercent))
        return rng.pick(kForeignWords).toString();
    return rng.pick(kWords).toString();
}

QString sentence(Rng &rng, int foreignPercent)
{
    QString s;
    const int words = rng.between(6, 16);
    for (int i = 0; i < words; ++i) {
        QString w = word(rng, foreignPercent);
        // A comma can only stand before the words at i = 3 and i = 10, with a 30% chance;
        // elsewhere the test stops before the draw.
        if (i == 0)
            w[0] = w[0].toUpper();
        else
            s += i % 7 == 3 && rng.percent(30) ? QStringLiteral(", ") : QStringLiteral(" ");
        s += w;
    }
    s += rng.percent(15) ? u'?' : u'.';
    return s;
}

QString escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

// Cuts text to at most length UTF-16 units without splitting a surrogate pair.
QString cut(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // The last unit kept would be the first half of a pair, so it goes too: cutting "ab" plus an
    // emoji to 3 units leaves "ab", as the emoji takes units 3 and 4.
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace

MailboxGenerator::MailboxGenerator(quint64 seed)
    : m_seed(seed)
    , m_user(hex(mix(seed ^ 0x5555), 16) + hex(mix(seed ^ 0xAAAA), 8))
{
}

QString MailboxGenerator::idOf(qint64 index) const
{
    // The index must lie in 0 to 4294967295, because 8 digits keep only 32 bits. The inner mix()
    // stops seeds and indices from cancelling: with a plain XOR, seed 5 with index 3 and seed 6
    // with index 0 would share their noise.
    return hex(quint64(index), 8) + hex(mix(m_seed ^ mix(quint64(index))), 16);
}

std::optional<qint64> MailboxGenerator::indexOf(const QString &id)
{
    // Only the length and the hex prefix decide. The noise digits are not compared, as that would
    // take the seed, which a static method does not have.
    if (id.size() != 24)
        return std::nullopt;
    bool ok = false;
    const qint64 index = id.left(8).toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(index) : std::nullopt;
}

std::shared_ptr<Email> MailboxGenerator::message(qint64 index) const
{
    // Multiplying by an odd number and mixing are both reversible, so no two indices of one seed
    // start from the same state.
    Rng rng(mix(m_seed) ^ mix(quint64(index) * 0x2545F4914F6CDD1DULL));
    auto email = std::make_shared<Email>();
    email->id = idOf(index);
    email->user = m_user;

    // One message in seven is partly in other scripts; the rest are English.
    const int foreign = rng.percent(14) ? 12 : 0;

    const Contact sender = contact(rng.below(400));
    // The contact above is drawn for the owner's messages too; there it becomes the recipient
    // instead of the sender.
    const bool sentByOwner = rng.percent(6);
    email->senderName = sentByOwner ? QStringLiteral("Alex Morgan") : sender.name;
    email->receivedFrom = sentByOwner ? QStringLiteral("Alex Morgan <%1>").arg(kOwnerAddress)
                                      : sender.name + u" <" + sender.address + u'>';
    email->deliveredTo = sentByOwner ? sender.address : kOwnerAddress;
    email->replyTo = rng.percent(30) ? sender.address : QString();
    if (rng.percent(40)) {
        QStringList cc;
        const int count = rng.between(1, 3);
        for (int i = 0; i < count; ++i)
            cc.append(contact(rng.below(400)).address);
        email->cc = cc.join(QStringLiteral(", "));
    }
    if (rng.percent(10))
        email->bcc = contact(rng.below(400)).address;

    // About 15 minutes apart, from the start of 2021, with a few minutes of jitter.
    const qint64 seconds = 1609459200 + index * 900 + rng.below(600);
    // The jitter stays below the 900 seconds between messages, so dates rise strictly with the
    // index: message 4 falls between 01:00 and 01:10 on the first day. Fixed-width UTC text keeps
    // that order when compared as strings.
    email->receivedDate =
        QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).addMSecs(rng.below(1000)).toString(Qt::ISODateWithMs);

    // Subject.
    QString subject;
    const int subjectWords = rng.between(3, 9);
    for (int i = 0; i < subjectWords; ++i) {
        QString w = word(rng, foreign);
        if (i == 0)
            w[0] = w[0].toUpper();
        else
            subject += u' ';
        subject += w;
    }
    // Message 0 has nothing before it to answer. The flag also decides the REPLY tag and the reply
    // id further down.
    const bool isReply = index > 0 && rng.percent(25);
    if (isReply)
        subject = u"Re: " + subject;
    else if (rng.percent(5))
        subject = u"Fwd: " + subject;
    email->subject = subject;

    // Bodies: the same paragraphs as plain text and as HTML.
    const qsizetype target = rng.between(1000, 3500);
    QString text = QStringLiteral("Hi %1,\n\n").arg(contact(rng.below(400)).name.section(u' ', 0, 0));
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>p{margin:0 0 1em}"
                                  "a{color:#0645ad}</style></head><body><div dir=\"ltr\" class=\"msg\">");
    html += u"<p>" + escapeHtml(text.trimmed()) + u"</p>";
    // The target is a minimum in UTF-16 units: the paragraph that crosses it is kept whole, and
    // the signature follows.
    while (text.size() < target) {
        QString paragraph;
        const int sentences = rng.between(2, 6);
        for (int i = 0; i < sentences; ++i) {
            if (i > 0)
                paragraph += u' ';
            paragraph += sentence(rng, foreign);
        }
        text += paragraph + u"\n\n";
        // Escape before the link and bold tags are added, or they would be escaped too and show as
        // text. The links exist only in the HTML body.
        QString htmlParagraph = escapeHtml(paragraph);
        if (rng.percent(30)) {
            // Chained calls evaluate their arguments from left to right since C++17, so the three
            // draws keep their order with every compiler.
            htmlParagraph += QStringLiteral(" See <a href=\"https://www.example.com/%1/%2?ref=mail\">%3</a>.")
                                 .arg(rng.pick(kWords))
                                 .arg(hex(rng.next(), 8))
                                 .arg(rng.pick(kWords));
        }
        if (rng.percent(20))
            htmlParagraph = u"<b>" + htmlParagraph + u"</b>";
        html += u"<p>" + htmlParagraph + u"</p>\n";
    }
    text += u"-- \n" + email->senderName + u'\n';
    html += u"<div class=\"signature\">-- <br>" + escapeHtml(email->senderName) + u"</div></div></body></html>";
    email->textData = text;
    email->textHtml = html;

    QString flat = text;
    flat.replace(u'\n', u' ');
    email->emailPreview = cut(flat.simplified(), rng.between(100, 200));

    // Labels and tags.
    QStringList labels;
    QStringList tags;
    // One draw against rising limits: 0-79 is INBOX, 80-91 ARCHIVED, 92-96 SPAM and 97-99 TRASH,
    // so 93 lands in SPAM. Sent mail ignores the number, but it is drawn all the same.
    const int folder = rng.below(100);
    const QString place = sentByOwner ? QStringLiteral("SENT")
        : folder < 80                 ? QStringLiteral("INBOX")
        : folder < 92                 ? QStringLiteral("ARCHIVED")
        : folder < 97                 ? QStringLiteral("SPAM")
                                      : QStringLiteral("TRASH");
    // The place and UNREAD go into both lists; IMPORTANT and the user label only into labels,
    // PINNED and REPLY only into tags.
    labels.append(place);
    tags.append(place);
    if (rng.percent(30)) {
        labels.append(QStringLiteral("UNREAD"));
        tags.append(QStringLiteral("UNREAD"));
    }
    if (rng.percent(15))
        labels.append(QStringLiteral("IMPORTANT"));
    if (rng.percent(10))
        labels.append(rng.pick(kUserLabels).toString());
    if (rng.percent(3))
        tags.append(QStringLiteral("PINNED"));
    if (isReply)
        tags.append(QStringLiteral("REPLY"));
    email->googleLabels = labels;
    email->tags = tags;

    // A third carry attachments.
    if (rng.percent(33)) {
        const int count = rng.between(1, 3);
        for (int i = 0; i < count; ++i) {
            const AttachmentKind &kind = rng.pick(kAttachmentKinds);
            Attachment attachment;
            // Of the stems only IMG_ takes a number, as in IMG_4821.jpg; for the others none is
            // drawn.
            attachment.filename = kind.stem.toString()
                + (kind.stem.endsWith(u'_') ? QString::number(rng.between(1000, 9999)) : QString())
                + u'.' + kind.extension;
            attachment.mimeType = kind.mimeType.toString();
            QString token;
            const int tokenWords = rng.between(4, 8);
            for (int j = 0; j < tokenWords; ++j)
                token += hex(rng.next(), 16);
            attachment.attachmentId = token;
            attachment.size = rng.between(2000, 5000000);
            email->attachments.append(attachment);
        }
    }

    email->provider = rng.percent(70) ? QStringLiteral("IMAP") : QStringLiteral("JMAP");
    email->providerEmailId = hex(rng.next(), 16);
    // Messages come in threads of a few: the thread is named after its first message.
    email->threadId = hex(mix(m_seed ^ quint64(index / 4)), 16);
    // isReply implies index > 0, so below() never gets 0. Index 10 can answer 0 to 9, and index
    // 200 can answer 150 to 199, so the result is never negative nor the message itself.
    if (isReply)
        email->reply = idOf(index - 1 - rng.below(int(std::min<qint64>(index, 50))));
    return email;
}

namespace {

// Collects fields into one running hash, so the order of the calls matters. A null and an empty
// string add the same, which lets a record match after a store has turned one into the other.
class Fingerprint
{
public:
    void add(QStringView text)
    {
        // FNV-1a over the UTF-16 units, and the length so that field boundaries count.
        for (const QChar c : text) {
            m_hash ^= c.unicode();
            m_hash *= 0x100000001B3ULL;
        }
        addNumber(quint64(text.size()));
    }
    void addBody(const MailBody &body)
    {
        // FNV-1a over the UTF-8 bytes, and the length so that field boundaries count.
        for (const char c : body.utf8()) {
            // Where char is signed, a byte of 0x80 or more would extend to a negative number and
            // flip the upper bits of the hash, so the result would depend on the platform.
            m_hash ^= uchar(c);
            m_hash *= 0x100000001B3ULL;
        }
        addNumber(quint64(body.utf8().size()));
    }
    void add(const QStringList &texts)
    {
        // The count goes first: the list a, b followed by the text c would otherwise hash like the
        // list a followed by the texts b and c.
        addNumber(quint64(texts.size()));
        for (const QString &text : texts)
            add(text);
    }
    void addNumber(quint64 value)
    {
        // The multiplication carries changes only towards higher bits; mix() brings them back down
        // to the low ones.
        m_hash ^= value;
        m_hash *= 0x100000001B3ULL;
        m_hash = mix(m_hash);
    }
    quint64 value() const { return m_hash; }

private:
    quint64 m_hash = 0xCBF29CE484222325ULL;
};

} // namespace

// A value taken without bodies can only be compared with another one taken without them, since the
// bodies are skipped rather than hashed as empty.
quint64 emailFingerprint(const Email &email, bool withBodies)
{
    Fingerprint f;
    f.add(email.id);
    f.add(email.emailPreview);
    f.add(email.subject);
    f.add(email.deliveredTo);
    f.add(email.replyTo);
    f.add(email.receivedFrom);
    f.add(email.receivedDate);
    f.add(email.googleLabels);
    if (withBodies)
        f.addBody(email.textData);
    f.add(email.user);
    f.add(email.cc);
    f.add(email.bcc);
    f.addNumber(quint64(email.attachments.size()));
    for (const Attachment &attachment : email.attachments) {
        f.add(attachment.filename);
        f.add(attachment.mimeType);
        f.add(attachment.attachmentId);
        f.addNumber(quint64(attachment.size));
    }
    f.add(email.provider);
    f.add(email.senderName);
    if (withBodies)
        f.addBody(email.textHtml);
    f.add(email.tags);
    f.add(email.providerEmailId);
    f.add(email.threadId);
    // The kind of reply counts by itself, so no reply and a reply with an empty id differ. A
    // nested message adds its own fingerprint by recursion, so a chain of replies must not lead
    // back to itself; a null pointer adds only its kind.
    f.addNumber(quint64(email.reply.index()));
    if (const auto *id = std::get_if<QString>(&email.reply))
        f.add(*id);
    else if (const auto *nested = std::get_if<std::shared_ptr<Email>>(&email.reply); nested && *nested)
        f.addNumber(emailFingerprint(**nested, withBodies));
    return f.value();
}
