#pragma once

#include <QTest>

// How long a test waits for a state before it calls the state unreached. A wait ends as soon as
// its state holds, so this bounds only the waits that fail: a sanitizer build on two cores that
// other work keeps busy reaches in seconds what a developer's machine reaches in milliseconds,
// and Qt Test's 5 seconds then failed waits that would have succeeded.
inline constexpr int kStateTimeoutMs = 30'000;

// Qt Test's waits, bounded by that time instead of their own 5 seconds, so that every wait of a
// test that includes this has the same bound. (A failed QTRY_ goes on for twice its bound to
// report how late the state came, if it came.)
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kStateTimeoutMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kStateTimeoutMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kStateTimeoutMs)
