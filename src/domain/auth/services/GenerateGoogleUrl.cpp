/*
 * Assembles the consent page address for two purposes, sign-in and account import, which differ in
 * their scopes, their action word and the token they carry. Both go through buildConsentScreenUrl,
 * which packs action and token into a small JSON "state" and joins it with the client settings
 * read from the configuration at each call. The base address is fixed at construction.
 */
#include "domain/auth/services/GenerateGoogleUrl.h"

#include "domain/system/ConfigKeys.h"
#include "domain/system/WebSocketManager.h"
#include "platform/config/EnvFile.h"
#include "platform/registry/ServiceRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Has to stay above the scope lists: statics of one source file are initialised in the order they
// are defined, and the lists read this one while being built.
const QString kScopeRoot = QStringLiteral("https://www.googleapis.com/auth/");

} // namespace

const QStringList GenerateGoogleUrl::loginScopes{
    kScopeRoot + QStringLiteral("userinfo.profile"),
    kScopeRoot + QStringLiteral("userinfo.email"),
};

const QStringList GenerateGoogleUrl::emailScopes{
    kScopeRoot + QStringLiteral("userinfo.email"),
    QStringLiteral("https://mail.google.com/"),
    kScopeRoot + QStringLiteral("gmail.modify"),
    kScopeRoot + QStringLiteral("gmail.compose"),
    kScopeRoot + QStringLiteral("contacts.readonly"),
    kScopeRoot + QStringLiteral("contacts.other.readonly"),
};

QString GenerateGoogleUrl::defaultAuthorizationUrl()
{
    // A variable that is set but empty counts as not set.
    const QString configured = env::value(QStringLiteral("GOOGLE_AUTH_URL"), QString());
    return configured.isEmpty() ? googleAuthorizationEndpoint : configured;
}

GenerateGoogleUrl::GenerateGoogleUrl(QString authorizationUrl)
    : m_authorizationUrl(std::move(authorizationUrl))
{
}

// Nothing is awaited here; the temporary token is read from the manager at the moment of the call.
QCoro::Task<QUrl> GenerateGoogleUrl::login() const
{
    const QString temporaryToken = ServiceRegistry::instance().find<WebSocketManager>().getTemporaryToken();
    co_return buildConsentScreenUrl(loginScopes, QStringLiteral("login"), temporaryToken);
}

QUrl GenerateGoogleUrl::email(const QString &sessionToken) const
{
    return buildConsentScreenUrl(emailScopes, QStringLiteral("email"), sessionToken);
}

QUrl GenerateGoogleUrl::buildConsentScreenUrl(const QStringList &scopes, const QString &action, const QString &jwt) const
{
    // QJsonObject sorts its keys, and "action" must come before "jwt": write the text directly.
    const auto jsonText = [](const QString &text) {
        // QJsonDocument holds only an array or an object, so the text is wrapped in a one-element
        // array for escaping and the two brackets are cut off again: ["abc"] gives "abc", quotes
        // included.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    const QString state = u"{\"action\":" + jsonText(action) + u",\"jwt\":" + jsonText(jwt) + u'}';

    const QList<std::pair<QString, QString>> parameters{
        {QStringLiteral("redirect_uri"), env::value(config_keys::googleOauthRedirectUrl, QString())},
        {QStringLiteral("client_id"), env::value(config_keys::googleClientId, QString())},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("scope"), scopes.join(u' ')},
        {QStringLiteral("state"), state},
    };
    // Every value fully percent-encoded: a "+" or "&" in a value must not change its meaning.
    QStringList query;
    for (const auto &[key, value] : parameters)
        query.append(key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));

    QUrl url(m_authorizationUrl);
    // The values are already encoded, so "%2B" has to stay as it is; QUrl::DecodedMode would make
    // it "%252B". Setting the query replaces one the base address already had.
    url.setQuery(query.join(u'&'), QUrl::StrictMode);
    return url;
}
