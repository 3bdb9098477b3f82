#include "domain/api/token_interceptor/TokenHandler.h"

void TokenHandler::handleToken(const QString &token, HttpRequest &request)
{
    // Replaces whatever cookie header the cookie manager merged a moment earlier.
    request.headers.set("Cookie", "auth_token=" + token.toUtf8());
}
