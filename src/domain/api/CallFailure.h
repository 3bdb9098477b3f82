#pragma once

#include "domain/api/ApiResponse.h"
#include "platform/errors/Error.h"

// A REST call that failed, thrown by the operations that hand back what the server sent (the
// downloads): its error text with the kind of failure, so that the one who tells the user can
// say what happened.
class CallFailure : public Error
{
public:
    explicit CallFailure(const ApiResponse &response);

    const std::optional<HttpFailure::Kind> &kind() const { return m_kind; }
    const QString &cause() const { return m_cause; }

private:
    std::optional<HttpFailure::Kind> m_kind;
    QString m_cause;
};

// What the user is told about a failed call. When the connection ended it (the server fell
// silent, sent too much, could not be reached, or showed a refused certificate), plain words
// for that; when the server answered and refused, `fallback`, the operation's own notice.
QString failureNotice(std::optional<HttpFailure::Kind> kind, const QString &cause, const QString &fallback);
QString failureNotice(const ApiResponse &response, const QString &fallback);
QString failureNotice(const CallFailure &failure, const QString &fallback);
