#pragma once

#include <QDateTime>
#include <QTimeZone>

// The current moment and the local time zone, injectable so that rules that depend on "today"
// can be tested on any day, in any zone, across daylight-saving changes.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual QTimeZone localZone() const = 0;

    // The machine's clock and zone.
    static const Clock &system();
};

// A clock that stands still at a given moment in a given zone.
class FixedClock : public Clock
{
public:
    FixedClock(QDateTime now, QTimeZone zone)
        : m_now(std::move(now))
        , m_zone(std::move(zone))
    {
    }

    QDateTime now() const override { return m_now; }
    QTimeZone localZone() const override { return m_zone; }
    void set(QDateTime now) { m_now = std::move(now); }

private:
    QDateTime m_now;
    QTimeZone m_zone;
};
