#pragma once

#include "domain/email/dtos/DraftEmailDtoAttachment.h"
#include "platform/files/PickedFile.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Body of the request that saves unfinished work as a draft: every field may be absent.
class DraftEmailDto
{
public:
    std::optional<QString> to;
    std::optional<QString> cc;
    std::optional<QString> bcc;
    std::optional<QString> subject;
    std::optional<QString> emailProvider;
    std::optional<QString> sendFrom;
    std::optional<QString> message;
    QList<DraftEmailDtoAttachment> attachments;

    // Reads every file (all at once, off the UI thread) into an inline attachment, in the order of
    // `files`, then takes "to", "cc", "bcc", "subject", "message", "email_provider" and "send_from"
    // from `map`, each a text or absent. Fails with the IoError of a file that cannot be read, or a
    // FormatError for a field of another kind.
    static QCoro::Task<DraftEmailDto> jsonWithAttachments(QVariantMap map, QList<PickedFile> files);

    // Keys "to", "cc", "bcc", "subject", "message", "email_provider", "send_from", "attachments";
    // an absent text is null. toJsonText keeps that order, which QJsonObject cannot.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};
