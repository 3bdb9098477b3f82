/*
 * Builds the signed-in user from the session token or from JSON already parsed. fromToken decodes
 * the payload and hands its "user" object to User::fromJson, which reads the plain fields and
 * passes each linked account to GoogleInformation::fromJson. A bad field throws, so no half-filled
 * user is returned.
 */
#include "domain/user/entities/User.h"

#include "domain/user/services/JwtService.h"
#include "platform/errors/Error.h"
#include "platform/json/JsonFields.h"

#include <QJsonObject>

GoogleInformation GoogleInformation::fromJson(const QJsonObject &json)
{
    GoogleInformation info;
    info.id = JsonFields::requiredText(json, QLatin1String("id"));
    // An absent or null picture leaves the optional empty. Another value must be text: {"picture":
    // 7} fails like a bad required field.
    const QJsonValue picture = json.value(QLatin1String("picture"));
    if (!picture.isUndefined() && !picture.isNull())
        info.picture = JsonFields::requiredText(json, QLatin1String("picture"));
    info.email = JsonFields::requiredText(json, QLatin1String("email"));
    info.verifiedEmail = JsonFields::requiredBool(json, QLatin1String("verified_email"));
    info.refreshToken = JsonFields::requiredText(json, QLatin1String("refresh_token"));
    info.accessToken = JsonFields::requiredText(json, QLatin1String("access_token"));
    return info;
}

// Keeps the order of the linked accounts and does not remove duplicates; without accounts the list
// is empty.
QStringList User::accountEmails() const
{
    QStringList emails;
    for (const GoogleInformation &info : googleInformation)
        emails.append(info.email);
    return emails;
}

User User::fromJson(const QJsonObject &json)
{
    User user;
    user.firstName = JsonFields::requiredText(json, QLatin1String("first_name"));
    user.lastName = JsonFields::requiredText(json, QLatin1String("last_name"));
    user.emailAddress = JsonFields::requiredText(json, QLatin1String("email_address"));
    user.verifiedEmail = JsonFields::requiredBool(json, QLatin1String("verified_email"));

    // A missing key reads as undefined and is refused here, while an empty list is accepted and
    // means no linked accounts. One bad entry rejects the whole user.
    const QJsonValue accounts = json.value(QLatin1String("google_information"));
    if (!accounts.isArray())
        throw FormatError(QStringLiteral("\"google_information\" must be a list, found %1").arg(JsonFields::kindName(accounts)));
    for (const QJsonValue &account : accounts.toArray()) {
        if (!account.isObject())
            throw FormatError(QStringLiteral("\"google_information\" holds %1 instead of an object").arg(JsonFields::kindName(account)));
        user.googleInformation.append(GoogleInformation::fromJson(account.toObject()));
    }

    // The list is kept as raw JSON with its entries unchecked. Absent or null leaves the optional
    // empty, which stays distinct from an empty list.
    const QJsonValue emails = json.value(QLatin1String("google_emails"));
    if (emails.isArray())
        user.googleEmails = emails.toArray();
    else if (!emails.isUndefined() && !emails.isNull())
        throw FormatError(QStringLiteral("\"google_emails\" must be a list, found %1").arg(JsonFields::kindName(emails)));
    return user;
}

User User::fromToken(const QString &token)
{
    // A token without exactly three parts comes back as an empty text, not as an exception, so it
    // is the parsing below that has to reject it.
    const QString payload = JwtService::decode(token);
    const QJsonObject object = JsonFields::parseObject(payload.toUtf8(), QLatin1String("token payload"));
    const QJsonValue user = object.value(QLatin1String("user"));
    if (!user.isObject())
        throw FormatError(QStringLiteral("The token's payload has no \"user\" object"));
    return fromJson(user.toObject());
}
