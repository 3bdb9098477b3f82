/*
 * Checks mail search against a slow rule written out by hand. A seeded generator makes messages
 * that go both into a SearchCorpus and into a SearchIndex on disk, and the answers of mail_search
 * are compared with the slots plainRule finds in the same messages. A slot is a message's position
 * in the vector of emails, which ties the two sides together. Index writes are waited for before
 * an answer is compared. Further tests cover the page of newest matches, prefixes spelled out as
 * words, changed messages, damaged index files and the marking of found text.
 */
#include "domain/email/Email.h"
#include "domain/email/MailSearch.h"
#include "domain/email/SearchIndex.h"
#include "domain/email/SearchMarks.h"
#include "domain/email/SearchQuery.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Words of a small vocabulary (shared beginnings, accents, a name with a dot), so that prefixes,
// phrases and exclusions hit and miss often on a few thousand messages.
const QStringList kWords { u"invoice"_s, u"invoices"_s, u"in"_s, u"voice"_s, u"résumé"_s, u"resume"_s, u"report"_s,
    u"rep"_s, u"march"_s, u"Zürich"_s, u"plan"_s, u"planet"_s, u"ann.lee"_s, u"budget"_s, u"q1"_s, u"über"_s };

// A linear congruential generator with a fixed seed, so every run makes the same messages and a
// failing query can be repeated. Each draw moves the seed on: adding, removing or reordering a
// draw in generated() changes the messages made after it, and with them how many matches a query
// has.
struct Rng
{
    quint32 seed = 20240614;
    quint32 next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined and serves as the modulus
        // of the generator.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so higher ones are taken. The
        // result lies between 0 and 32767.
        return (seed >> 16) & 0x7fff;
    }
    // Joins 0 to `most` words, repeats allowed, so the text may be empty. About one time in three
    // the separator is a comma and a space: the phrase "march report" then has to match "march,
    // report" as well.
    QString words(int most)
    {
        QStringList made;
        for (quint32 count = next() % quint32(most + 1); count > 0; --count)
            made.append(kWords.at(qsizetype(next() % quint32(kWords.size()))));
        return made.join(next() % 3 == 0 ? u", "_s : u" "_s);
    }
};

// Fields can come out empty, since words() may give none: the address is then just "@example.org".
// About one message in four has a cc and one in five an attachment, so queries on those fields
// have both hits and misses.
std::shared_ptr<Email> generated(Rng &rng, int i)
{
    auto email = std::make_shared<Email>(Email::empty());
    email->id = u"m%1"_s.arg(i);
    email->subject = rng.words(3);
    email->emailPreview = rng.words(4);
    email->receivedFrom = rng.words(1).remove(u' ') + u"@example.org"_s;
    email->senderName = rng.words(2);
    email->deliveredTo = rng.words(1) + u"@example.com"_s;
    email->cc = rng.next() % 4 == 0 ? rng.words(1) + u"@example.net"_s : QString();
    email->textData = rng.words(12);
    if (rng.next() % 5 == 0)
        email->attachments.append(Attachment(rng.words(1) + u".pdf"_s, u"application/pdf"_s, u"a"_s, 10));
    return email;
}

// The words of a text as the index splits them: runs of letters and digits, folded.
QStringList wordsOf(const QString &text)
{
    // Anything but a letter or a digit separates: "ann.lee" gives "ann" and "lee", while "q1"
    // stays one word. Static, because compiling the pattern for every field of every message would
    // be slow.
    static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
    // Empty parts are skipped, or the "@" at the start of an address without a name would give an
    // empty first word and shift the positions wordsInARow compares.
    return SearchQuery::fold(text).split(separators, Qt::SkipEmptyParts);
}

