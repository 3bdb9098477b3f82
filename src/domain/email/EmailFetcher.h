#pragma once

#include "domain/email/Email.h"

#include <QCoroTask>

#include <memory>

// Fetches one message from the server; the store uses it to resolve a reply given as an id.
class EmailFetcher
{
public:
    virtual ~EmailFetcher() = default;
    // The message, or null when the server cannot give it (the fetcher tells the user).
    virtual QCoro::Task<std::shared_ptr<Email>> getEmailFromApi(QString id) = 0;
};
