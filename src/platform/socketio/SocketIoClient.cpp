#include "platform/socketio/SocketIoClient.h"

#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/socketio/SocketIoPacket.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QWebSocket>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// A retired socket whose close frame gets no answer is dropped after this.
constexpr int kCloseGraceMs = 2000;
// Heartbeat values from the open packet are clamped to an hour each, so that their sum stays a
// valid timer interval whatever the server sends.
constexpr double kMaxHeartbeatPartMs = 60.0 * 60.0 * 1000.0;
// Past this many doublings every delay is at the cap anyway; it keeps the power finite.
constexpr int kMaxBackoffExponent = 30;
// A WebSocket frame's header: two bytes, a 64-bit length, a mask.
constexpr qint64 kMaxFrameHeaderBytes = 14;
// Blocks of waiting text: 32 MiB, past the largest size below which the C library may keep
// freed memory in its heap, so each goes back to the system when freed.
constexpr qsizetype kWaitingBlockChars = 16 * 1024 * 1024;

QString withoutQuery(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

} // namespace

SocketIoClient::SocketIoClient(QUrl address, Options options, QObject *parent)
    : QObject(parent)
    , m_address(std::move(address))
    , m_options(std::move(options))
    , m_namespace(namespaceOf(m_address))
    , m_engineUrl(engineUrl(m_address, m_options.enginePath))
{
    m_openTimer.setSingleShot(true);
    connect(&m_openTimer, &QTimer::timeout, this, [this] { loseConnection(QStringLiteral("timeout")); });
    m_heartbeatTimer.setSingleShot(true);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &SocketIoClient::onHeartbeatTimeout);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &SocketIoClient::onReconnectDue);
    m_deliveryTurn.setSingleShot(true);
    connect(&m_deliveryTurn, &QTimer::timeout, this, &SocketIoClient::takeIncomingSlice);
}

SocketIoClient::~SocketIoClient()
{
    // Leaving the namespace first lets the server tell a client that left from one that vanished.
    if (m_socket && m_state == State::Joined)
        m_socket->sendTextMessage(socketio::disconnectMessage(m_namespace));
    m_reconnectTimer.stop();
    dropSession();
}

