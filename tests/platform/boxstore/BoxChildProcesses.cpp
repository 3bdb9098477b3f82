/*
 * Bodies of two child processes for the box store tests. The writer applies a fixed sequence of
 * puts and removals and prints each index once that write has been awaited; the holder keeps a box
 * open until its input ends. Since an operation depends only on round and index, the expected
 * contents can be recomputed without asking the child.
 */
#include "BoxChildProcesses.h"

#include "BoxTestSupport.h"

#include "platform/boxstore/BoxStore.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace boxchild {

namespace {

QString key(int round, int index)
{
    return QStringLiteral("r%1-k%2").arg(round).arg(index, 5, 10, QChar(u'0'));
}

QString hotKey(int round)
{
    return QStringLiteral("r%1-hot").arg(round);
}

QString valueOf(int index)
{
    // Sizes vary from a few bytes to a few kilobytes, so writes straddle pages.
    return QStringLiteral("value %1;").arg(index).repeated(1 + (index * 37) % 300);
}

void report(const char *line)
{
    // Flushed per line, because stdout into a pipe is buffered and a killed process would lose
    // what it had reported.
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

WriterOp writerOp(int round, int index)
{
    WriterOp op;
    // Removes a key put two steps earlier: index 3 removes key 1, index 7 removes key 5.
    if (index % 4 == 3) {
        op.removal = key(round, index - 2);
    } else {
        op.puts.append({BoxKey(key(round, index)), BoxValue(valueOf(index))});
        // Overwritten by every put, in the same batch as the put's own key, so its value names the
        // latest put.
        op.puts.append({BoxKey(hotKey(round)), BoxValue(QString::number(index))});
    }
    return op;
}

// `count` is a number of operations, not the last index: 4 leaves keys 0 and 2, and the hot key at
// "2".
QMap<QString, QString> writerState(int round, int count)
{
    QMap<QString, QString> state;
    for (int i = 0; i < count; ++i) {
        const WriterOp op = writerOp(round, i);
        if (op.removal)
            state.remove(*op.removal);
        for (const auto &[k, v] : op.puts)
            state.insert(k.text(), *v.text());
    }
    return state;
}

int runWriter(const QString &directory, int round)
{
    BoxStore store;
    store.init(directory);
    store.registerAdapter(std::make_shared<NoteAdapter>());
    try {
        const auto box = boxtest::await(store.openBox(kBoxName));
        report("ready");
        for (int i = 0; i < 1000000; ++i) {
            const WriterOp op = writerOp(round, i);
            if (op.removal)
                boxtest::await(box->remove(*op.removal));
            else
                boxtest::await(box->putAll(op.puts));
            report(std::to_string(i).c_str());
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "writer: %s\n", error.what());
        return 1;
    }
    return 0;
}

int runHolder(const QString &directory)
{
    BoxStore store;
    store.init(directory);
    try {
        const auto box = boxtest::await(store.openBox(kBoxName));
        report("ready");
        std::string line;
        // Lines are discarded; only end of input lets the store close.
        while (std::getline(std::cin, line)) {
        }
        boxtest::await(store.close());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "holder: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace boxchild
