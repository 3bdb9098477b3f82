/*
 * Converts downloaded attachments between the server's JSON and objects. A list is read through
 * the reader for a single object, and the first bad element ends the whole read with an error, so
 * a caller gets the full list or none of it.
 */
#include "domain/email/dtos/AttachmentResponse.h"

#include "platform/errors/Error.h"
#include "platform/json/JsonFields.h"
#include "platform/json/OrderedJsonObject.h"

using namespace Qt::StringLiterals;

AttachmentResponse AttachmentResponse::fromJson(const QJsonObject &json)
{
    AttachmentResponse response;
    response.size = JsonFields::requiredInteger(json, "size"_L1);
    response.data = JsonFields::requiredText(json, "data"_L1);
    return response;
}

QList<AttachmentResponse> AttachmentResponse::listFromJson(const QJsonArray &json)
{
    QList<AttachmentResponse> responses;
    responses.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const QJsonValue element = json.at(i);
        if (!element.isObject()) {
            throw FormatError(u"Attachment %1 of the download must be an object, not %2"_s.arg(
                QString::number(i), JsonFields::kindName(element)));
        }
        // The reader of one object knows no position, so its error is thrown again with the index
        // in front. Counting starts at 0: a fault in the second element reads "Attachment 1 of the
        // download: ...".
        try {
            responses.append(fromJson(element.toObject()));
        } catch (const FormatError &error) {
            throw FormatError(u"Attachment %1 of the download: %2"_s.arg(QString::number(i), error.message()));
        }
    }
    return responses;
}

QJsonObject AttachmentResponse::toJson() const
{
    return QJsonObject{{"size"_L1, size}, {"data"_L1, data}};
}

QByteArray AttachmentResponse::toJsonText() const
{
    // Built apart from toJson because QJsonObject sorts its keys and would put "data" before
    // "size".
    return OrderedJsonObject().insert("size"_L1, size).insert("data"_L1, data).toJsonText();
}
