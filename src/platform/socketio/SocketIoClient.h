#pragma once

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWebSocket;

namespace socketio {
struct Packet;
}

// A listening Socket.IO v5 client over Engine.IO v4, WebSocket transport only.
//
// One object is one engine connection joined to one namespace, the path of its address (no
// sharing of connections between namespaces). Server events go to the handlers subscribed with
// `on`; the client emits nothing and acknowledges nothing. Once started it keeps itself
// connected, reconnecting with back-off, until the server refuses the namespace (CONNECT_ERROR)
// or ends it; only the destructor closes it.
//
// Every signal and handler runs on the thread that owns the object; a handler or slot may
// delete the client.
class SocketIoClient : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // Sent with every namespace CONNECT, after every reconnection too. It carries tokens:
        // it is never logged.
        QJsonObject auth;
        // Must match the server's `path`; one trailing '/' is added when missing.
        QString enginePath = QStringLiteral("/socket.io/");
        bool reconnection = true;
        int reconnectionDelayMs = 1000;
        int reconnectionDelayMaxMs = 5000;
        // Share of the delay that is randomised, between 0 and 1 (other values mean none).
        double randomizationFactor = 0.5;
        // From the start of an attempt to the server's open packet; 0 or less waits forever.
        int openTimeoutMs = 20000;
        // Events are a few KB. A larger event (counted in UTF-8 bytes, packet header included)
        // is dropped on its own with a log line, and the connection carries on. A message more
        // than kReadableMessageFactor times this is not read at all: the connection closes and
        // the client reconnects. The bounds keep a broken or hostile server from exhausting
        // memory.
        qint64 maxMessageBytes = 16 * 1024 * 1024;
    };

    // Messages up to this many times maxMessageBytes are still read, so that an event too large
    // to take is dropped alone while the events behind it arrive; past that the connection is
    // closed before the message is read, as holding it would take too much memory.
    static constexpr qint64 kReadableMessageFactor = 4;
    // Events that arrive after our CONNECT but before the server's reply wait for the reply, up
    // to this many bytes of packets together (and kMaxEarlyEvents of them); one that would pass
    // either bound is dropped with a log line, while those already waiting stay. Servers send
    // events only after the reply, so this takes a reordering race, not an import.
    static constexpr qint64 kMaxEarlyEventBytes = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxEarlyEvents = 1000;
    // A burst of events (an import pushes thousands in a row) is read as fast as the socket
    // gives it, many in one turn of the event loop: past this much time in one turn, the
    // packets wait for the next turns, taken a slice at a time in arrival order, so that input
    // and drawing come in between.
    static constexpr int kDeliverySliceMs = 8;
    // The socket's read buffer holds this much: each turn of the event loop reads a piece of a
    // burst, where it read all the kernel held (tens of MB, thousands of frames, in one turn). A
    // frame larger than this makes room for itself while it arrives (fitReadBuffer).
    static constexpr qint64 kReadChunkBytes = 4 * 1024 * 1024;
    // The socket reads faster than a large import is taken in, and it must: the server's pings
    // queue behind the whole burst it has sent, and a client that answers one 20 s late is
    // dropped, and with it the rest of the burst. So the waiting packets are bounded only against
    // a server that floods without end: past this many bytes (as text) each new one first takes
    // in the oldest waiting.
    static constexpr qint64 kMaxWaitingBytes = qint64(2) * 1024 * 1024 * 1024;

    using Handler = std::function<void(const QJsonArray &arguments)>;

    // The address gives scheme (http/ws, https/wss), host and port of the server, and in its
    // path the namespace. Nothing happens before connectToServer().
    SocketIoClient(QUrl address, Options options, QObject *parent = nullptr);
    // Leaves the namespace and closes the connection with a normal close frame.
    ~SocketIoClient() override;

    SocketIoClient(const SocketIoClient &) = delete;
    SocketIoClient &operator=(const SocketIoClient &) = delete;

    // Starts connecting, unless the client is already connecting, connected or waiting to
    // reconnect. After a refusal or a server-side end it starts afresh.
    void connectToServer();

    // `handler` gets each event named `event`, with the arguments after the name, already
    // decoded from JSON. Handlers of one name run in the order they were added. The
    // subscription ends with `context` (nullptr: with the client). An exception escaping a
    // handler is logged and otherwise ignored.
    void on(const QString &event, QObject *context, Handler handler);

    // The namespace is joined.
    bool isConnected() const { return m_state == State::Joined; }
    // Connected, connecting, or waiting to reconnect: false before the start, after a refusal,
    // after a server-side end, and when a connection is lost with reconnection off.
    bool isActive() const { return m_state != State::Idle; }
    // The server's id for this client in the namespace (from the CONNECT reply); empty when
    // not connected.
    const QString &sessionId() const { return m_sessionId; }
    const QString &nameSpace() const { return m_namespace; }
    const QUrl &address() const { return m_address; }

    // ws(s)://host[:port]<engine path>/?<address query>&EIO=4&transport=websocket; an invalid
    // URL when the address is not http, https, ws or wss.
    static QUrl engineUrl(const QUrl &address, const QString &enginePath);
    // The address path, verbatim ("/" when empty).
    static QString namespaceOf(const QUrl &address);
    // The delay before reconnection attempt `attempt` + 1 (attempt counts from 0), for a
    // uniform random number in [0, 1): the delay doubles per attempt, is spread by the
    // randomization factor around that, and is capped at the maximum.
    static int reconnectDelayMs(int attempt, double random, const Options &options);

