#pragma once

// CPU time of this process's threads by kind, from /proc/self/task (Linux), so that a figure can
// say what it covers: the UI thread (the realtime path itself), the search index's worker (Qt
// names the threads of a QThreadPool "Thread (pooled)"; in these programs only the index's
// pool runs during an import), and what draws the window (the scene graph's render thread and
// the software rasteriser's threads on a virtual display).

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <unistd.h>

namespace bench {

struct ThreadCpu
{
    double mainMs = 0;
    double poolMs = 0;
    double drawingMs = 0;
    double otherMs = 0;

    double totalMs() const { return mainMs + poolMs + drawingMs + otherMs; }
    ThreadCpu operator-(const ThreadCpu &before) const
    {
        return { mainMs - before.mainMs, poolMs - before.poolMs, drawingMs - before.drawingMs,
            otherMs - before.otherMs };
    }
};

// Threads that ended keep no entry: sample before and after the span, while the pools live.
inline ThreadCpu threadCpuNow()
{
    ThreadCpu cpu;
    const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    const QString self = QString::number(getpid());
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray name = text.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const double ms = (fields.at(11).toDouble() + fields.at(12).toDouble()) * msPerTick; // utime, stime
        if (task == self)
            cpu.mainMs += ms;
        else if (name == "Thread (pooled)")
            cpu.poolMs += ms;
        else if (name.startsWith("QSGRenderThread") || name.startsWith("llvmpipe"))
            cpu.drawingMs += ms;
        else
            cpu.otherMs += ms;
    }
    return cpu;
}

} // namespace bench
