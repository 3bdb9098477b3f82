#pragma once

#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxValue.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

// The test binary runs itself as a child for the tests that need a second process: a writer
// that is killed at a random moment, and a holder that keeps a box open.
namespace boxchild {

inline constexpr char kWriterArgument[] = "--box-writer";
inline constexpr char kHolderArgument[] = "--box-holder";
inline const QString kBoxName = QStringLiteral("stream");

// Operation i of the writer's round: a put of two keys in one write (a fresh key and a key
// overwritten every time, so dead entries pile up and compactions run), or, every fourth
// operation, the deletion of a key put earlier.
struct WriterOp
{
    QList<std::pair<BoxKey, BoxValue>> puts;
    std::optional<QString> removal;
};
WriterOp writerOp(int round, int index);
// What a box holds after operations 0 to count - 1 of a round, by key.
QMap<QString, QString> writerState(int round, int count);

// Writes "ready", then one line with the index of each operation once its task completed.
int runWriter(const QString &directory, int round);
// Opens the box, writes "ready" and keeps it open until its standard input closes.
int runHolder(const QString &directory);

} // namespace boxchild
