#pragma once

#include <QString>

// Where the program keeps its per-user files (local store, settings, secret fallback): the
// application data location (the documents folder on Windows), or OSTREL_DATA_DIR when set so
// that tests and side-by-side installs never touch a real home. The folder is created and made
// private (0700).
QString dataDirectory();
