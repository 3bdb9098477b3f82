#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its per-user files (local store, settings, secret fallback): the
// folder "Ostrel" in the user's data folder (XDG_DATA_HOME, ~/.local/share; the documents folder
// on Windows), or OSTREL_DATA_DIR when set so that tests and side-by-side installs never touch a
// real home. The folder is created and made private (0700).
//
// Earlier versions kept these files one level deeper, in "Ostrel/Ostrel"; the first call moves
// them up (moveDataUp).
QString dataDirectory();

// Moves every entry of `oldFolder` into `newFolder` by renaming it, so that a store is never
// copied half. An entry whose name `newFolder` already holds stays where it is (the newer one
// wins), and `oldFolder` goes only once it is empty. Gives the names left behind.
QStringList moveDataUp(const QString &oldFolder, const QString &newFolder);
