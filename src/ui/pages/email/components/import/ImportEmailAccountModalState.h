#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The account-import dialog's actions. The dialog itself shows the mail service's loading flag:
// its buttons, or a waiting view while the server imports the account.
class ImportEmailAccountModalState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ImportEmailAccountModalState(QObject *parent = nullptr);

    // "Add Gmail account": starts importGoogleEmails without waiting for it.
    Q_INVOKABLE void addGmailAccount();
    // "Add Hotmail account".
    Q_INVOKABLE void showOnlyGmailNotice();

    // Switches the dialog to its waiting view and opens the import consent page in the browser;
    // whether it was opened. When it cannot start (no session, no browser) the wait ends at
    // once with a notice saying why, so the dialog never waits for an import that never began.
    static QCoro::Task<bool> importGoogleEmails();
};
