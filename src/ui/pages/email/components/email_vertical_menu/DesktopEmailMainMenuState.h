#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class UserService;

// The account switcher at the top of the wide mailbox's menu: the selected sender account and
// the other linked accounts the switcher's pop-up offers.
class DesktopEmailMainMenuState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString selectedProfile READ selectedProfile NOTIFY accountsChanged)
    // The signed-in user's linked accounts in the user's order, but for the selected one; none
    // while signed out.
    Q_PROPERTY(QStringList otherAccounts READ otherAccounts NOTIFY accountsChanged)

public:
    // With the registry's user service (as views create it).
    explicit DesktopEmailMainMenuState(QObject *parent = nullptr);
    explicit DesktopEmailMainMenuState(UserService &users, QObject *parent = nullptr);

    QString selectedProfile() const;
    QStringList otherAccounts() const;

    // Makes that account the selected one (stored for the next start), without waiting.
    Q_INVOKABLE void chooseAccount(const QString &address);

Q_SIGNALS:
    void accountsChanged();

private:
    QPointer<UserService> m_users;
};
