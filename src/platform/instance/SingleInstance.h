#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// One running program per folder. The first start for a folder listens on a local socket named
// after it; a later start for the same folder asks that one to show itself and ends, instead of
// running a second program on the same files. Two folders run side by side.
//
// The socket is the user's alone. A socket file left behind by a program that crashed answers
// nobody, and the next start takes its name over. Starts that claim a folder at the same moment
// take turns under a lock file in the folder, so that exactly one of them becomes the first.
//
// A start claims the folder before its event loop runs: `claim` blocks, for at most the answer
// time-out, while the running program answers from its own event loop.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,      // this process runs for the folder and now listens for later starts
        HandedOver, // the program that runs for the folder took the request: end this one
        NoAnswer,   // something holds the folder's socket but did not answer in time
    };

    // `program` begins the socket's name; `folder` must exist.
    SingleInstance(QString program, QString folder,
                   std::chrono::milliseconds answerTimeout = std::chrono::seconds(5), QObject *parent = nullptr);
    ~SingleInstance() override;

    // `link`, when given, goes to the running program with the request to show itself (a
    // "mailto:" link to write to, for one).
    Claim claim(const QString &link = {});

    // The folder's socket: named after a hash of the folder's canonical path, in the user's
    // runtime directory where there is one (private to the user, unlike the shared temp folder).
    static QString serverName(const QString &program, const QString &folder);
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later start for the same folder asked this program to show its window.
    void showRequested();
    // ... and handed it a link to open (after showRequested).
    void linkRequested(const QString &link);

private:
    // The answer of the program listening on the socket, or First when none listens.
    Claim askRunningProgram(const QString &link) const;
    void listen();
    void serve(QLocalSocket *socket);

    QString m_folder;
    QString m_serverName;
    std::chrono::milliseconds m_answerTimeout;
    QLocalServer *m_server = nullptr;
};
