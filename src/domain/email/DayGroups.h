#pragma once

#include "platform/system/Clock.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// The day sections of the mail list: "PINNED", "TODAY", "YESTERDAY", a weekday name for the
// days two to seven back, and "LAST WEEK OR OLDER".
class DayGroups
{
public:
    static inline const QString pinned = QStringLiteral("PINNED");
    static inline const QString today = QStringLiteral("TODAY");
    static inline const QString yesterday = QStringLiteral("YESTERDAY");
    static inline const QString older = QStringLiteral("LAST WEEK OR OLDER");

    explicit DayGroups(const Clock &clock = Clock::system());

    // The group of a date. "Yesterday" and "seven days back" are exact spans of 24 and 168 hours
    // before local midnight, so across a daylight-saving change they lie an hour off midnight.
    QString getGroupName(const QDateTime &date) const;

    // All eleven names in display order: the weekday sections run from two days back to seven
    // days back, newest first; yesterday's weekday, which never holds a message, comes last.
    QStringList getOrderedGroups() const;

    // "MONDAY" (1) to "SUNDAY" (7).
    static QString weekdayName(int dayOfWeek);

    // An ISO-8601 date-time as the server writes it. Text with a zone designator ("Z" or an
    // offset) gives a UTC date; text without one is a date in the clock's local zone. Nothing
    // for text that is not such a date.
    std::optional<QDateTime> parseReceivedDate(const QString &text) const;

private:
    const Clock &m_clock;
};

// The short time of day shown in list rows.
class TimeFormatter
{
public:
    explicit TimeFormatter(const Clock &clock = Clock::system());

    // The date's time of day in the local zone, as "hh:mm AM".
    QString formatUTCAsLocalTimeWithAmPm(const QDateTime &date) const;

    // Hour 0-23 and minute 0-59 as 12-hour text: 0:05 is "12:05 AM", 13:07 "01:07 PM".
    static QString formatTimeWithAmPm(int hour, int minute);

    // What a list row shows of its date: the time of day while the date's day section tells the
    // day (today, yesterday, a weekday), else the local date, which a time alone would pass off
    // as today: "Mar 4" this year, "Mar 4, 1998" before. The same for a pinned row, whose section
    // says nothing of its day.
    QString listText(const QDateTime &date) const;

    // The whole local date and time, for the message's details: "Tue, Mar 4, 1998, 01:46 AM".
    QString fullText(const QDateTime &date) const;

private:
    const Clock &m_clock;
};