Q_SIGNALS:
    // The namespace is joined (again, after a reconnection).
    void connected();
    // A joined namespace was left: "transport close", "transport error", "ping timeout" and
    // "parse error" are followed by reconnection (when enabled), "io server disconnect" is not.
    void disconnected(const QString &reason);
    // The server refused the namespace (its CONNECT_ERROR payload, typically {"message": ...}):
    // no reconnection follows. Or an attempt failed before the namespace was joined:
    // {"message": "timeout" | "transport close" | "transport error" | ..., "description": ...},
    // followed by reconnection when enabled; isActive() tells the two apart.
    void connectError(const QJsonValue &data);
    // A reconnection attempt starts; attempts count from 1 after each lost connection.
    void reconnectAttempt(int attempt);

private:
    enum class State {
        Idle, // not started, or given up
        Opening, // WebSocket handshake, then waiting for the engine's open packet
        Open, // engine open, namespace CONNECT sent, no reply yet
        Joined,
        Waiting, // for the next reconnection attempt
    };

    struct Subscription
    {
        QPointer<QObject> context;
        std::shared_ptr<const Handler> handler;
    };

    struct EarlyEvent
    {
        QString name;
        QJsonArray arguments;
        qint64 bytes = 0; // of the packet as it came
    };

    void openTransport();
    void fitReadBuffer();
    void onTextMessage(const QString &message);
    void onBinaryMessage(const QByteArray &message);
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onOpenPacket(QStringView handshake);
    void onPing();
    void onSocketIoPacket(QStringView text);
    void onNamespacePacket(socketio::Packet &packet, QStringView text);
    void holdEarlyEvent(socketio::Packet &packet, QStringView text);
    void onConnectReply(const QJsonValue &data);
    void onHeartbeatTimeout();
    void onReconnectDue();
    // Socket.IO packets that wait for a later turn (kDeliverySliceMs), the next slice of them,
    // and all of them at once (before a lost transport is told).
    void takeIncomingSlice();
    void takeAllIncoming();
    void takeNextIncoming();
    void holdIncoming(const QString &message);
    void clearIncoming();

    void armHeartbeat();
    bool send(const QString &message);
    void deliver(const QString &event, const QJsonArray &arguments);
    // The connection is gone for `reason`: tell, then reconnect when enabled.
    void loseConnection(const QString &reason, const QString &detail = {});
    // No reconnection after this: the server refused or ended the namespace.
    void stop();
    void dropSession();
    // Closes with a close frame when the socket still works, or just lets it go when it failed.
    void retireSocket(bool failed = false);

    const QUrl m_address;
    const Options m_options;
    const QString m_namespace;
    const QUrl m_engineUrl;

    State m_state = State::Idle;
    QWebSocket *m_socket = nullptr;
    // The TCP socket that m_socket reads through (its child), for the read buffer's fill.
    QPointer<QAbstractSocket> m_transportSocket;
    QString m_sessionId;
    int m_attempt = 0; // back-off position; reset by an open packet and by a lost live connection
    int m_pendingAttachments = 0;
    int m_heartbeatWindowMs = 0;
    QList<EarlyEvent> m_earlyEvents;
    qint64 m_earlyEventBytes = 0;
    QHash<QString, std::vector<Subscription>> m_handlers;
    // Packets as they came, waiting for the delivery turn. Their text is copied into large
    // blocks, each given back to the system once all its packets are taken in: held as strings
    // of their own, a burst's worth (a GB) stayed in the heap after an import.
    struct WaitingText
    {
        std::shared_ptr<const char16_t[]> block;
        const char16_t *text = nullptr;
        qsizetype size = 0;
    };
    std::deque<WaitingText> m_incoming;
    std::shared_ptr<char16_t[]> m_incomingBlock; // being filled
    qsizetype m_incomingBlockUsed = 0;
    qsizetype m_incomingBlockSize = 0;
    qint64 m_incomingBytes = 0;
    QElapsedTimer m_deliverySlice;
    QTimer m_deliveryTurn;

    QTimer m_openTimer;
    QTimer m_heartbeatTimer;
    // Coarse timers may fire early and late: the deadline is what counts.
    QDeadlineTimer m_heartbeatDeadline { QDeadlineTimer::Forever };
    QTimer m_reconnectTimer;
};
