#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The account-import dialog's actions and texts. The dialog itself shows the mail service's
// loading flag: its buttons, or a waiting view while the server imports the account, counting
// the messages received.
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

    // The waiting view's count of the messages the import has brought so far: "1 message
    // imported", "1,234 messages imported" (grouped as the program's one locale writes numbers,
    // whatever the system's); empty before the first.
    Q_INVOKABLE static QString importProgressText(int count);

    // Switches the dialog to its waiting view and opens the import consent page in the browser;
    // whether it was opened. When it cannot start (no session, the email channel refused, no
    // browser) the wait ends at once with a notice saying why, so the dialog never waits for an
    // import that never began; a refusal of the email channel while it waits ends it as well.
    static QCoro::Task<bool> importGoogleEmails();
};
