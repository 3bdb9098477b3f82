/*
 * Turns the server's Socket.IO events into calls on the user and mail services, error notices and
 * signals. A channel opens in a fixed order: the old connection is deleted, the new one gets its
 * token and handlers, and only then does it connect. The first argument of a subscribed event
 * reaches its handler as a detached coroutine, and the handler checks the payload's kind before
 * acting on it. The handlers share m_importWaiting with the channel code, which decides whether a
 * refused email channel must be told to the user.
 */
#include "domain/system/WebSocketManager.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/EmailService.h"
#include "domain/system/ConfigKeys.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/config/EnvFile.h"
#include "platform/errors/Error.h"
#include "platform/ids/TimeBasedUuid.h"
#include "platform/logging/Logger.h"
#include "platform/socketio/SocketIoClient.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Reads a pushed message; a payload that is not a readable message is ignored with a log line.
std::shared_ptr<Email> readEmail(const QJsonValue &payload, const char *event)
{
    if (!payload.isObject()) {
        qCWarning(logRealtime) << event << "without a message object: ignored";
        return nullptr;
    }
    // Only FormatError is turned into a null result; another exception leaves through the caller.
    // Callers must test for null before using the message.
    try {
        return std::make_shared<Email>(Email::fromJson(payload.toObject()));
    } catch (const FormatError &error) {
        qCWarning(logRealtime).noquote() << event << "with an unreadable message:" << error.message();
        return nullptr;
    }
}

using EventHandler = QCoro::Task<> (WebSocketManager::*)(QJsonValue);

} // namespace

// The addresses are read once, here, so a later change of the configuration does not reach this
// object. No connection is opened yet. Both services are kept as references and must outlive the
// manager.
WebSocketManager::WebSocketManager(UserService &users, EmailService &emails)
    : m_webSocketUrl(env::value(config_keys::webSocketUrl, config_keys::defaultWebSocketUrl))
    , m_webSocketEmailUrl(env::value(config_keys::webSocketEmailUrl, config_keys::defaultWebSocketEmailUrl))
    , m_webSocketLoginUrl(env::value(config_keys::webSocketLoginUrl, config_keys::defaultWebSocketLoginUrl))
    , m_users(users)
    , m_emails(emails)
{
}

// Connections still open are children of this object, so QObject's destructor deletes them.
WebSocketManager::~WebSocketManager() = default;

QCoro::Task<> WebSocketManager::onInit()
{
    co_await refreshTemporaryToken();
}

QCoro::Task<> WebSocketManager::refreshTemporaryToken()
{
    // The member must be set first: handleLoginEvents reads it to open the channel. Listeners of
    // the signal run before that channel exists.
    m_temporaryToken = createTimeBasedUuid();
    Q_EMIT temporaryTokenChanged();
    co_await handleLoginEvents();
}

// The new client belongs to this manager, while the slot only watches it and turns null if the
// client is deleted. The caller must add its handlers before calling connectToServer, or an early
// event could find none.
SocketIoClient *WebSocketManager::openChannel(QPointer<SocketIoClient> &slot, const QString &address, const QString &token)
{
    closeChannel(slot);
    SocketIoClient::Options options;
    options.auth = QJsonObject{{QStringLiteral("token"), token}};
    auto *socket = new SocketIoClient(QUrl(address), options, this);
    slot = socket;
    return socket;
}

// An empty slot is fine, since deleting null does nothing; openChannel relies on this for a first
// opening.
void WebSocketManager::closeChannel(QPointer<SocketIoClient> &slot)
{
    // The client leaves the namespace as it goes; its subscriptions go with it. It may be the
    // one delivering the event being handled: it allows that.
    delete slot.data();
    slot = nullptr;
}

void WebSocketManager::closeSessionChannels()
{
    closeChannel(m_userSocket);
    closeChannel(m_emailSocket);
    m_importWaiting = false;
}

bool WebSocketManager::waitForImport()
{
    // Assigned afresh on each call, so a call that returns false also drops a wait begun earlier.
    m_importWaiting = m_emailSocket && m_emailSocket->isActive();
    return m_importWaiting;
}

void WebSocketManager::endImportWait()
{
    m_importWaiting = false;
}

// The comparison with m_emailSocket discards an error from a connection that has since been
// replaced, which would otherwise end the wait of its successor.
void WebSocketManager::onEmailChannelError(SocketIoClient *socket, const QJsonValue &data)
{
    // An attempt that failed on the way is followed by another; only a refusal ends the channel.
    if (socket != m_emailSocket || socket->isActive())
        return;
    qCWarning(logRealtime).noquote() << "the email channel was refused:"
                                     << data.toObject().value(QLatin1String("message")).toString();
    if (!m_importWaiting)
        return;
    // Cleared before the loading check, so the wait does not stay set when the waiting view is
    // already gone.
    endImportWait();
    // The import's waiting view may have ended another way meanwhile (the browser never opened).
    if (!m_emails.isLoading())
        return;
    OstrelSnackbar::showErrorSnackbar(notice_texts::somethingWentWrong);
    m_emails.setIsLoading(false);
}

namespace {

// Subscribes `handler` to `event`; the handler gets the event's first argument and runs as an
// operation of its own.
void subscribe(SocketIoClient *socket, WebSocketManager *manager, const QString &event, EventHandler handler)
{
    socket->on(event, manager, [manager, event, handler](const QJsonArray &arguments) {
        // An event without arguments becomes a JSON null, which the handlers reject because it is
        // neither an object nor a string.
        const QJsonValue payload = arguments.isEmpty() ? QJsonValue() : arguments.first();
        // The handlers take the payload by value: the coroutine may still be suspended after this
        // callback and its argument list are gone.
        startDetached((manager->*handler)(payload), u"the \"" + event + u"\" event");
    });
}

} // namespace

