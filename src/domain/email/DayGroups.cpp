/*
 * Sorts messages into day groups relative to the clock's local day and writes their times as text.
 * A received date is parsed first, then getGroupName picks its heading and getOrderedGroups gives
 * the order in which headings appear; the two have to agree on the names. The list text asks the
 * same grouping whether a time alone is enough. "Now" and the zone are read from the clock at each
 * call, so a date can change group after midnight.
 */
#include "domain/email/DayGroups.h"

#include <QLocale>

#include <array>

namespace {

const std::array<QString, 7> kWeekdays{
    QStringLiteral("MONDAY"), QStringLiteral("TUESDAY"), QStringLiteral("WEDNESDAY"), QStringLiteral("THURSDAY"),
    QStringLiteral("FRIDAY"), QStringLiteral("SATURDAY"), QStringLiteral("SUNDAY"),
};

constexpr qint64 kDaySeconds = 24 * 60 * 60;

} // namespace

DayGroups::DayGroups(const Clock &clock)
    : m_clock(clock)
{
}

QString DayGroups::weekdayName(int dayOfWeek)
{
    // Takes day numbers from -6 up, so callers may subtract up to seven from a weekday: Monday
    // less seven is -6, and (-6 - 1 + 7) % 7 = 0 is MONDAY again. A lower number would give a
    // negative index and make at() throw.
    return kWeekdays.at(std::size_t((dayOfWeek - 1 + 7) % 7));
}

QString DayGroups::getGroupName(const QDateTime &date) const
{
    const QTimeZone zone = m_clock.localZone();
    const QDateTime startOfToday(m_clock.now().toTimeZone(zone).date(), QTime(0, 0), zone);
    const QDateTime startOfYesterday = startOfToday.addSecs(-kDaySeconds);
    const QDateTime startOfSeventhDayBack = startOfToday.addSecs(-7 * kDaySeconds);

    // The comparisons are strict: a date exactly at a boundary falls into the earlier group, and a
    // date in the future counts as today.
    if (date > startOfToday)
        return today;
    if (date > startOfYesterday)
        return yesterday;
    if (!(date > startOfSeventhDayBack))
        return older;
    // Named in the date's own zone: a UTC date by its UTC weekday.
    return weekdayName(date.date().dayOfWeek());
}

QStringList DayGroups::getOrderedGroups() const
{
    const int todayWeekday = m_clock.now().toTimeZone(m_clock.localZone()).date().dayOfWeek();
    QStringList groups{pinned, today, yesterday};
    for (int daysBack = 2; daysBack <= 7; ++daysBack)
        groups.append(weekdayName(todayWeekday - daysBack));
    // Yesterday's weekday comes last because a UTC date is named by its UTC day. On a Wednesday at
    // UTC+5, 02:00 on the Wednesday before is Tuesday 21:00 UTC, so the oldest messages of the
    // week can be under TUESDAY.
    groups.append(weekdayName(todayWeekday - 1));
    groups.append(older);
    return groups;
}

std::optional<QDateTime> DayGroups::parseReceivedDate(const QString &text) const
{
    QString iso = text.trimmed();
    // The date and time may be joined by a space as well as by "T".
    if (iso.size() > 10 && iso.at(10) == u' ')
        iso[10] = u'T';
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Text without an offset is read in the clock's zone, not the system's. It keeps that zone, so
    // getGroupName names it by its local weekday.
    if (parsed.timeSpec() == Qt::LocalTime)
        return QDateTime(parsed.date(), parsed.time(), m_clock.localZone());
    return parsed.toUTC();
}

TimeFormatter::TimeFormatter(const Clock &clock)
    : m_clock(clock)
{
}

QString TimeFormatter::formatUTCAsLocalTimeWithAmPm(const QDateTime &date) const
{
    const QTime time = date.toTimeZone(m_clock.localZone()).time();
    return formatTimeWithAmPm(time.hour(), time.minute());
}

QString TimeFormatter::formatTimeWithAmPm(int hour, int minute)
{
    // Hour 0 gives 12 AM and hour 12 gives 12 PM; 13:05 becomes "01:05 PM".
    const int twelveHour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1:%2 %3")
        .arg(twelveHour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

namespace {

// Month and day names stay English, as every other text of the program.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

QString TimeFormatter::listText(const QDateTime &date) const
{
    // Weekday groups get the time alone too; only older messages show a date.
    if (DayGroups(m_clock).getGroupName(date) != DayGroups::older)
        return formatUTCAsLocalTimeWithAmPm(date);
    const QDate day = date.toTimeZone(m_clock.localZone()).date();
    // Both days are taken in the local zone, so the year is left out according to the local
    // calendar.
    const QDate today = m_clock.now().toTimeZone(m_clock.localZone()).date();
    return english().toString(day, day.year() == today.year() ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy"));
}

QString TimeFormatter::fullText(const QDateTime &date) const
{
    const QDateTime local = date.toTimeZone(m_clock.localZone());
    return english().toString(local.date(), QStringLiteral("ddd, MMM d, yyyy, "))
        + formatTimeWithAmPm(local.time().hour(), local.time().minute());
}
