#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

// The Node peer of these tests (peer.js): the real Socket.IO server and a scripted raw WebSocket
// endpoint on one local port. Everything it reports is kept, in order.
class PeerProcess : public QObject
{
    Q_OBJECT

public:
    explicit PeerProcess(QStringList options = {});
    ~PeerProcess() override;

    // Starts node and waits for the port it listens on (0: any free one). On failure, false and
    // the reason in failure().
    bool start(int port = 0);
    // SIGKILL: the server vanishes without closing anything; the kernel resets its connections.
    void kill();

    int port() const { return m_port; }
    QString failure() const { return m_failure; }
    // http://127.0.0.1:<port><pathAndQuery>
    QUrl address(const QString &pathAndQuery) const;

    // Sends a command and waits until the peer has carried it out.
    bool command(QJsonObject command);

    // The server's report of the namespace join with session id `sid` (empty when none came).
    // Reports travel apart from the WebSocket, so this waits for it a while.
    QJsonObject joinOf(const QString &sid) const;

    // Reports of `type` whose fields include every field of `match`.
    QList<QJsonObject> reports(const QString &type, const QJsonObject &match = {}) const;
    qsizetype count(const QString &type, const QJsonObject &match = {}) const { return reports(type, match).size(); }

private:
    void readReports();

    QStringList m_options;
    QProcess m_process;
    QByteArray m_partialLine;
    QList<QJsonObject> m_reports;
    int m_port = 0;
    int m_nextCommandId = 0;
    QString m_failure;
};
