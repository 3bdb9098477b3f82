/*
 * Finds the table pattern a route belongs to and tells from it whether the route is pushed over
 * the mailbox; a top-level screen is recognised by plain equality with its name, without matching.
 */
#include "ui/routes/RouteTable.h"

#include "domain/system/Routes.h"

namespace route_table {

const QStringList &patterns()
{
    static const QStringList table = {routes::login, routes::emails, routes::emailDetails};
    return table;
}

std::optional<RouteMatch> match(const QString &route, const QStringList &patterns)
{
    // The leading slash yields an empty first segment on both sides, so "/emails" counts two
    // segments and cannot match a pattern of three.
    const QStringList segments = route.split(u'/');
    for (const QString &pattern : patterns) {
        const QStringList expected = pattern.split(u'/');
        if (expected.size() != segments.size())
            continue;
        RouteMatch found{pattern, {}};
        bool matches = true;
        for (qsizetype i = 0; i < expected.size() && matches; ++i) {
            const QString &segment = segments.at(i);
            if (expected.at(i).startsWith(u':')) {
                // "/emails/" also splits into three segments; its empty last one must not pass as
                // an id.
                matches = !segment.isEmpty();
                found.params.insert(expected.at(i).mid(1), segment);
            } else {
                matches = expected.at(i) == segment;
            }
        }
        if (matches)
            return found;
    }
    return std::nullopt;
}

bool isScreen(const QString &route)
{
    return route == routes::login || route == routes::emails;
}

bool isPushedOverMailbox(const QString &route)
{
    const std::optional<RouteMatch> found = match(route);
    return found && found->pattern == routes::emailDetails;
}

} // namespace route_table
