#pragma once

#include "platform/http/HttpMessages.h"

// Puts the session token on a request as its one cookie.
class TokenHandler
{
public:
    static void handleToken(const QString &token, HttpRequest &request);
};
