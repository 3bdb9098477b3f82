#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class EmailService;
class QJSEngine;
class QQmlEngine;
class UserService;

// The mailbox's search text, one for every search field (the list's and the narrow top bar's):
// the fields show it and write each edit to it, so they never disagree, and it outlives the
// views, so a rebuilt page shows the text its list is filtered by.
//
// Every change of the text searches the stored mail at once (no delay, no minimum length); the
// mail service lists only the latest search's result, whatever order the searches complete in.
// A mailbox loaded anew lists every message again: the text, when there is one, is searched
// again on it. Signing out empties the text.
//
// QML gets one instance per engine, owned by C++ (parented to the engine).
class MailSearchState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // A search has been started and not completed.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // The line under the field: why the text cannot be searched, else that the word index is
    // still being built (with how many messages are left), else empty.
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)

public:
    explicit MailSearchState(EmailService &emails, UserService *users = nullptr, QObject *parent = nullptr);

    // The engine's instance, with the registry's services.
    static MailSearchState *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    bool isBusy() const { return m_running > 0; }
    QString note() const;

Q_SIGNALS:
    void textChanged();
    void busyChanged();
    void noteChanged();

private:
    QCoro::Task<> search(QString text);
    void searchAgainOnNewMailbox();

    QPointer<EmailService> m_emails;
    QString m_text;
    int m_running = 0;
    // The mailbox (its replacement count) the text was last searched in.
    quint64 m_mailboxEpoch = 0;
};
