#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Which entry of the route table a route name belongs to: "/emails/4f2a" is the pattern
// "/emails/:id" with the parameter id = "4f2a". Names are matched exactly, segment by segment;
// a ":name" segment takes any one non-empty segment.
struct RouteMatch
{
    QString pattern;
    QVariantMap params;
};

namespace route_table {

// The patterns of the program's screens.
const QStringList &patterns();

std::optional<RouteMatch> match(const QString &route, const QStringList &patterns = route_table::patterns());

// A top-level screen ("/login", "/emails"): going there replaces the whole stack. Every other
// route, a message's own page, is pushed over the mailbox.
bool isScreen(const QString &route);
bool isPushedOverMailbox(const QString &route);

} // namespace route_table