QUrl SocketIoClient::engineUrl(const QUrl &address, const QString &enginePath)
{
    const QString scheme = address.scheme().toLower();
    QUrl url;
    if (scheme == u"http" || scheme == u"ws")
        url.setScheme(QStringLiteral("ws"));
    else if (scheme == u"https" || scheme == u"wss")
        url.setScheme(QStringLiteral("wss"));
    else
        return {};
    if (address.host().isEmpty())
        return {};
    url.setHost(address.host());
    const int defaultPort = url.scheme() == u"wss" ? 443 : 80;
    const int port = address.port(defaultPort);
    if (port != defaultPort)
        url.setPort(port);

    QString path = enginePath;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    if (!path.endsWith(u'/'))
        path.append(u'/');
    url.setPath(path);

    // The address's own query goes first, as the server may read it; the engine keys are ours.
    QString query;
    const QString addressQuery = address.query(QUrl::FullyEncoded);
    const QStringList pairs = addressQuery.split(u'&', Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const QStringView key = QStringView(pair).left(pair.indexOf(u'='));
        if (key == u"EIO" || key == u"transport")
            continue;
        query += pair;
        query += u'&';
    }
    query += QStringLiteral("EIO=4&transport=websocket");
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString SocketIoClient::namespaceOf(const QUrl &address)
{
    const QString path = address.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

int SocketIoClient::reconnectDelayMs(int attempt, double random, const Options &options)
{
    const double base
        = std::max(0, options.reconnectionDelayMs) * std::ldexp(1.0, std::clamp(attempt, 0, kMaxBackoffExponent));
    const double factor
        = options.randomizationFactor > 0 && options.randomizationFactor <= 1 ? options.randomizationFactor : 0.0;
    const double r = std::clamp(random, 0.0, std::nextafter(1.0, 0.0));
    double delay = base;
    if (factor > 0) {
        // One draw sets both the size of the deviation and, through its first decimal, the side.
        const double deviation = std::floor(r * factor * base);
        const bool below = static_cast<int>(std::floor(r * 10)) % 2 == 0;
        delay = below ? base - deviation : base + deviation;
    }
    return static_cast<int>(std::min(delay, static_cast<double>(std::max(0, options.reconnectionDelayMaxMs))));
}

void SocketIoClient::connectToServer()
{
    if (m_state != State::Idle)
        return;
    m_attempt = 0;
    if (!m_engineUrl.isValid()) {
        qCWarning(logRealtime) << "not a Socket.IO server address:" << withoutQuery(m_address);
        Q_EMIT connectError(QJsonObject { { QStringLiteral("message"), QStringLiteral("invalid address") } });
        return;
    }
    openTransport();
}

void SocketIoClient::on(const QString &event, QObject *context, Handler handler)
{
    if (!handler)
        return;
    m_handlers[event].push_back(
        Subscription { context ? context : this, std::make_shared<const Handler>(std::move(handler)) });
}

void SocketIoClient::openTransport()
{
    m_state = State::Opening;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    const qint64 eventLimit
        = std::clamp<qint64>(m_options.maxMessageBytes, 1, std::numeric_limits<qint64>::max() / kReadableMessageFactor);
    const auto limit = static_cast<quint64>(eventLimit * kReadableMessageFactor);
    m_socket->setMaxAllowedIncomingFrameSize(limit);
    m_socket->setMaxAllowedIncomingMessageSize(limit);
    m_socket->setReadBufferSize(kReadChunkBytes);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &SocketIoClient::onTextMessage);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &SocketIoClient::onBinaryMessage);
    connect(m_socket, &QWebSocket::disconnected, this, &SocketIoClient::onSocketDisconnected);
    connect(
        m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &SocketIoClient::onSocketError);
    if (m_options.openTimeoutMs > 0)
        m_openTimer.start(m_options.openTimeoutMs);
    qCDebug(logRealtime) << "connecting to" << withoutQuery(m_engineUrl) << "for namespace" << m_namespace;
    m_socket->open(m_engineUrl);
    // QWebSocket reads through a TCP socket of its own, made by open(), and takes every whole
    // frame its read buffer holds at each readyRead, before fitReadBuffer sees what is left.
    m_transportSocket = m_socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_transportSocket)
        connect(m_transportSocket, &QIODevice::readyRead, this, &SocketIoClient::fitReadBuffer);
    else
        m_socket->setReadBufferSize(0); // a frame larger than the buffer could never be read
}

void SocketIoClient::fitReadBuffer()
{
    if (!m_socket || !m_transportSocket)
        return;
    // What is left is the start of one frame, its header perhaps taken already. Filling the
    // buffer, it would never complete: the buffer grows to fit it, and shrinks once it is read.
    const qint64 held = m_transportSocket->bytesAvailable();
    const qint64 size = m_socket->readBufferSize();
    if (held + kMaxFrameHeaderBytes >= size) {
        const qint64 largest = qint64(m_socket->maxAllowedIncomingFrameSize()) + kMaxFrameHeaderBytes;
        if (size < largest)
            m_socket->setReadBufferSize(std::min(size * 2, largest));
    } else if (size > kReadChunkBytes && held < kReadChunkBytes / 2) {
        m_socket->setReadBufferSize(kReadChunkBytes);
    }
}