// Whether the words of `wanted` stand in a row in `text`, the last one as a beginning when `prefix`.
bool wordsInARow(const QString &text, const QStringList &wanted, bool prefix)
{
    const QStringList words = wordsOf(text);
    // A text with fewer words than `wanted` is not looked at. An empty `wanted` would match any
    // text at once, which termMatches rules out before it calls.
    for (qsizetype at = 0; at + wanted.size() <= words.size(); ++at) {
        bool all = true;
        for (qsizetype k = 0; k < wanted.size() && all; ++k) {
            const bool last = k + 1 == wanted.size();
            // With `prefix`, {march, rep} matches "march report", but {mar, report} does not: the
            // words before the last have to be equal in full.
            all = last && prefix ? words[at + k].startsWith(wanted[k]) : words[at + k] == wanted[k];
        }
        if (all)
            return true;
    }
    return false;
}

// The line break keeps the words of two names apart. As it is dropped like any other separator, a
// phrase may still run from the end of one name into the next.
QString filesOf(const Email &email)
{
    QStringList names;
    for (const Attachment &attachment : email.attachments)
        names.append(attachment.filename);
    return names.join(u'\n');
}

// The plain rule, written out: see MailSearch.h.
bool termMatches(const Email &email, const SearchQuery::Term &term)
{
    const QStringList wanted = wordsOf(term.text);
    // A term that is still being typed ends in a letter or digit, so its last word counts as a
    // beginning. A phrase, or a term ending in another character, asks for whole words.
    const bool prefix = !term.phrase && !term.text.isEmpty() && term.text.back().isLetterOrNumber();
    const auto words = [&](const QString &text) {
        // A term of one character, or one without a letter or digit, does not match by words.
        // Without a field it can still be found by the substring checks below; with a field it
        // finds nothing.
        return term.text.size() >= 2 && !wanted.isEmpty() && wordsInARow(text, wanted, prefix);
    };
    // Name and address form one text, so a phrase may start in the name and end in the address.
    const QString sender = email.senderName + u' ' + email.receivedFrom;
    switch (term.field) {
    case SearchQuery::Field::Any:
        // Subject, preview and address are also searched inside words, so "voice" finds "invoice"
        // there. The body, the sender's name, the recipients and the file names match by words
        // alone.
        return SearchQuery::fold(email.subject).contains(term.text)
            || SearchQuery::fold(email.emailPreview).contains(term.text)
            || SearchQuery::fold(email.receivedFrom).contains(term.text) || words(email.subject) || words(sender)
            || words(email.deliveredTo) || words(email.cc) || words(email.emailPreview)
            || words(email.textData.toString()) || words(filesOf(email));
    case SearchQuery::Field::From:
        return words(sender);
    case SearchQuery::Field::To:
        return words(email.deliveredTo);
    case SearchQuery::Field::Cc:
        return words(email.cc);
    case SearchQuery::Field::Subject:
        return words(email.subject);
    case SearchQuery::Field::Filename:
        return words(filesOf(email));
    }
    return false;
}

std::vector<SearchCorpus::Slot> plainRule(const std::vector<std::shared_ptr<Email>> &emails, const SearchQuery &query)
{
    std::vector<SearchCorpus::Slot> found;
    // Slots are visited in ascending order, and the tests rely on it: they compare the result
    // element by element and pass it to std::includes, which needs sorted input.
    for (SearchCorpus::Slot slot = 0; slot < emails.size(); ++slot) {
        // All terms have to hold, and `!=` turns the result round for a negated one: "plan
        // -planet" keeps a message where the first matches and the second does not. A query
        // without terms would keep every message.
        const bool all = std::all_of(query.terms.cbegin(), query.terms.cend(),
            [&](const SearchQuery::Term &term) { return termMatches(*emails[slot], term) != term.negated; });
        if (all)
            found.push_back(slot);
    }
    return found;
}

std::vector<SearchIndex::Document> documentsOf(const std::vector<std::shared_ptr<Email>> &emails)
{
    std::vector<SearchIndex::Document> documents;
    for (const auto &email : emails)
        documents.push_back(SearchIndex::documentOf(*email));
    return documents;
}

// The slot is the index into minutes and emails as well as the key in the corpus. The minutes are
// kept so that the expected order can be worked out without parsing the dates back.
struct DatedMailbox
{
    std::vector<int> minutes; // of each slot's date
    std::vector<std::shared_ptr<Email>> emails;
    SearchCorpus corpus;
    std::unique_ptr<SearchIndex> index;
};

