/*
 * Supplies the navigation rail with its destinations, keeps the selected index and starts the
 * sign-out. The list is built afresh on each call, and changeDestination reads the disabled flag
 * from that same list, so what the rail shows and what it accepts agree.
 */
#include "ui/widgets/nav_bar/NavRailExampleState.h"

#include "domain/user/services/SessionService.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"

#include <QVariantMap>

NavRailExampleState::NavRailExampleState(QObject *parent)
    : QObject(parent)
{
}

QVariantMap NavRailExampleState::createDestinations(const QString &glyph, const QString &label, bool disabled)
{
    return {{QStringLiteral("glyph"), glyph}, {QStringLiteral("label"), label}, {QStringLiteral("disabled"), disabled}};
}

QVariantList NavRailExampleState::destinations() const
{
    return {
        createDestinations(QString(QChar(0xEAFA)), QStringLiteral("Email"), false),
        createDestinations(QString(QChar(0xE88D)), QStringLiteral("Calendar"), true),
        createDestinations(QString(QChar(0xEB1A)), QStringLiteral("Tasks"), true),
        createDestinations(QString(QChar(0xEA03)), QStringLiteral("Chat"), true),
    };
}

void NavRailExampleState::changeDestination(int position)
{
    const QVariantList all = destinations();
    // Tested first because at() requires a valid index: with four entries, -1 and 4 both end here.
    if (position < 0 || position >= all.size())
        return;
    if (all.at(position).toMap().value(QStringLiteral("disabled")).toBool())
        return;
    // Selecting the current destination again emits nothing; position 0 is selected from the
    // start.
    if (m_selectedIndex == position)
        return;
    m_selectedIndex = position;
    Q_EMIT selectedIndexChanged();
}

void NavRailExampleState::handleLogout()
{
    // logUserOut uses no member of this object, so the detached task does not rely on the rail
    // still existing.
    startDetached(logUserOut(), QStringLiteral("log out from the rail"));
}

QCoro::Task<> NavRailExampleState::logUserOut()
{
    // The app state takes the window back to the login screen when the session has ended.
    co_await ServiceRegistry::instance().find<SessionService>().signOut(SessionService::EndReason::SignedOut);
}
