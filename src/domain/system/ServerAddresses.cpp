/*
 * Tests whether the configured API and channel addresses would carry traffic unencrypted to
 * another machine. clearTextRefusal reads the settings through env, picks out the offending
 * addresses with the help of isThisMachine, and hands back one message that names them together.
 * No state is kept here between calls.
 */
#include "domain/system/ServerAddresses.h"

#include "domain/system/ConfigKeys.h"
#include "platform/config/EnvFile.h"

#include <QHostAddress>
#include <QStringList>

namespace server_addresses {

bool isThisMachine(const QUrl &address)
{
    const QString host = address.host().toLower();
    if (host == u"localhost" || host.endsWith(u".localhost"))
        return true;
    // No name lookup happens: text that is not a numeric address gives a null QHostAddress, so a
    // host name that would resolve to this machine still counts as another.
    const QHostAddress numeric(host);
    return !numeric.isNull() && numeric.isLoopback();
}

std::optional<QString> clearTextRefusal()
{
    const QString allow = env::value(config_keys::allowPlainHttp, QString()).trimmed().toLower();
    if (allow == u"true" || allow == u"1" || allow == u"yes")
        return std::nullopt;
    const QList<std::pair<QString, QString>> addresses{
        {config_keys::apiUrl, env::value(config_keys::apiUrl, QString())},
        {config_keys::webSocketUrl, env::value(config_keys::webSocketUrl, config_keys::defaultWebSocketUrl)},
        {config_keys::webSocketEmailUrl, env::value(config_keys::webSocketEmailUrl, config_keys::defaultWebSocketEmailUrl)},
        {config_keys::webSocketLoginUrl, env::value(config_keys::webSocketLoginUrl, config_keys::defaultWebSocketLoginUrl)},
    };
    QStringList inClear;
    for (const auto &[key, text] : addresses) {
        const QUrl address(text.trimmed());
        const QString scheme = address.scheme().toLower();
        // https and wss pass by their scheme, and an empty setting passes because it has no host.
        if ((scheme == u"http" || scheme == u"ws") && !address.host().isEmpty() && !isThisMachine(address))
            inClear.append(QStringLiteral("%1=%2").arg(key, text.trimmed()));
    }
    if (inClear.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1 would send your session unencrypted to another computer. Use https:// (wss:// for the "
                          "channels), or set %2=true in the configuration to allow it.")
        .arg(inClear.join(QStringLiteral(", ")), config_keys::allowPlainHttp);
}

} // namespace server_addresses
