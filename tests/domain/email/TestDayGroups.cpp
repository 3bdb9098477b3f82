/*
 * Checks how a received date is sorted into a day section and written as text. FixedClock pins
 * both the current moment and the local zone, so the date-bound cases give the same result on any
 * day and any machine. Qt Test runs each slot once per row of the slot named after it with _data.
 * Most slots parse the server's text with DayGroups::parseReceivedDate and pass the date on to
 * DayGroups or TimeFormatter built on the same clock. runDayGroupTests is how a caller starts the
 * whole set.
 */
#include "domain/email/DayGroups.h"

#include <QSet>
#include <QTest>

namespace {

// Takes an IANA id such as "Europe/Berlin". An id the system's zone data lacks gives an invalid
// QTimeZone, not an error here.
QTimeZone zone(const char *name)
{
    return QTimeZone(QByteArray(name));
}

// The fields are wall-clock time in the named zone, so the UTC offset follows the date: 2026-12-16
// 10:00 in Berlin is 09:00 UTC, while the same hour in July would be 08:00 UTC.
QDateTime local(const char *zoneName, int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone(zoneName));
}

} // namespace

class TestDayGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Cells must follow the column order. The plain literals become QString in Qt Test, which is
    // what the text columns are declared as.
    void groupNames_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("received"); // ISO-8601 as the server sends it
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("group");

        // Wednesday 2026-12-16, 10:00 in Berlin.
        const QDateTime wednesday = local("Europe/Berlin", 2026, 12, 16, 10, 0);
        // This row and the next pin the bound: a section starts just after midnight, and midnight
        // itself belongs to the section before.
        QTest::newRow("one second after midnight") << wednesday << "2026-12-16T00:00:01" << "Europe/Berlin" << "TODAY";
        QTest::newRow("exactly midnight") << wednesday << "2026-12-16T00:00:00" << "Europe/Berlin" << "YESTERDAY";
        // TODAY has no upper bound, so a date ahead of the clock lands there too.
        QTest::newRow("tomorrow") << wednesday << "2026-12-17T08:00:00" << "Europe/Berlin" << "TODAY";
        QTest::newRow("yesterday evening") << wednesday << "2026-12-15T22:00:00" << "Europe/Berlin" << "YESTERDAY";
        // The bound of YESTERDAY is exclusive as well: 00:00:00 on Tuesday the 15th already goes
        // to the weekday section.
        QTest::newRow("start of yesterday") << wednesday << "2026-12-15T00:00:00" << "Europe/Berlin" << "TUESDAY";
        QTest::newRow("last Thursday noon") << wednesday << "2026-12-10T12:00:00" << "Europe/Berlin" << "THURSDAY";
        // A weekday section may carry today's own weekday: on Wednesday the 16th, WEDNESDAY means
        // the 9th.
        QTest::newRow("last Wednesday noon") << wednesday << "2026-12-09T12:00:00" << "Europe/Berlin" << "WEDNESDAY";
        // With midnight excluded, the last weekday section ends here: noon on the 9th is still
        // WEDNESDAY, 00:00:00 is not.
        QTest::newRow("start of the seventh day back") << wednesday << "2026-12-09T00:00:00" << "Europe/Berlin" << "LAST WEEK OR OLDER";
        QTest::newRow("the Tuesday before") << wednesday << "2026-12-08T12:00:00" << "Europe/Berlin" << "LAST WEEK OR OLDER";
        // A space may stand in place of the T. 09:30 UTC is 10:30 in Berlin, half an hour after
        // the clock's now, and still TODAY.
        QTest::newRow("UTC date with a space") << wednesday << "2026-12-16 09:30:00Z" << "Europe/Berlin" << "TODAY";

        // A zone two hours ahead of UTC: 23:30 UTC on Monday is 01:30 on Tuesday there, and the
        // UTC date keeps its UTC weekday.
        const QDateTime helsinkiFriday = local("Europe/Helsinki", 2026, 12, 18, 12, 0);
        QTest::newRow("UTC Monday late, local Tuesday") << helsinkiFriday << "2026-12-14T23:30:00Z" << "Europe/Helsinki" << "MONDAY";
        // The same moment as the row above, 23:30 UTC on Monday, written with an offset. An
        // explicit offset must give the same weekday as Z.
        QTest::newRow("offset designator is a UTC date") << helsinkiFriday << "2026-12-15T01:30:00+02:00" << "Europe/Helsinki" << "MONDAY";
        // The same wall time without a designator is read as local, so the weekday is the local
        // one.
        QTest::newRow("local text, local weekday") << helsinkiFriday << "2026-12-15T01:30:00" << "Europe/Helsinki" << "TUESDAY";

        // Behind UTC: 02:00 UTC on Thursday is Wednesday evening in New York.
        const QDateTime newYorkSaturday = local("America/New_York", 2026, 12, 19, 12, 0);
        QTest::newRow("zone behind UTC") << newYorkSaturday << "2026-12-17T02:00:00Z" << "America/New_York" << "THURSDAY";

        // Daylight saving ends in Berlin on Sunday 2026-10-25 (a 25-hour day). On Monday, 24 hours
        // before midnight is Sunday 01:00, an hour after Sunday's own midnight.
        const QDateTime mondayAfterEnd = local("Europe/Berlin", 2026, 10, 26, 9, 0);
        // YESTERDAY reaches back 24 elapsed hours from today's midnight, not to the calendar day's
        // start. Comparing dates alone would break this row and the Saturday 23:30 one below.
        QTest::newRow("DST end: Sunday 00:30 is a weekday") << mondayAfterEnd << "2026-10-25T00:30:00" << "Europe/Berlin" << "SUNDAY";
        QTest::newRow("DST end: Sunday 01:30 is yesterday") << mondayAfterEnd << "2026-10-25T01:30:00" << "Europe/Berlin" << "YESTERDAY";
        // Daylight saving starts on Sunday 2026-03-29 (a 23-hour day). On Monday, 24 hours before
        // midnight is Saturday 23:00.
        const QDateTime mondayAfterStart = local("Europe/Berlin", 2026, 3, 30, 9, 0);
        QTest::newRow("DST start: Saturday 23:30 is yesterday") << mondayAfterStart << "2026-03-28T23:30:00" << "Europe/Berlin" << "YESTERDAY";
        QTest::newRow("DST start: Saturday 22:30 is a weekday") << mondayAfterStart << "2026-03-28T22:30:00" << "Europe/Berlin" << "SATURDAY";
    }

    void groupNames()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, received);
        QFETCH(QString, zone);
        QFETCH(QString, group);
        const FixedClock clock(now, QTimeZone(zone.toUtf8()));
        const DayGroups groups(clock);
        const std::optional<QDateTime> date = groups.parseReceivedDate(received);
        // QVERIFY leaves the slot when parsing failed, so the empty optional is not dereferenced
        // below.
        QVERIFY(date);
        QCOMPARE(groups.getGroupName(*date), group);
    }

    void unparsableDatesGiveNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("month 13") << "2026-13-01T00:00:00Z";
        // The day needs two digits; a shortened date is refused rather than completed.
        QTest::newRow("date cut short") << "2026-12-1";
    }

    void unparsableDatesGiveNothing()
    {
        QFETCH(QString, text);
        // The rows expect no result at any time of day, so the real current time will do here.
        const FixedClock clock(QDateTime::currentDateTimeUtc(), QTimeZone::utc());
        QVERIFY(!DayGroups(clock).parseReceivedDate(text));
    }

    void orderedGroupsOnEveryWeekday()
    {
        // Makes each weekday "today" once, because the order of the weekday sections turns with
        // it.
        for (int day = 14; day <= 20; ++day) { // Monday 2026-12-14 to Sunday 2026-12-20
            const FixedClock clock(local("Europe/Berlin", 2026, 12, day, 12, 0), zone("Europe/Berlin"));
            const QStringList groups = DayGroups(clock).getOrderedGroups();
            // Three fixed sections at the front and one at the end leave seven between them.
            QCOMPARE(groups.size(), 11);
            // The set drops duplicates, so an equal size means no section name occurs twice.
            QCOMPARE(QSet<QString>(groups.cbegin(), groups.cend()).size(), 11);
            QCOMPARE(groups.mid(0, 3), (QStringList{QStringLiteral("PINNED"), QStringLiteral("TODAY"), QStringLiteral("YESTERDAY")}));
            QCOMPARE(groups.last(), QStringLiteral("LAST WEEK OR OLDER"));
            // The first weekday section is two days back.
            const QDate twoDaysBack = QDate(2026, 12, day).addDays(-2);
            // For Monday the 14th this is Saturday the 12th, day 6 in Qt's count from Monday as 1.
            QCOMPARE(groups.at(3), DayGroups::weekdayName(twoDaysBack.dayOfWeek()));
        }
    }

    void twelveHourTimes_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("text");
        // Hours 0 and 12 are both written as 12, and only AM or PM tells them apart; other hours
        // are padded to two digits, and 13 becomes 01.
        QTest::newRow("0:05") << 0 << 5 << "12:05 AM";
        QTest::newRow("0:00") << 0 << 0 << "12:00 AM";
        QTest::newRow("9:30") << 9 << 30 << "09:30 AM";
        QTest::newRow("11:59") << 11 << 59 << "11:59 AM";
        QTest::newRow("12:00") << 12 << 0 << "12:00 PM";
        QTest::newRow("13:07") << 13 << 7 << "01:07 PM";
        QTest::newRow("23:59") << 23 << 59 << "11:59 PM";
    }

    void twelveHourTimes()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, text);
        QCOMPARE(TimeFormatter::formatTimeWithAmPm(hour, minute), text);
    }

    // A row's date text by its day section: a time where the section names the day, a date (with
    // its year when not this year's) in the oldest section, all in the local zone.
    void listTexts_data()
    {
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("text");
        // Now: Wednesday 2026-12-16, 10:00 in Berlin (UTC+1).
        QTest::newRow("today") << "2026-12-16T08:15:00Z" << "09:15 AM";
        QTest::newRow("yesterday") << "2026-12-15T20:00:00Z" << "09:00 PM";
        QTest::newRow("a weekday section") << "2026-12-10T11:00:00Z" << "12:00 PM";
        // 23:00 UTC on the 8th is midnight on the 9th in Berlin, the excluded bound, so the row
        // shows a date and not a time.
        QTest::newRow("start of the seventh day back") << "2026-12-08T23:00:00Z" << "Dec 9";
        QTest::newRow("older this year") << "2026-03-04T00:46:00Z" << "Mar 4";
        // 23:30 UTC is 00:30 the next day in Berlin.
        QTest::newRow("the local day, not the UTC day") << "2026-03-03T23:30:00Z" << "Mar 4";
        QTest::newRow("last year") << "2025-12-31T12:00:00Z" << "Dec 31, 2025";
        QTest::newRow("old mail") << "1998-03-04T00:46:00Z" << "Mar 4, 1998";
        // A future date counts as TODAY, so only its time shows, even with another year.
        QTest::newRow("the future") << "2027-01-05T09:00:00Z" << "10:00 AM";
    }

    void listTexts()
    {
        QFETCH(QString, received);
        QFETCH(QString, text);
        const FixedClock clock(local("Europe/Berlin", 2026, 12, 16, 10, 0), zone("Europe/Berlin"));
        const std::optional<QDateTime> date = DayGroups(clock).parseReceivedDate(received);
        QVERIFY(date);
        QCOMPARE(TimeFormatter(clock).listText(*date), text);
    }

    void fullTexts_data()
    {
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("text");
        QTest::newRow("old mail") << "1998-03-04T00:46:00Z" << "Wed, Mar 4, 1998, 01:46 AM";
        QTest::newRow("today, afternoon") << "2026-12-16T12:05:00Z" << "Wed, Dec 16, 2026, 01:05 PM";
        // Summer time applies to the date shown: 22:00 UTC plus two hours is midnight, although
        // the clock stands in December at UTC+1.
        QTest::newRow("midnight local") << "2026-06-30T22:00:00Z" << "Wed, Jul 1, 2026, 12:00 AM";
    }

    void fullTexts()
    {
        QFETCH(QString, received);
        QFETCH(QString, text);
        const FixedClock clock(local("Europe/Berlin", 2026, 12, 16, 10, 0), zone("Europe/Berlin"));
        QCOMPARE(TimeFormatter(clock).fullText(*DayGroups(clock).parseReceivedDate(received)), text);
    }

    void utcTimeShownInTheLocalZone()
    {
        // The clock's moment may fall in any season; the offset must come from the July date,
        // UTC-4, so 16:45 gives 12:45 whenever the test runs.
        const FixedClock clock(QDateTime::currentDateTimeUtc(), zone("America/New_York"));
        const QDateTime utc(QDate(2026, 7, 1), QTime(16, 45), Qt::UTC); // 12:45 in New York (EDT)
        QCOMPARE(TimeFormatter(clock).formatUTCAsLocalTimeWithAmPm(utc), QStringLiteral("12:45 PM"));
    }
};

// Returns qExec's result, which is 0 when all tests pass.
int runDayGroupTests(int argc, char **argv)
{
    TestDayGroups tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestDayGroups.moc"
