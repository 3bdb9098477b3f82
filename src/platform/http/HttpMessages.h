#pragma once

#include "platform/errors/Error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

// Header fields in arrival order; names compare without regard to case.
class HttpHeaders
{
public:
    std::optional<QByteArray> value(QByteArrayView name) const;
    QList<QByteArray> values(QByteArrayView name) const;
    // Replaces every field of that name with one field.
    void set(const QByteArray &name, const QByteArray &value);
    void add(const QByteArray &name, const QByteArray &value);
    void remove(QByteArrayView name);
    const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_fields; }

private:
    QList<QPair<QByteArray, QByteArray>> m_fields;
};

struct HttpRequest
{
    QByteArray method;
    QString path;
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> jsonBody; // serialised JSON, sent with Content-Type application/json
    bool withCredentials = true;
    // The most bytes of body this request's reply may have; nullopt takes the client's bound.
    std::optional<qint64> maxReplyBytes;
};

struct HttpResponse
{
    int statusCode = 0;
    QByteArray reasonPhrase;
    HttpHeaders headers;
    QUrl url;
    QByteArray rawBody;
    // The body decoded from JSON when the server sent JSON; otherwise the body as text
    // (undefined when there is none).
    QJsonValue body;

    // The body as text for logs and messages.
    QString bodyText() const;
};

// A request that did not succeed. Every failure carries a message text.
class HttpFailure : public Error
{
public:
    enum class Kind {
        BadStatus,   // the server answered outside 200-299; the response is attached
        Transport,   // no answer: connection refused, name not resolved, dropped, too many redirects
        Rejected,    // an interceptor refused the request before it was sent
        TimedOut,    // nothing arrived for the client's idle time; the connection was dropped
        TooLarge,    // the reply's body passed its bound; it was cut off there
        Certificate, // the server's certificate was refused; the cause names why
    };

    HttpFailure(Kind kind, QString message, QString cause = {}, std::optional<HttpResponse> response = {});

    Kind kind() const { return m_kind; }
    const QString &cause() const { return m_cause; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    // The request as it was sent, once the client has sent it.
    const std::optional<HttpRequest> &request() const { return m_request; }
    void setRequest(HttpRequest request) { m_request = std::move(request); }

private:
    Kind m_kind;
    QString m_cause;
    std::optional<HttpResponse> m_response;
    std::optional<HttpRequest> m_request;
};
