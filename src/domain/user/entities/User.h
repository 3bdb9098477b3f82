#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QJsonObject;

// One linked Google account, as the session token's payload lists it.
struct GoogleInformation
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString picture READ pictureOrEmpty)

public:
    QString id;
    std::optional<QString> picture;
    QString email;
    bool verifiedEmail = false;
    QString refreshToken;
    QString accessToken;

    QString pictureOrEmpty() const { return picture.value_or(QString()); }

    // Strict: a missing required field or a value of another kind throws FormatError.
    static GoogleInformation fromJson(const QJsonObject &json);
};

// The signed-in user, read out of the session token's payload. Holds provider tokens: never log it.
struct User
{
    Q_GADGET
    Q_PROPERTY(QString firstName MEMBER firstName)
    Q_PROPERTY(QString lastName MEMBER lastName)
    Q_PROPERTY(QString emailAddress MEMBER emailAddress)
    Q_PROPERTY(QStringList accountEmails READ accountEmails)

public:
    QString firstName;
    QString lastName;
    QString emailAddress;
    bool verifiedEmail = false;
    QList<GoogleInformation> googleInformation;
    std::optional<QJsonArray> googleEmails;

    QStringList accountEmails() const;

    static User fromJson(const QJsonObject &json);
    // Decodes the token's payload and reads its "user" object; throws FormatError.
    static User fromToken(const QString &token);
};