void SocketIoClient::onTextMessage(const QString &message)
{
    if (message.isEmpty())
        return loseConnection(QStringLiteral("transport error"), QStringLiteral("empty engine packet"));
    const char16_t type = message.front().unicode();
    if (m_state == State::Opening && type != u'0') {
        // Nothing counts before the handshake, and nothing may be answered before it.
        qCDebug(logRealtime) << "engine packet before the open packet dropped";
        return;
    }
    switch (type) {
    case u'0':
        return onOpenPacket(QStringView(message).sliced(1));
    case u'1': // close, upgrade and noop mean nothing on a WebSocket
    case u'5':
    case u'6':
        return;
    case u'2':
        return onPing();
    case u'3': // pongs only answer upgrade probes, which a WebSocket-only client never sends
        return;
    case u'4': {
        // Behind packets still waiting, also when a handler spins an event loop meanwhile.
        if (m_deliveryTurn.isActive() || !m_incoming.empty()) {
            const QPointer<SocketIoClient> self(this);
            while (self && m_incomingBytes > kMaxWaitingBytes && !m_incoming.empty())
                takeNextIncoming();
            if (!self || !m_socket)
                return;
            holdIncoming(message);
            return;
        }
        if (!m_deliverySlice.isValid())
            m_deliverySlice.start();
        const QPointer<SocketIoClient> self(this);
        onSocketIoPacket(QStringView(message).sliced(1));
        // The clock runs from the first packet after the last wait; a wait of one turn now and
        // then, with nothing queued, costs nothing.
        if (self && m_socket && m_deliverySlice.elapsed() >= kDeliverySliceMs)
            m_deliveryTurn.start(0);
        return;
    }
    default:
        return loseConnection(QStringLiteral("transport error"), QStringLiteral("unknown engine packet type"));
    }
}

void SocketIoClient::onBinaryMessage(const QByteArray &message)
{
    Q_UNUSED(message)
    if (m_state == State::Opening)
        return;
    if (m_pendingAttachments == 0) {
        qCWarning(logRealtime) << "binary message without a packet announcing it";
        return loseConnection(QStringLiteral("parse error"));
    }
    if (--m_pendingAttachments == 0)
        qCDebug(logRealtime) << "binary packet skipped";
}

void SocketIoClient::takeIncomingSlice()
{
    m_deliverySlice.start();
    const QPointer<SocketIoClient> self(this);
    while (!m_incoming.empty()) {
        takeNextIncoming();
        if (!self)
            return;
        if (m_deliverySlice.elapsed() >= kDeliverySliceMs && !m_incoming.empty()) {
            m_deliveryTurn.start(0);
            return;
        }
    }
    clearIncoming();
    m_deliverySlice.start();
}

void SocketIoClient::takeNextIncoming()
{
    // It keeps its block while it is taken in: past kMaxWaitingBytes, a packet read while its
    // handler spins an event loop takes in the ones behind it, and may empty the block.
    const WaitingText waiting = std::move(m_incoming.front());
    m_incoming.pop_front();
    m_incomingBytes -= waiting.size * qint64(sizeof(QChar));
    if (m_incoming.empty())
        m_incomingBlock.reset();
    onSocketIoPacket(QStringView(waiting.text, waiting.size).sliced(1));
}

void SocketIoClient::holdIncoming(const QString &message)
{
    const qsizetype size = message.size();
    if (!m_incomingBlock || m_incomingBlockSize - m_incomingBlockUsed < size) {
        m_incomingBlockSize = std::max(kWaitingBlockChars, size);
        m_incomingBlock.reset(new char16_t[std::size_t(m_incomingBlockSize)]);
        m_incomingBlockUsed = 0;
    }
    char16_t *text = m_incomingBlock.get() + m_incomingBlockUsed;
    std::memcpy(text, message.constData(), std::size_t(size) * sizeof(char16_t));
    m_incomingBlockUsed += size;
    m_incomingBytes += size * qint64(sizeof(QChar));
    m_incoming.push_back(WaitingText { m_incomingBlock, text, size });
}

void SocketIoClient::clearIncoming()
{
    m_incoming.clear();
    m_incomingBlock.reset();
    m_incomingBytes = 0;
}

void SocketIoClient::takeAllIncoming()
{
    const QPointer<SocketIoClient> self(this);
    m_deliveryTurn.stop();
    while (self && !m_incoming.empty())
        takeNextIncoming();
    if (self)
        clearIncoming();
}

