/*
 * Checks SearchQuery::parse(), which turns the text of a mail search box into words, phrases and
 * conditions, and SearchQuery::fold(), which brings text to one comparable form. Text goes in with
 * a fixed "now", and the tests read the resulting fields: a list of terms, optional flags, a
 * folder, time bounds and an error. The _data functions fill a table, and Qt Test runs the
 * function of the same name once for each row. The runner at the end is called from the main()
 * shared with the other suites, which supplies the application object.
 */
#include "domain/email/SearchQuery.h"

#include <QTest>

using Field = SearchQuery::Field;
using Term = SearchQuery::Term;

// Qt Test keeps table values in type-erased storage, so the vector needs a registered meta type
// before addColumn() and QFETCH can use it. The macro has to stand at global scope, ahead of that
// first use.
Q_DECLARE_METATYPE(std::vector<SearchQuery::Term>)

namespace {

// A fixed local moment, so that older_than:/newer_than: have a known answer.
QDateTime now()
{
    // Noon rather than midnight, so that a bound counted back from now can be told from one at the
    // start of a day.
    return QDateTime(QDate(2024, 3, 15), QTime(12, 0));
}

// Milliseconds for the first moment of a local day, the same clock that now() uses. startOfDay()
// also copes with a day whose midnight is skipped by a daylight-saving change.
qint64 startOf(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay().toMSecsSinceEpoch();
}

} // namespace

class TestSearchQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each expected term is written as field, folded text, then two flags: whether it was a quoted
    // phrase and whether a minus negated it.
    void terms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<Term>>("terms");
        QTest::newRow("empty") << QString() << std::vector<Term> {};
        QTest::newRow("spaces only") << QStringLiteral("  \t ") << std::vector<Term> {};
        // Runs of spaces separate words and leave no empty terms, and the words come out without
        // capitals or accents.
        QTest::newRow("words, folded") << QStringLiteral(" Invo  RÉSUMÉ ")
                                       << std::vector<Term> { { Field::Any, QStringLiteral("invo"), false, false },
                                              { Field::Any, QStringLiteral("resume"), false, false } };
        // The three spaces inside the quotes shrink to one, so a phrase matches however it was
        // spaced when typed.
        QTest::newRow("phrase") << QStringLiteral("\"March   Report\" x")
                                << std::vector<Term> { { Field::Any, QStringLiteral("march report"), true, false },
                                       { Field::Any, QStringLiteral("x"), false, false } };
        QTest::newRow("empty phrase asks nothing") << QStringLiteral("\"\"") << std::vector<Term> {};
        QTest::newRow("negated word and phrase")
            << QStringLiteral("-spam -\"old news\"")
            << std::vector<Term> { { Field::Any, QStringLiteral("spam"), false, true },
                   { Field::Any, QStringLiteral("old news"), true, true } };
        // A minus negates only what is attached to it. Here a space follows, so it stays as a term
        // of its own and b is not negated.
        QTest::newRow("lone minus is a word") << QStringLiteral("a - b")
                                              << std::vector<Term> { { Field::Any, QStringLiteral("a"), false, false },
                                                     { Field::Any, QStringLiteral("-"), false, false },
                                                     { Field::Any, QStringLiteral("b"), false, false } };
        // Operator names are read in either case, and their values are folded like plain words:
        // Plan.PDF becomes plan.pdf.
        QTest::newRow("field operators") << QStringLiteral("FROM:Ann to:bob@x.org cc:carl subject:Q1 filename:Plan.PDF")
                                         << std::vector<Term> { { Field::From, QStringLiteral("ann"), false, false },
                                                { Field::To, QStringLiteral("bob@x.org"), false, false },
                                                { Field::Cc, QStringLiteral("carl"), false, false },
                                                { Field::Subject, QStringLiteral("q1"), false, false },
                                                { Field::Filename, QStringLiteral("plan.pdf"), false, false } };
        QTest::newRow("operator with a phrase, negated")
            << QStringLiteral("-subject:\"weekly sync\"")
            << std::vector<Term> { { Field::Subject, QStringLiteral("weekly sync"), true, true } };
        // The space ends the operator before it has a value, so from: is dropped without an error
        // and ann is searched in any field, not in the sender.
        QTest::newRow("operator still being typed")
            << QStringLiteral("from: ann") << std::vector<Term> { { Field::Any, QStringLiteral("ann"), false, false } };
        // A colon alone makes no operator: a prefix that is not known leaves the whole word as
        // typed, which keeps times such as 10:30 searchable.
        QTest::newRow("unknown operators are words")
            << QStringLiteral("re:hello 10:30")
            << std::vector<Term> { { Field::Any, QStringLiteral("re:hello"), false, false },
                   { Field::Any, QStringLiteral("10:30"), false, false } };
        // An opening quote ends the word before it, so no space is needed between the two.
        QTest::newRow("quote right after a word")
            << QStringLiteral("say\"hi there\"")
            << std::vector<Term> { { Field::Any, QStringLiteral("say"), false, false },
                   { Field::Any, QStringLiteral("hi there"), true, false } };
    }

    void terms()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<Term>, terms);
        const SearchQuery query = SearchQuery::parse(text, now());
        QVERIFY2(query.isValid(), qPrintable(query.error));
        QVERIFY(query.terms == terms);
        // No row holds a condition such as is: or in:, so the query is empty exactly when it has
        // no terms.
        QCOMPARE(query.isEmpty(), terms.empty());
    }

    // Conditions land in fields of their own and not in the terms. The optional ones have three
    // states: unset, wanted and excluded.
    void conditions()
    {
        const SearchQuery flags = SearchQuery::parse(QStringLiteral("has:Attachment is:unread -is:pinned"), now());
        QVERIFY(flags.isValid());
        QCOMPARE(flags.hasAttachment, std::optional<bool>(true));
        QCOMPARE(flags.unread, std::optional<bool>(true));
        QCOMPARE(flags.pinned, std::optional<bool>(false));
        QVERIFY(flags.terms.empty());
        // Terms are not all that counts: a query with conditions alone still asks for something.
        QVERIFY(!flags.isEmpty());

        const SearchQuery notAttached = SearchQuery::parse(QStringLiteral("-has:attachment"), now());
        // The minus stores false, which asks for mail without attachments. An unset value would
        // not filter at all.
        QCOMPARE(notAttached.hasAttachment, std::optional<bool>(false));

        // Each folder by its web-mail name; the last in: wins.
        const std::vector<std::pair<QString, SelectedEmailMenu>> folders {
            { QStringLiteral("inbox"), SelectedEmailMenu::inbox },
            { QStringLiteral("SENT"), SelectedEmailMenu::sent },
            { QStringLiteral("draft"), SelectedEmailMenu::draft },
            { QStringLiteral("trash"), SelectedEmailMenu::trash },
            { QStringLiteral("spam"), SelectedEmailMenu::spam },
            { QStringLiteral("archive"), SelectedEmailMenu::archived },
        };
        for (const auto &[name, folder] : folders) {
            // in:anywhere goes first so that the folder after it has to clear the flag as well as
            // set itself.
            const SearchQuery in = SearchQuery::parse(u"in:anywhere in:" + name, now());
            QCOMPARE(in.folder, std::optional<SelectedEmailMenu>(folder));
            QVERIFY(!in.anywhere);
        }
        // The reverse order: a later in:anywhere clears the folder chosen before it.
        const SearchQuery anywhere = SearchQuery::parse(QStringLiteral("in:trash in:anywhere"), now());
        QVERIFY(anywhere.anywhere);
        QVERIFY(!anywhere.folder);

        // before: is the days before the one named, after: that day and later.
        const SearchQuery days = SearchQuery::parse(QStringLiteral("after:2024-02-29 before:2024-03-01"), now());
        // The lower bound is inclusive and the upper one exclusive, so these two together cover
        // exactly 29 February, a day that exists because 2024 is a leap year.
        QCOMPARE(days.notBeforeMs, std::optional<qint64>(startOf(2024, 2, 29)));
        QCOMPARE(days.beforeMs, std::optional<qint64>(startOf(2024, 3, 1)));

        // Ages count back from now by the calendar and keep the time of day: two months before 15
        // March is 15 January at 12:00, and seven days before is 8 March at 12:00. newer_than:
        // gives the lower bound, older_than: the upper.
        const SearchQuery ages = SearchQuery::parse(QStringLiteral("newer_than:2m older_than:7d"), now());
        QCOMPARE(
            ages.notBeforeMs, std::optional<qint64>(QDateTime(QDate(2024, 1, 15), QTime(12, 0)).toMSecsSinceEpoch()));
        QCOMPARE(ages.beforeMs, std::optional<qint64>(QDateTime(QDate(2024, 3, 8), QTime(12, 0)).toMSecsSinceEpoch()));
        // The unit is read in either case.
        const SearchQuery year = SearchQuery::parse(QStringLiteral("older_than:1Y"), now());
        QCOMPARE(year.beforeMs, std::optional<qint64>(QDateTime(QDate(2023, 3, 15), QTime(12, 0)).toMSecsSinceEpoch()));
    }

    // Text that cannot be read says why and asks for nothing, so the list is not emptied by a
    // half-typed operator value.
    void badInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // The readable word before the open quote is given up too, since badInput() expects an
        // empty query.
        QTest::newRow("unclosed quote") << QStringLiteral("invoice \"march rep")
                                        << QStringLiteral("A quote is not closed: add the closing \".");
        QTest::newRow("unclosed quote after an operator")
            << QStringLiteral("subject:\"march") << QStringLiteral("A quote is not closed: add the closing \".");
        QTest::newRow("month 13") << QStringLiteral("before:2024-13-45")
                                  << QStringLiteral("before: needs a day as YYYY-MM-DD, such as before:2024-03-15.");
        // The text has the right form but names no day of the calendar, so checking the digits is
        // not enough.
        QTest::newRow("no 30 February") << QStringLiteral(
            "after:2024-02-30") << QStringLiteral("after: needs a day as YYYY-MM-DD, such as after:2024-03-15.");
        QTest::newRow("other day form") << QStringLiteral(
            "after:15.03.2024") << QStringLiteral("after: needs a day as YYYY-MM-DD, such as after:2024-03-15.");
        QTest::newRow("age without unit")
            << QStringLiteral("older_than:7")
            << QStringLiteral("older_than: needs a number of days, months or years, such as older_than:7d, 2m or 1y.");
        QTest::newRow("age in weeks")
            << QStringLiteral("newer_than:2w")
            << QStringLiteral("newer_than: needs a number of days, months or years, such as newer_than:7d, 2m or 1y.");
        // The form is right, but the count goes back millions of years, so it is refused like an
        // unreadable age.
        QTest::newRow("huge age")
            << QStringLiteral("newer_than:999999999d")
            << QStringLiteral("newer_than: needs a number of days, months or years, such as newer_than:7d, 2m or 1y.");
        QTest::newRow("unknown folder") << QStringLiteral(
            "in:outbox") << QStringLiteral("in: takes inbox, sent, draft, trash, spam, archive or anywhere.");
        QTest::newRow("unknown is") << QStringLiteral("is:starred") << QStringLiteral("is: takes unread or pinned.");
        QTest::newRow("unknown has") << QStringLiteral("has:link") << QStringLiteral("has: takes attachment.");
        // A folder cannot be negated, although trash is a valid name without the minus.
        QTest::newRow("negated folder") << QStringLiteral("-in:trash")
                                        << QStringLiteral("Only words, phrases, has: and is: can be left out with -.");
    }

    void badInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const SearchQuery query = SearchQuery::parse(text, now());
        QCOMPARE(query.error, error);
        QVERIFY(query.isEmpty());
    }

    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii") << QStringLiteral("InVoice") << QStringLiteral("invoice");
        // É and ç are a letter plus a mark and lose the mark. Æ and ø have no such decomposition
        // in Unicode, so they are only put in lower case.
        QTest::newRow("accents") << QStringLiteral("Résumé Ærø Ça") << QStringLiteral("resume ærø ca");
        // The input begins with the single ligature character for fi, which compatibility
        // decomposition splits into two letters.
        QTest::newRow("compatibility forms") << QStringLiteral("ﬁle") << QStringLiteral("file");
        QTest::newRow("cyrillic") << QStringLiteral("Привет Ёж") << QStringLiteral("привет еж");
    }

    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(SearchQuery::fold(text), folded);
    }
};

// Runs the suite under the application object of the calling main(). The result is zero when
// nothing failed, and the caller adds it to those of the other suites.
int runSearchQueryTests(int argc, char **argv)
{
    TestSearchQuery test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSearchQuery.moc"