SearchQuery parsed(const QString &text)
{
    return SearchQuery::parse(text, QDateTime::currentDateTime());
}

} // namespace

// Members are destroyed in reverse order, so m_dated, with its open index, goes before m_dir
// removes the directory holding the index file. Keep that order. The tests share the directory, so
// each needs index file names of its own.
class TestMailSearch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The mailbox of theNewestMatchesComeFirst, shared by its rows.
    std::unique_ptr<DatedMailbox> m_dated;

    QString indexPath(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    // The corpus and the index together against the rule written out, on 2,000 messages.
    void matchingAgreesWithThePlainRule()
    {
        Rng rng;
        std::vector<std::shared_ptr<Email>> emails;
        SearchCorpus corpus;
        for (int i = 0; i < 2000; ++i) {
            emails.push_back(generated(rng, i));
            corpus.add(SearchCorpus::Slot(i), *emails.back());
        }
        SearchIndex index(indexPath("agrees"));
        index.open().waitForFinished();
        QVERIFY(index.isOpen());
        index.add(documentsOf(emails));
        // Writes are finished after add() has returned; a query made earlier could miss messages
        // and differ from the plain rule.
        index.waitForWrites();
        QCOMPARE(index.pendingCount(), 0);

        // These take the different ways through termMatches: a single letter, parts of words,
        // accents in the query or just in the mail, words with a dot, a phrase in both orders,
        // negations alone and combined, each field, and a lone "-".
        const QStringList queries {
            u"i"_s,
            u"invo"_s,
            u"VOICE"_s,
            u"resume"_s,
            u"Résumé"_s,
            u"zur"_s,
            u"ann.le"_s,
            u"ann.lee"_s,
            u"lee"_s,
            u"march rep"_s,
            u"\"march report\""_s,
            u"\"report march\""_s,
            u"plan -planet"_s,
            u"-invoice"_s,
            u"-\"q1 budget\""_s,
            u"from:ann"_s,
            u"from:ber"_s,
            u"to:über"_s,
            u"cc:example.net"_s,
            u"subject:rep"_s,
            u"-subject:rep"_s,
            u"filename:pdf"_s,
            u"filename:q1"_s,
            u"invoice budget q1"_s,
            u"@example"_s,
            u"nothing"_s,
            u"e.org"_s,
            u"-"_s,
        };
        for (const QString &text : queries) {
            const SearchQuery query = parsed(text);
            QVERIFY2(query.isValid(), qPrintable(text));
            const auto found = mail_search::match(corpus.snapshot(), query, &index);
            QVERIFY(found);
            const std::vector<SearchCorpus::Slot> expected = plainRule(emails, query);
            // Compares which messages were found, not just how many. The failure text gives the
            // counts alone, so equal numbers in it mean that different slots were found.
            if (*found != expected)
                QFAIL(qPrintable(
                    u"\"%1\": %2 found, %3 by the plain rule"_s.arg(text).arg(found->size()).arg(expected.size())));
        }
    }

    // The first answer as you type: the newest matches (by date, whatever the corpus order), each
    // a true match; where every match comes through the index, exactly the newest ones.
    void theNewestMatchesComeFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exact");
        QTest::newRow("a prefix") << u"invo"_s << true;
        QTest::newRow("two words") << u"march rep"_s << true;
        QTest::newRow("a phrase") << u"\"march report\""_s << true;
        QTest::newRow("from: and a word") << u"from:ann budget"_s << true;
        QTest::newRow("a negation") << u"plan -planet"_s << true;
        QTest::newRow("a negated letter") << u"budget -z"_s << false;
        QTest::newRow("found inside words too") << u"voice"_s << false;
        QTest::newRow("a letter and a word") << u"r invo"_s << false;
        QTest::newRow("a letter alone") << u"i"_s << false;
        QTest::newRow("a negation alone") << u"-invoice"_s << false;
        QTest::newRow("no match") << u"nothing"_s << false;
    }

    void theNewestMatchesComeFirst()
    {
        QFETCH(QString, text);
        QFETCH(bool, exact);
        // Slot i arrives at minute minutes[i]: the corpus order is not the date order. Every 50th
        // message has no date that can be read: it counts as the oldest. Built once for the rows.
        constexpr int kCount = 2000;
        constexpr int kLimit = 30;
        if (!m_dated) {
            m_dated = std::make_unique<DatedMailbox>();
            DatedMailbox &made = *m_dated;
            Rng rng;
            const QDateTime base(QDate(2024, 3, 1), QTime(8, 0), QTimeZone::utc());
            for (int i = 0; i < kCount; ++i) {
                // 7919 and 2000 share no factor, so the minutes are the numbers 0 to 1999, each
                // used once: slot 1 gets 1919, slot 2 gets 1838. No two dates tie, which leaves
                // one right order.
                made.minutes.push_back(int((i * 7919) % kCount));
                made.emails.push_back(generated(rng, i));
                made.emails.back()->receivedDate
                    = i % 50 == 0 ? u"yesterday"_s : base.addSecs(60LL * made.minutes.back()).toString(Qt::ISODate);
                made.corpus.add(SearchCorpus::Slot(i), *made.emails.back());
            }
            made.index = std::make_unique<SearchIndex>(indexPath("newest"));
            made.index->open().waitForFinished();
            made.index->add(documentsOf(made.emails));
            made.index->waitForWrites();
        }
        const DatedMailbox &dated = *m_dated;
        const std::vector<int> &minutes = dated.minutes;

        const SearchQuery query = parsed(text);
        const std::vector<SearchCorpus::Slot> all = plainRule(dated.emails, query);
        const std::optional<mail_search::FirstPage> page
            = mail_search::newest(dated.corpus.snapshot(), query, dated.index.get(), kLimit);
        QVERIFY(page);
        // A complete page holds all the matches, so nothing was cut off and the limit does not
        // apply.
        if (page->complete) {
            QCOMPARE(page->slots, all);
            return;
        }
        // An exact row that was cut off needs more than 30 matches, or the choice of the newest
        // would not be put to the test.
        QVERIFY(!exact || all.size() > std::size_t(kLimit));
        QVERIFY(std::is_sorted(page->slots.cbegin(), page->slots.cend()));
        // Rows that are not exact end after these checks: what came back has to be true matches,
        // in slot order and within the limit, but not necessarily the newest.
        QVERIFY(std::includes(all.cbegin(), all.cend(), page->slots.cbegin(), page->slots.cend()));
        QVERIFY(page->slots.size() <= std::size_t(kLimit));
        if (!exact)
            return;
        std::vector<SearchCorpus::Slot> newest = all;
        // Undated messages also have an entry in minutes, which would rank them wrongly, so they
        // are taken out first. As they count as the oldest, they have no place on the page while
        // enough dated matches remain to fill it.
        std::erase_if(newest, [](SearchCorpus::Slot slot) { return slot % 50 == 0; });
        std::sort(newest.begin(), newest.end(),
            [&](SearchCorpus::Slot a, SearchCorpus::Slot b) { return minutes[a] > minutes[b]; });
        newest.resize(std::min(newest.size(), std::size_t(kLimit)));
        // Back from date order to slot order, the order in which the page lists its slots.
        std::sort(newest.begin(), newest.end());
        QCOMPARE(page->slots, newest);
    }

    // A word being typed is asked for as the whole words of the mail it begins, also once the
    // index is opened again; where they are too many, or none, as the prefix it is.
    void aPrefixIsSpelledOutAsTheWordsItBegins_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("columns");
        // The largest number of words a prefix may be spelled out as. "invo" begins two words of
        // the mail, so with a limit of 1 the prefix form is expected.
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the words it begins") << u"invo"_s << QString() << 8 << u"(\"invoice\" OR \"invoices\")"_s;
        QTest::newRow("folded as the mail") << u"ZÜR"_s << QString() << 8 << u"(\"zurich\")"_s;
        QTest::newRow("the words before it") << u"ann.le"_s << QString() << 8 << u"(\"ann lee\")"_s;
        QTest::newRow("in a column") << u"rep"_s << u"subject"_s << 8 << u"{subject} : (\"report\")"_s;
        QTest::newRow("too many") << u"invo"_s << QString() << 1 << u"\"invo\" *"_s;
        QTest::newRow("none") << u"xyz"_s << QString() << 8 << u"\"xyz\" *"_s;
        QTest::newRow("no word at the end") << u"invo "_s << QString() << 8 << u"\"invo \""_s;
    }

    void aPrefixIsSpelledOutAsTheWordsItBegins()
    {
        QFETCH(QString, text);
        QFETCH(QString, columns);
        QFETCH(int, most);
        QFETCH(QString, expected);
        const QString path = indexPath("spelled-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const auto email = [](const char *id, const QString &body) {
            auto made = std::make_shared<Email>(Email::empty());
            made->id = QString::fromLatin1(id);
            made->subject = u"Quarterly report"_s;
            made->textData = body;
            return made;
        };
        {
            // The inner scope closes this index before the same file is opened again below.
            SearchIndex index(path);
            index.open().waitForFinished();
            index.add(SearchIndex::documentOf(*email("a", u"Two invoices from Zürich"_s)));
            index.waitForWrites();
        }
        SearchIndex index(path);
        index.open().waitForFinished();
        // After a rebuild the words of message "a" would be gone. "invo" needs both messages:
        // "invoices" comes from the stored one, "invoice" from the one added after reopening.
        QVERIFY(!index.wasRebuilt());
        index.add(SearchIndex::documentOf(*email("b", u"An invoice for Ann.Lee"_s)));
        index.waitForWrites();
        QCOMPARE(index.spelledOut(text, columns, most), expected);
    }

    // A message stored again with another text is found by its new words alone; stored again
    // unchanged, it is not indexed twice.
    void aChangedMessageLeavesNoStaleWords()
    {
        auto email = std::make_shared<Email>(Email::empty());
        email->id = u"x"_s;
        email->textData = u"alpha words"_s;
        SearchCorpus corpus;
        // The corpus keeps the first version throughout, yet "alpha" must find nothing in the end:
        // words of the body are found through the index.
        corpus.add(0, *email);
        SearchIndex index(indexPath("changed"));
        index.open().waitForFinished();
        index.add(SearchIndex::documentOf(*email));
        const auto changed = std::make_shared<Email>(*email);
        changed->textData = u"beta words"_s;
        // The former document goes along with the new one, so that its words can be taken out. The
        // second, identical call must change nothing.
        index.add(SearchIndex::documentOf(*changed), SearchIndex::documentOf(*email));
        index.add(SearchIndex::documentOf(*changed), SearchIndex::documentOf(*email));
        index.waitForWrites();
        const auto count = [&](const char *text) {
            return mail_search::match(corpus.snapshot(), parsed(QString::fromLatin1(text)), &index)->size();
        };
        QCOMPARE(count("alpha"), std::size_t(0));
        QCOMPARE(count("beta"), std::size_t(1));
        QCOMPARE(count("words"), std::size_t(1));
    }

    // An index file that cannot be trusted is started again, never read wrong: the mail service
    // then gives it every message again.
    void anUnusableIndexIsBuiltAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << u"truncate"_s;
        QTest::newRow("pages overwritten") << u"overwrite"_s;
        QTest::newRow("an older version") << u"version"_s;
        QTest::newRow("not a database") << u"garbage"_s;
        // The control case: an empty `damage` leaves the file alone, and the index must then be
        // kept rather than rebuilt.
        QTest::newRow("intact") << QString();
    }

    void anUnusableIndexIsBuiltAgain()
    {
        QFETCH(QString, damage);
        const QString path = indexPath("damaged-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        Rng rng;
        std::vector<std::shared_ptr<Email>> emails;
        for (int i = 0; i < 300; ++i)
            emails.push_back(generated(rng, i));
        {
            SearchIndex index(path);
            index.open().waitForFinished();
            index.add(documentsOf(emails));
            index.waitForWrites();
        }
        // Closed: the log has been folded into the file.
        QFile file(path);
        const qint64 size = file.size();
        // Makes sure there is more in the file than the blocks of 8192 bytes written below, so
        // that halving or overwriting it destroys real content.
        QVERIFY(size > 8192);
        if (damage == u"truncate") {
            QVERIFY(file.resize(size / 2));
        } else if (damage == u"overwrite") {
            // Where the pages of the tables' trees are depends on the layout: a few places are hit.
            QVERIFY(file.open(QIODevice::ReadWrite));
            for (const qint64 at : { size / 4, size / 2, size * 3 / 4 }) {
                file.seek(at);
                file.write(QByteArray(8192, '\x5a'));
            }
            file.close();
        } else if (damage == u"version") {
            // SQLite itself changes the version and leaves the messages intact, so a rebuild in
            // this row can come from the version number alone.
            sqlite3 *db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            sqlite3_exec(db, "PRAGMA user_version=0", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else if (damage == u"garbage") {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'x'));
            file.close();
        }

        SearchIndex index(path);
        // The future yields the keys of the messages the index already holds, and result() waits
        // for it. After a rebuild the set is empty; for the intact file it has one key for each of
        // the 300 messages.
        QFuture<std::unordered_set<qint64>> opened = index.open();
        const std::unordered_set<qint64> keys = opened.result();
        QVERIFY(index.isOpen());
        QCOMPARE(index.wasRebuilt(), !damage.isEmpty());
        QCOMPARE(keys.size(), damage.isEmpty() ? emails.size() : std::size_t(0));

        // Given the messages again, it answers as it did.
        index.add(documentsOf(emails));
        // In the intact row the messages are now added a second time, which must not change the
        // answers either.
        index.waitForWrites();
        SearchCorpus corpus;
        for (SearchCorpus::Slot slot = 0; slot < emails.size(); ++slot)
            corpus.add(slot, *emails[slot]);
        for (const QString &text : { u"invo"_s, u"\"march report\""_s, u"from:ann -budget"_s }) {
            const SearchQuery query = parsed(text);
            QCOMPARE(*mail_search::match(corpus.snapshot(), query, &index), plainRule(emails, query));
        }
    }

    void marks_data()
    {
        QTest::addColumn<QString>("text");
        // The needles are given already folded, in lower case and without accents; the text is
        // not.
        QTest::addColumn<QStringList>("needles");
        QTest::addColumn<QString>("marked");
        QTest::newRow("inside a word, any case")
            << u"Your INVOICE"_s << QStringList { u"voice"_s } << u"Your IN<b><u>VOICE</u></b>"_s;
        QTest::newRow("accents") << u"Résumé, resume"_s << QStringList { u"resume"_s }
                                 << u"<b><u>Résumé</u></b>, <b><u>resume</u></b>"_s;
        // "ana" occurs at 1 and at 3, "nan" at 2. Together they cover positions 1 to 5, so one
        // mark holds "anana"; the last letter belongs to the second "ana", which overlaps the
        // first.
        QTest::newRow("overlaps make one mark")
            << u"banana"_s << QStringList { u"ana"_s, u"nan"_s } << u"b<b><u>anana</u></b>"_s;
        QTest::newRow("text is escaped") << u"<b>&co</b>"_s << QStringList { u"co"_s }
                                         << u"&lt;b&gt;&amp;<b><u>co</u></b>&lt;/b&gt;"_s;
        QTest::newRow("emoji stay whole") << u"🎉 party"_s << QStringList { u"party"_s } << u"🎉 <b><u>party</u></b>"_s;
        // Positions in the folded text run ahead of those in the original here: two folded letters
        // stand for one character, and the mark has to enclose that one.
        QTest::newRow("a ligature folds to two letters")
            << u"ﬁle"_s << QStringList { u"fi"_s } << u"<b><u>ﬁ</u></b>le"_s;
        // Without a mark the result is empty, not the escaped text, so a caller can tell that
        // there is nothing to show as found.
        QTest::newRow("no occurrence") << u"Lunch"_s << QStringList { u"dinner"_s } << QString();
        QTest::newRow("no words") << u"Lunch"_s << QStringList {} << QString();
    }

    void marks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, needles);
        QFETCH(QString, marked);
        QCOMPARE(search_marks::marked(text, needles), marked);
    }
};

int runMailSearchTests(int argc, char **argv)
{
    TestMailSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMailSearch.moc"