void SocketIoClient::onSocketDisconnected()
{
    // What the connection brought before it ended comes first, as it arrived.
    const QPointer<SocketIoClient> self(this);
    takeAllIncoming();
    if (!self || !m_socket)
        return;
    if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
        qCWarning(logRealtime) << "closing: a message was larger than" << m_socket->maxAllowedIncomingMessageSize()
                               << "bytes";
        retireSocket(true);
        return loseConnection(QStringLiteral("transport error"), QStringLiteral("message too large"));
    }
    retireSocket(true);
    loseConnection(QStringLiteral("transport close"));
}

void SocketIoClient::onSocketError(QAbstractSocket::SocketError error)
{
    const QPointer<SocketIoClient> self(this);
    takeAllIncoming();
    if (!self || !m_socket)
        return;
    const QString detail = m_socket ? m_socket->errorString() : QString();
    qCDebug(logRealtime) << "WebSocket error:" << detail;
    retireSocket(true);
    // A server that goes away without a close frame has closed the transport, not failed it.
    loseConnection(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("transport close")
                                                                   : QStringLiteral("transport error"),
        detail);
}

void SocketIoClient::onOpenPacket(QStringView handshake)
{
    if (m_state != State::Opening)
        return loseConnection(QStringLiteral("transport error"), QStringLiteral("second open packet"));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(handshake.toUtf8(), &error);
    const QJsonObject open = document.object();
    const QJsonValue sid = open.value(QStringLiteral("sid"));
    const QJsonValue interval = open.value(QStringLiteral("pingInterval"));
    const QJsonValue timeout = open.value(QStringLiteral("pingTimeout"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !sid.isString() || !interval.isDouble()
        || !timeout.isDouble()) {
        return loseConnection(QStringLiteral("transport error"), QStringLiteral("malformed open packet"));
    }
    const auto clamp = [](double ms) { return std::clamp(ms, 0.0, kMaxHeartbeatPartMs); };
    m_heartbeatWindowMs = static_cast<int>(clamp(interval.toDouble()) + clamp(timeout.toDouble()));

    m_openTimer.stop();
    m_attempt = 0;
    m_state = State::Open;
    armHeartbeat();

    const QString connect = socketio::connectMessage(m_namespace, m_options.auth);
    const double maxPayload = open.value(QStringLiteral("maxPayload")).toDouble(0);
    if (maxPayload > 0 && connect.size() > maxPayload)
        qCWarning(logRealtime) << "the auth object may exceed the server's message limit of" << maxPayload << "bytes";
    qCDebug(logRealtime) << "engine open; joining" << m_namespace;
    send(connect);
}

void SocketIoClient::onPing()
{
    // Only pings prove the server alive: other traffic does not move the deadline.
    armHeartbeat();
    send(QStringLiteral("3"));
}

void SocketIoClient::onSocketIoPacket(QStringView text)
{
    if (m_pendingAttachments > 0) {
        qCWarning(logRealtime) << "a packet arrived while binary attachments were due";
        return loseConnection(QStringLiteral("parse error"));
    }
    socketio::Packet packet;
    try {
        packet = socketio::decodePacket(text, m_options.maxMessageBytes);
    } catch (const FormatError &error) {
        qCWarning(logRealtime) << "closing on an undecodable packet:" << error.message();
        return loseConnection(QStringLiteral("parse error"));
    }
    // Attachments belong to the packet whatever its namespace: they are consumed either way.
    m_pendingAttachments = packet.attachments;
    if (packet.nsp != m_namespace) {
        qCDebug(logRealtime) << "packet for another namespace dropped";
        return;
    }
    if (!packet.refusal.isEmpty()) {
        // Each packet is a message of its own: the ones behind this one are still whole.
        if (packet.type == socketio::PacketType::Event || packet.type == socketio::PacketType::BinaryEvent)
            qCWarning(logRealtime) << "event" << packet.event << "dropped:" << qUtf8Printable(packet.refusal);
        else
            qCDebug(logRealtime) << "acknowledgement dropped:" << qUtf8Printable(packet.refusal);
        return;
    }
    onNamespacePacket(packet, text);
}

void SocketIoClient::onNamespacePacket(socketio::Packet &packet, QStringView text)
{
    switch (packet.type) {
    case socketio::PacketType::Connect:
        return onConnectReply(packet.data);
    case socketio::PacketType::ConnectError:
        qCInfo(logRealtime) << "namespace" << m_namespace << "refused";
        stop();
        Q_EMIT connectError(packet.data);
        return;
    case socketio::PacketType::Disconnect:
        qCInfo(logRealtime) << "namespace" << m_namespace << "ended by the server";
        stop();
        Q_EMIT disconnected(QStringLiteral("io server disconnect"));
        return;
    case socketio::PacketType::Event:
        if (packet.event.isNull())
            return;
        if (m_state == State::Joined && m_earlyEvents.isEmpty())
            return deliver(packet.event, packet.arguments);
        return holdEarlyEvent(packet, text);
    case socketio::PacketType::BinaryEvent:
        // Handlers take JSON; the attachments are skipped as they arrive.
        qCDebug(logRealtime) << "binary event skipped:" << packet.event;
        return;
    case socketio::PacketType::Ack:
    case socketio::PacketType::BinaryAck:
        // This client asks for no acknowledgements, so none can be awaited.
        return;
    }
}

void SocketIoClient::holdEarlyEvent(socketio::Packet &packet, QStringView text)
{
    const qint64 bytes = socketio::utf8Size(text);
    if (m_earlyEvents.size() >= kMaxEarlyEvents || m_earlyEventBytes + bytes > kMaxEarlyEventBytes) {
        qCWarning(logRealtime) << "event before the namespace reply dropped:" << packet.event
                               << "- already waiting:" << m_earlyEvents.size() << "events," << m_earlyEventBytes
                               << "bytes";
        return;
    }
    m_earlyEventBytes += bytes;
    m_earlyEvents.append(EarlyEvent { std::move(packet.event), std::move(packet.arguments), bytes });
}

void SocketIoClient::onConnectReply(const QJsonValue &data)
{
    if (m_state != State::Open) {
        qCDebug(logRealtime) << "unexpected CONNECT reply ignored";
        return;
    }
    const QJsonValue sid = data.toObject().value(QStringLiteral("sid"));
    if (!sid.isString()) {
        // What servers of an older protocol revision send: they will never deliver our events.
        qCWarning(logRealtime) << "CONNECT reply without a session id: not a Socket.IO v5 server";
        stop();
        Q_EMIT connectError(QJsonObject { { QStringLiteral("message"), QStringLiteral("unsupported server") } });
        return;
    }
    m_sessionId = sid.toString();
    m_state = State::Joined;
    qCDebug(logRealtime) << "joined" << m_namespace;

    const QPointer<SocketIoClient> self(this);
    Q_EMIT connected();
    if (!self)
        return;
    // Taken one at a time: a handler may spin an event loop that brings new events, which then
    // queue up behind these.
    while (m_state == State::Joined && !m_earlyEvents.isEmpty()) {
        EarlyEvent early = m_earlyEvents.takeFirst();
        m_earlyEventBytes -= early.bytes;
        deliver(early.name, early.arguments);
        if (!self)
            return;
    }
}

void SocketIoClient::deliver(const QString &event, const QJsonArray &arguments)
{
    auto found = m_handlers.find(event);
    if (found == m_handlers.end()) {
        qCDebug(logRealtime) << "no handler for event" << event;
        return;
    }
    const QPointer<SocketIoClient> self(this);
    // Handlers added while this event is delivered wait for the next one. Entries are only
    // appended during the loop, so an index stays valid; the hash may rehash, so look it up anew.
    const std::size_t count = found->size();
    bool stale = false;
    for (std::size_t i = 0; i < count; ++i) {
        found = m_handlers.find(event);
        const Subscription &subscription = (*found)[i];
        if (!subscription.context) {
            stale = true;
            continue;
        }
        const std::shared_ptr<const Handler> handler = subscription.handler;
        try {
            (*handler)(arguments);
        } catch (const std::exception &error) {
            qCWarning(logRealtime) << "handler for" << event << "failed:" << error.what();
        } catch (...) {
            qCWarning(logRealtime) << "handler for" << event << "failed";
        }
        if (!self)
            return;
    }
    if (stale) {
        std::vector<Subscription> &list = m_handlers[event];
        list.erase(
            std::remove_if(list.begin(), list.end(), [](const Subscription &s) { return !s.context; }), list.end());
    }
}

void SocketIoClient::armHeartbeat()
{
    m_heartbeatDeadline.setRemainingTime(m_heartbeatWindowMs);
    m_heartbeatTimer.start(m_heartbeatWindowMs);
}

void SocketIoClient::onHeartbeatTimeout()
{
    if (!m_heartbeatDeadline.hasExpired()) {
        m_heartbeatTimer.start(std::max<qint64>(1, m_heartbeatDeadline.remainingTime()));
        return;
    }
    qCInfo(logRealtime) << "no ping from the server in" << m_heartbeatWindowMs << "ms";
    loseConnection(QStringLiteral("ping timeout"));
}

bool SocketIoClient::send(const QString &message)
{
    if (!m_socket)
        return false;
    // A suspended machine wakes with the timer not yet run: a dead connection is not written to.
    if (m_heartbeatDeadline.hasExpired()) {
        loseConnection(QStringLiteral("ping timeout"));
        return false;
    }
    m_socket->sendTextMessage(message);
    return true;
}

void SocketIoClient::loseConnection(const QString &reason, const QString &detail)
{
    const State was = m_state;
    if (was == State::Idle || was == State::Waiting)
        return;
    dropSession();
    if (was != State::Opening)
        m_attempt = 0; // a live connection ended: its first retry comes soon

    if (m_options.reconnection) {
        const int delay = reconnectDelayMs(m_attempt, QRandomGenerator::global()->generateDouble(), m_options);
        ++m_attempt;
        m_state = State::Waiting;
        m_reconnectTimer.start(delay);
        qCDebug(logRealtime) << m_namespace << reason << "- reconnecting in" << delay << "ms";
    } else {
        m_state = State::Idle;
        qCDebug(logRealtime) << m_namespace << reason << "- not reconnecting";
    }

    if (was == State::Joined) {
        Q_EMIT disconnected(reason);
    } else {
        QJsonObject error { { QStringLiteral("message"), reason } };
        if (!detail.isEmpty())
            error.insert(QStringLiteral("description"), detail);
        Q_EMIT connectError(error);
    }
}

void SocketIoClient::onReconnectDue()
{
    if (m_state != State::Waiting)
        return;
    const QPointer<SocketIoClient> self(this);
    Q_EMIT reconnectAttempt(m_attempt);
    if (self && m_state == State::Waiting)
        openTransport();
}

void SocketIoClient::stop()
{
    dropSession();
    m_reconnectTimer.stop();
    m_state = State::Idle;
}

void SocketIoClient::dropSession()
{
    m_openTimer.stop();
    m_heartbeatTimer.stop();
    m_heartbeatDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_pendingAttachments = 0;
    m_earlyEvents.clear();
    m_earlyEventBytes = 0;
    // Packets of a connection that ended are not delivered on the next one.
    m_deliveryTurn.stop();
    clearIncoming();
    m_sessionId.clear();
    retireSocket();
}

void SocketIoClient::retireSocket(bool failed)
{
    QWebSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    // This may run inside one of the socket's own signals, and the client may be on its way out:
    // the socket finishes its closing handshake on its own and deletes itself afterwards.
    socket->disconnect(this);
    if (m_transportSocket)
        m_transportSocket->disconnect(this);
    m_transportSocket.clear();
    socket->setParent(nullptr);
    if (!failed && socket->state() == QAbstractSocket::ConnectedState) {
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGraceMs, socket, &QObject::deleteLater);
        socket->close();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}
