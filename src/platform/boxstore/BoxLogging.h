#pragma once

#include <QLoggingCategory>

// The store's own category under the program's "ostrel.store" name; the store stands alone and
// does not link the program's logging setup.
Q_DECLARE_LOGGING_CATEGORY(lcBoxStore)
