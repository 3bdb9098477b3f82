#include "platform/instance/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTimer>

namespace {

// Its own category under the program's names: the folder stands alone and does not link the
// program's logging setup.
Q_LOGGING_CATEGORY(lcInstance, "ostrel.instance")

// The whole conversation: a later start says "show", or "open " and a link in its encoded form,
// and the running program answers "shown".
constexpr char kShow[] = "show\n";
constexpr char kOpen[] = "open ";
constexpr char kShown[] = "shown\n";
// Longer lines are not ours: nobody waits for one to end. Room for a link with a short message.
constexpr qint64 kMaxLine = 8192;

} // namespace

SingleInstance::SingleInstance(QString program, QString folder, std::chrono::milliseconds answerTimeout,
                               QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_serverName(serverName(program, m_folder))
    , m_answerTimeout(answerTimeout)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &program, const QString &folder)
{
    const QFileInfo info(folder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = info.absoluteFilePath();
#ifdef Q_OS_WIN
    // One folder, however its name is spelled.
    path = path.toLower();
#endif
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
    const QString name = program + u'-' + QString::fromLatin1(digest);
#ifdef Q_OS_UNIX
    // Without a directory, the name lands in the temp folder that every user shares, where
    // another user could hold it first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
#endif
    return name;
}

SingleInstance::Claim SingleInstance::claim(const QString &link)
{
    // The usual later start finds the program running and is done.
    if (const Claim answer = askRunningProgram(link); answer != Claim::First)
        return answer;
    // Two starts at the same moment would otherwise both find nobody and both listen, the later
    // taking the name from the earlier. The lock is held only while claiming; QLockFile sees
    // through a lock left by a process that died.
    QLockFile turn(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    if (!turn.tryLock(3 * m_answerTimeout)) {
        qCWarning(lcInstance).noquote() << "Cannot take the start lock in" << m_folder
                                        << "- claiming the folder without it";
    }
    // Another start may have become the first while this one waited for its turn.
    const Claim answer = askRunningProgram(link);
    if (answer == Claim::First)
        listen();
    return answer;
}

SingleInstance::Claim SingleInstance::askRunningProgram(const QString &link) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    // No socket file, or one nobody listens on any more (left by a program that crashed).
    if (!socket.waitForConnected(int(m_answerTimeout.count())))
        return Claim::First;
    if (link.isEmpty())
        socket.write(kShow);
    else
        socket.write(QByteArray(kOpen) + link.toUtf8().left(kMaxLine - 8) + QByteArray("\n"));
    const QDeadlineTimer deadline(m_answerTimeout);
    socket.waitForBytesWritten(int(deadline.remainingTime()));
    while (!socket.canReadLine() && socket.bytesAvailable() < kMaxLine) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    if (socket.canReadLine() && socket.readLine(kMaxLine) == kShown)
        return Claim::HandedOver;
    qCWarning(lcInstance).noquote() << "The program on" << m_serverName << "did not answer";
    return Claim::NoAnswer;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    if (m_server->listen(m_serverName))
        return;
    // Nobody answered on the name (the lock keeps the other starts waiting), so a file that
    // holds it is left over from a program that ended without removing it.
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(m_serverName);
        if (m_server->listen(m_serverName))
            return;
    }
    // The program still runs; only a later start will not find it.
    qCWarning(lcInstance).noquote() << "Cannot listen on" << m_serverName << ":" << m_server->errorString();
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that connects and says nothing does not hold a socket for ever.
    QTimer::singleShot(m_answerTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= kMaxLine) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        const QByteArray line = socket->readLine(kMaxLine);
        const bool opens = line.startsWith(kOpen) && line.endsWith('\n');
        if (line != kShow && !opens) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->write(kShown);
        // Six bytes go out at once, also when the program ends right after this request.
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT showRequested();
        if (opens)
            Q_EMIT linkRequested(QString::fromUtf8(line.mid(qsizetype(sizeof(kOpen) - 1)).chopped(1)));
    });
}
