/*
 * Serves the process-wide clock, reading Qt's UTC time afresh per call.
 */
#include "platform/system/Clock.h"

namespace {

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QTimeZone localZone() const override { return QTimeZone::systemTimeZone(); }
};

} // namespace

const Clock &Clock::system()
{
    // Built once, on first use, even with concurrent callers.
    static const SystemClock clock;
    return clock;
}