QCoro::Task<> WebSocketManager::handleLoginEvents()
{
    SocketIoClient *socket = openChannel(m_loginSocket, m_webSocketLoginUrl, m_temporaryToken);
    subscribe(socket, this, QStringLiteral("user-ready"), &WebSocketManager::onUserReady);
    // The same token is listed again if the channel is reopened without a refresh.
    m_loginChannelTokens.append(m_temporaryToken);
    socket->connectToServer();
    // Nothing here waits for the server: the task ends once the connection attempt has been
    // started, not when it has succeeded.
    co_return;
}

QCoro::Task<> WebSocketManager::handleUserEvents(QString sessionToken)
{
    SocketIoClient *socket = openChannel(m_userSocket, m_webSocketUrl, sessionToken);
    subscribe(socket, this, QStringLiteral("update-user-credentials"), &WebSocketManager::onUpdateUserCredentials);
    socket->on(QStringLiteral("new-gmail-account"), this, [](const QJsonArray &) {
        qCDebug(logRealtime) << "a Google account was linked";
    });
    socket->connectToServer();
    co_return;
}

QCoro::Task<> WebSocketManager::handleEmailEvents(QString sessionToken)
{
    SocketIoClient *socket = openChannel(m_emailSocket, m_webSocketEmailUrl, sessionToken);
    subscribe(socket, this, QStringLiteral("new-gmail-email"), &WebSocketManager::onNewGmailEmail);
    subscribe(socket, this, QStringLiteral("imported-email"), &WebSocketManager::onImportedEmail);
    subscribe(socket, this, QStringLiteral("finished-importing-emails"), &WebSocketManager::onFinishedImportingEmails);
    subscribe(socket, this, QStringLiteral("error"), &WebSocketManager::onError);
    connect(socket, &SocketIoClient::connectError, this,
            [this, socket](const QJsonValue &data) { onEmailChannelError(socket, data); });
    socket->connectToServer();
    co_return;
}

// Three outcomes: {"token": "abc"} emits userReady("abc"); {"token": 5} or a missing token counts
// as empty and emits signInRefused, with the login channel left open; a payload that is no object
// is only logged.
QCoro::Task<> WebSocketManager::onUserReady(QJsonValue payload)
{
    if (!payload.isObject()) {
        qCWarning(logRealtime) << "\"user-ready\" without an object: ignored";
        co_return;
    }
    const QJsonValue tokenValue = payload.toObject().value(QLatin1String("token"));
    const QString token = tokenValue.isString() ? tokenValue.toString() : QString();
    if (token.isEmpty()) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::unableToLogin);
        Q_EMIT signInRefused();
        co_return;
    }
    // This attempt is answered: a second "user-ready" for its temporary token would switch the
    // account without the user asking.
    closeChannel(m_loginSocket);
    Q_EMIT userReady(token);
}

QCoro::Task<> WebSocketManager::onUpdateUserCredentials(QJsonValue payload)
{
    if (!payload.isString()) {
        qCWarning(logRealtime) << "\"update-user-credentials\" without a token text: ignored";
        co_return;
    }
    co_await m_users.updateUser(payload.toString());
}

QCoro::Task<> WebSocketManager::onNewGmailEmail(QJsonValue payload)
{
    const std::shared_ptr<Email> email = readEmail(payload, "\"new-gmail-email\"");
    if (!email)
        co_return;
    // Stricter than for imported messages, which need only an id.
    if (!email->isValid()) {
        qCWarning(logRealtime) << "\"new-gmail-email\" with an incomplete message: ignored";
        co_return;
    }
    co_await m_emails.saveIncomingEmail(email);
}

QCoro::Task<> WebSocketManager::onImportedEmail(QJsonValue payload)
{
    const std::shared_ptr<Email> email = readEmail(payload, "\"imported-email\"");
    if (!email)
        co_return;
    // The store keys records by id: an empty one names no message (and every such message would
    // be the same record).
    if (email->id.isEmpty()) {
        qCWarning(logRealtime) << "\"imported-email\" without an id: ignored";
        co_return;
    }
    co_await m_emails.importEmail(email);
}

QCoro::Task<> WebSocketManager::onFinishedImportingEmails(QJsonValue payload)
{
    if (!payload.isString()) {
        qCWarning(logRealtime) << "\"finished-importing-emails\" without an address: ignored";
        co_return;
    }
    // The wait ends first, so a refusal of the channel from here on shows no error notice. Loading
    // goes off before the profile change is awaited, so the waiting view does not last as long as
    // that change.
    endImportWait();
    // What the import brought is listed by the time its end is told.
    m_emails.endImport();
    m_emails.setIsLoading(false);
    co_await m_users.setSelectedProfile(payload.toString());
}

QCoro::Task<> WebSocketManager::onError(QJsonValue payload)
{
    if (!payload.isObject()) {
        qCWarning(logRealtime) << "\"error\" without an object: ignored";
        co_return;
    }
    // A message that is not text, such as {"message": 42}, gives the general notice instead. The
    // import is ended whether or not one was waiting.
    const QJsonValue message = payload.toObject().value(QLatin1String("message"));
    OstrelSnackbar::showErrorSnackbar(message.isString() ? message.toString() : notice_texts::somethingWentWrong);
    endImportWait();
    m_emails.endImport();
    m_emails.setIsLoading(false);
}
