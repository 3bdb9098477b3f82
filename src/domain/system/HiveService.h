#pragma once

#include "domain/email/Email.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>

class Box;
class BoxStore;
class EmailFetcher;

// The local mail store: the box "emails" maps each message's id to its record. Every message the
// program has seen stays here, so the mailbox shows at once on the next start. Records handed
// out are the store's own instances, shared with the mail list and the selection.
class HiveService : public QObject
{
    Q_OBJECT

public:
    static inline const QString emailsBox = QStringLiteral("emails");

    // The store lives in `directory`, or in the program's data folder when none is given.
    explicit HiveService(QString directory = {});
    ~HiveService() override;

    // The registry's builder: constructs the service and awaits init().
    static QCoro::Task<std::unique_ptr<HiveService>> create();

    QCoro::Task<> init();

    // Runs on the store's worker thread before the mail box opens, in every service initialised
    // from now on (the program makes its own, so a test cannot reach the instance in time). Tests
    // hold the opening with it to see what the program shows meanwhile; empty in the program.
    static void setBeforeStoreOpensForTests(std::function<void()> hook);

    // Holds the opening of the mail box until `released` finishes, in every service initialised
    // from now on; a default future holds nothing. Calls made meanwhile wait. The program lets
    // its window draw its first frame before a large store's opening competes with it for the
    // processor.
    static void holdOpeningUntil(QFuture<void> released);

    // The server side that resolves a reply given as an id, once the mail service exists (it is
    // made after the store, so it is given here rather than to the constructor). Without one,
    // such a reply is stored empty.
    void setEmailFetcher(EmailFetcher *fetcher) { m_fetcher = fetcher; }

    QCoro::Task<QList<std::shared_ptr<Email>>> loadEmails();
    QCoro::Task<std::shared_ptr<Email>> getEmail(QString id);
    // Keeps an already stored record as it is; resolves a reply given as an id through the
    // server before storing.
    QCoro::Task<> saveEmail(std::shared_ptr<Email> email);
    QCoro::Task<> updateEmailTag(QString id, QStringList tags);
    // The tag operations change the shared record at once and start its write without waiting.
    QCoro::Task<> pinEmail(QString id);
    QCoro::Task<> unpinEmail(QString id);
    QCoro::Task<> archiveEmail(QString id);
    QCoro::Task<> trashEmail(QString id);
    QCoro::Task<> moveToInbox(QString id);
    QCoro::Task<> deleteEmail(QString id);
    // Writes the record as it is under its id, in place of what is stored (or of nothing): how a
    // change the server refused is taken back, a deletion included.
    QCoro::Task<> restoreEmail(std::shared_ptr<Email> email);
    QCoro::Task<> onClose();

    // Whether the mail box is open (it opens at the first call that needs it).
    bool isOpen() const;
    // The mail box is open from files it cannot write: every change lasts for this run only (the
    // user was told so when it opened).
    bool isReadOnly() const;
    // What refused the write access, when isReadOnly().
    QString readOnlyReason() const;
    BoxStore &store() const { return *m_store; }
    const QString &directory() const { return m_directory; }

private:
    // The open box. Throws BoxError; after a failed opening, at once and for the rest of the run.
    QCoro::Task<std::shared_ptr<Box>> box();
    // The stored record, or null after telling the user "Email not found.".
    QCoro::Task<std::shared_ptr<Email>> requireEmail(const QString &id);
    QCoro::Task<> replaceTags(QString id, QString tag);
    // Awaits a write; the first of a run of failed ones is told to the user.
    QCoro::Task<> written(QCoro::Task<> write);

    QString m_directory;
    std::unique_ptr<BoxStore> m_store;
    EmailFetcher *m_fetcher = nullptr;
    QString m_openFailure; // why the box could not be opened, once it was tried
    bool m_recoveryTold = false;
    bool m_readOnlyTold = false;
    bool m_writeFailureTold = false;
    QFuture<void> m_openingHold;
    // Every record, listed on the worker thread that opened the box (listing 100,000 records
    // takes tens of milliseconds): the first load hands it out while the box is unchanged.
    struct FirstListing
    {
        QList<std::shared_ptr<Email>> emails;
        quint64 revision = 0;
    };
    std::shared_ptr<FirstListing> m_firstListing;
};
