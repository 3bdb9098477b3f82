#pragma once

#include <QStringList>

class QTextStream;

// The commands of ostrel-box. Returns the process exit code: 0 when all is well, 1 when a box
// has a damaged tail or an entry that cannot be read, 2 for a usage or I/O error.
int runBoxTool(const QStringList &arguments, QTextStream &out, QTextStream &err);
