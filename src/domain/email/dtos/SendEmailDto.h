#pragma once

#include "domain/email/dtos/SendEmailDtoAttachment.h"
#include "platform/files/PickedFile.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Body of the request that sends a new message, a forward or a reply.
class SendEmailDto
{
public:
    QString to;
    std::optional<QString> cc;
    std::optional<QString> bcc;
    std::optional<QString> subject;
    QString emailProvider;
    QString sendFrom;
    QString message;
    QList<SendEmailDtoAttachment> attachments;

    // Reads every file (all at once, off the UI thread) into an inline attachment, in the order of
    // `files`, then takes the fields from `map`: "to" a text (missing or null gives the empty
    // text); "cc", "bcc", "subject" a text or absent; "message", "email_provider", "send_from"
    // required texts. Fails with the IoError of a file that cannot be read, or a FormatError for
    // a missing required field or a field of another kind; nothing is sent then.
    static QCoro::Task<SendEmailDto> jsonWithAttachments(QVariantMap map, QList<PickedFile> files);

    // Keys "to", "cc", "bcc", "subject", "message", "email_provider", "send_from", "attachments";
    // an absent text is null. toJsonText keeps that order, which QJsonObject cannot.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};
