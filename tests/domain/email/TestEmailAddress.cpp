/*
 * Feeds tables of text to isValid(), which judges a single address, and to isValidList(), which
 * judges addresses separated by commas, and compares each verdict with the one in the row. QTest
 * calls a slot ending in _data first, then runs the slot of the same name once for each row it
 * added. The two halves differ on white space: a single address tolerates none, a list tolerates
 * the ASCII kind around its pieces. runEmailAddressTests() runs the whole object and hands back
 * QTest's result.
 */
#include "domain/email/EmailAddress.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The cases of the HTML standard's rule for one address, and the text around an address that a
// paste brings in.
class TestEmailAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // A domain label may have at most 63 characters. This string is the longest one allowed,
        // and the row that appends one more "a" reaches 64 and must fail.
        const QString label63(63, u'a');
        QTest::newRow("plain") << u"ana@example.com"_s << true;
        QTest::newRow("dotless domain") << u"ana@localhost"_s << true;
        QTest::newRow("every symbol the rule allows") << u"a.b+c!#$%&'*/=?^_`{|}~-@x.org"_s << true;
        QTest::newRow("dots anywhere before @") << u".a..b.@x.org"_s << true;
        QTest::newRow("digits and hyphens inside labels") << u"1@a-1.b--2.org"_s << true;
        QTest::newRow("label of 63") << (u"a@"_s + label63 + u".org"_s) << true;
        QTest::newRow("capitals") << u"Ana@EXAMPLE.Com"_s << true;

        QTest::newRow("empty") << QString() << false;
        // In many regular expression dialects $ also matches just before a final line feed, so a
        // pattern ended that way would let this text through. The end of the text itself has to be
        // the limit.
        QTest::newRow("final line feed") << u"a@b.org\n"_s << false;
        QTest::newRow("final CR LF") << u"a@b.org\r\n"_s << false;
        QTest::newRow("leading line feed") << u"\na@b.org"_s << false;
        QTest::newRow("line feed inside") << u"a@b.org\nc@d.org"_s << false;
        QTest::newRow("leading space") << u" a@b.org"_s << false;
        QTest::newRow("trailing space") << u"a@b.org "_s << false;
        QTest::newRow("final NUL") << (u"a@b.org"_s + QChar(0)) << false;
        QTest::newRow("no local part") << u"@b.org"_s << false;
        QTest::newRow("no domain") << u"a@"_s << false;
        QTest::newRow("no @") << u"ab.org"_s << false;
        QTest::newRow("two @") << u"a@b@c.org"_s << false;
        QTest::newRow("empty label") << u"a@b..org"_s << false;
        QTest::newRow("leading dot in domain") << u"a@.b.org"_s << false;
        QTest::newRow("final dot in domain") << u"a@b.org."_s << false;
        QTest::newRow("label starting with -") << u"a@-b.org"_s << false;
        QTest::newRow("label ending with -") << u"a@b-.org"_s << false;
        QTest::newRow("label of 64") << (u"a@"_s + label63 + u"a.org"_s) << false;
        QTest::newRow("underscore in domain") << u"a@b_c.org"_s << false;
        QTest::newRow("space inside") << u"a b@c.org"_s << false;
        QTest::newRow("quoted local part") << u"\"a\"@b.org"_s << false;
        QTest::newRow("address literal") << u"a@[192.0.2.1]"_s << false;
        QTest::newRow("name and angle brackets") << u"Ana <a@b.org>"_s << false;
        QTest::newRow("two addresses") << u"a@b.org,c@d.org"_s << false;
        QTest::newRow("non-ASCII local part") << u"\u00fc@x.org"_s << false;
        QTest::newRow("non-ASCII domain") << u"a@b\u00fc.org"_s << false;
        QTest::newRow("Cyrillic look-alike") << u"\u0430@b.org"_s << false;
        QTest::newRow("no-break space at the end") << u"a@b.org\u00a0"_s << false;
    }

    void oneAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(email_address::isValid(text), valid);
    }

    // Spaces or a comma may surround the addresses here, though oneAddress_data() refuses the same
    // characters for a single address.
    void list_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("one") << u"a@b.org"_s << true;
        QTest::newRow("two with spaces") << u"a@b.org, c@d.org"_s << true;
        QTest::newRow("ASCII white space around") << u"\ta@b.org \r\n,\f c@d.org\n"_s << true;
        QTest::newRow("the comma a space left") << u"a@b.org,"_s << true;
        QTest::newRow("the comma a space left, then a space") << u"a@b.org, "_s << true;
        // An empty piece is forgiven only after the last comma and only when an address precedes
        // it. Between two commas, or with no address at all, it makes the list invalid.
        QTest::newRow("a hole") << u"a@b.org,,c@d.org"_s << false;
        QTest::newRow("a comma alone") << u","_s << false;
        QTest::newRow("white space alone") << u" "_s << false;
        // QChar::isSpace() accepts this character and those of the next three rows, so trimming
        // with QString::trimmed() would turn these rows valid. Only space, tab, line feed, form
        // feed and carriage return may be stripped.
        QTest::newRow("no-break space") << u"a@b.org,\u00a0c@d.org"_s << false;
        QTest::newRow("em space") << u"\u2003a@b.org"_s << false;
        QTest::newRow("ideographic space") << u"a@b.org\u3000"_s << false;
        QTest::newRow("vertical tab") << u"\va@b.org"_s << false;
        QTest::newRow("one piece not an address") << u"a@b.org, bob"_s << false;
    }

    void list()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(email_address::isValidList(text), valid);
    }
};

int runEmailAddressTests(int argc, char **argv)
{
    TestEmailAddress test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestEmailAddress.moc"
