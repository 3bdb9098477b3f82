/*
 * Feeds an account switcher straight from the user service. Nothing is cached: the getters read
 * the service on each call, and its two change signals are passed on as accountsChanged.
 */
#include "ui/pages/email/components/email_vertical_menu/DesktopEmailMainMenuState.h"

#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"

DesktopEmailMainMenuState::DesktopEmailMainMenuState(QObject *parent)
    : DesktopEmailMainMenuState(ServiceRegistry::instance().find<UserService>(), parent)
{
}

DesktopEmailMainMenuState::DesktopEmailMainMenuState(UserService &users, QObject *parent)
    : QObject(parent)
    , m_users(&users)
{
    // Both signals refresh both properties, because otherAccounts leaves out the selected profile
    // and so changes with it too.
    connect(&users, &UserService::userChanged, this, &DesktopEmailMainMenuState::accountsChanged);
    connect(&users, &UserService::selectedProfileChanged, this, &DesktopEmailMainMenuState::accountsChanged);
}

QString DesktopEmailMainMenuState::selectedProfile() const
{
    return m_users ? m_users->selectedProfile() : QString();
}

QStringList DesktopEmailMainMenuState::otherAccounts() const
{
    if (!m_users || !m_users->user())
        return {};
    // Works on its own copy of the list: with a, b and c linked and b selected, it returns a and
    // c.
    QStringList others = m_users->user()->accountEmails();
    others.removeAll(m_users->selectedProfile());
    return others;
}

void DesktopEmailMainMenuState::chooseAccount(const QString &address)
{
    if (!m_users)
        return;
    startDetached(m_users->setSelectedProfile(address), QStringLiteral("choose the sender account"));
}
