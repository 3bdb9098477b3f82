#include "domain/system/WebSocketManager.h"

#include "domain/system/ConfigKeys.h"
#include "platform/config/EnvFile.h"
#include "platform/ids/TimeBasedUuid.h"
#include "platform/logging/Logger.h"

WebSocketManager::WebSocketManager()
    : m_webSocketUrl(env::value(config_keys::webSocketUrl, config_keys::defaultWebSocketUrl))
    , m_webSocketEmailUrl(env::value(config_keys::webSocketEmailUrl, config_keys::defaultWebSocketEmailUrl))
    , m_webSocketLoginUrl(env::value(config_keys::webSocketLoginUrl, config_keys::defaultWebSocketLoginUrl))
{
}

QCoro::Task<> WebSocketManager::onInit()
{
    co_await refreshTemporaryToken();
}

QCoro::Task<> WebSocketManager::refreshTemporaryToken()
{
    m_temporaryToken = createTimeBasedUuid();
    Q_EMIT temporaryTokenChanged();
    co_await handleLoginEvents();
}

QCoro::Task<> WebSocketManager::handleLoginEvents()
{
    // The channel itself opens once the realtime client is in place; until then the request
    // is recorded so that the start-up report and the tests can see it.
    m_loginChannelTokens.append(m_temporaryToken);
    qCDebug(logRealtime) << "login channel due at" << m_webSocketLoginUrl;
    Q_EMIT loginChannelRequested(m_temporaryToken);
    co_return;
}
