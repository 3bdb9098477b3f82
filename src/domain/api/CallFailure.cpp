/*
 * Carries a failed ApiResponse onward as an exception and picks the notice for a failure. The
 * overloads for a response and for a CallFailure unpack their argument and hand it to the first
 * one, so the choice is made in one place.
 */
#include "domain/api/CallFailure.h"

#include "domain/api/NoticeTexts.h"

CallFailure::CallFailure(const ApiResponse &response)
    : Error(response.error.value_or(QStringLiteral("The request failed")))
    , m_kind(response.failureKind)
    , m_cause(response.failureCause)
{
}

QString failureNotice(std::optional<HttpFailure::Kind> kind, const QString &cause, const QString &fallback)
{
    // Without a kind nothing is known about the cause, so the operation's own notice is used.
    if (!kind)
        return fallback;
    switch (*kind) {
    case HttpFailure::Kind::TimedOut:
        return notice_texts::serverSilent;
    case HttpFailure::Kind::TooLarge:
        return notice_texts::replyTooLarge;
    case HttpFailure::Kind::Transport:
        return notice_texts::serverUnreachable;
    case HttpFailure::Kind::Certificate:
        return notice_texts::certificateRefused(cause);
    case HttpFailure::Kind::BadStatus:
    case HttpFailure::Kind::Rejected:
        break;
    }
    return fallback;
}

QString failureNotice(const ApiResponse &response, const QString &fallback)
{
    return failureNotice(response.failureKind, response.failureCause, fallback);
}

QString failureNotice(const CallFailure &failure, const QString &fallback)
{
    return failureNotice(failure.kind(), failure.cause(), fallback);
}
