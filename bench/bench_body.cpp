// Opening a large message body: the details' body view (EmailBody over EmailBodyBlocks, laid
// out in blocks as they come into sight, the whole prepared on a worker) against the same text
// shown as one plain-text item in a scrolling view, in the same process and window.
//
// For each body size and each view: the "click" (the body handed to the view) is made from the
// event loop, then
//   - first frame: from the click to the first frame drawn after it (the text on screen);
//   - longest stall: the longest gap of a 1 ms timer from just before the click until the view
//     has settled (the whole body prepared, then 300 ms);
//   - memory added: resident memory once settled minus just before the click, and the peak
//     (VmHWM, reset before the click) minus the same, against the body's bytes.
//   - heap: malloc's bytes in use (all threads) once settled minus just before the click.
// Goals for the body view: first frame within 100 ms, no stall over 50 ms, memory added within
// 3 times the body's bytes. The body's UTF-8 bytes exist before the click (the message record
// holds them), for both views; each view is shown once with a small body before the figures are
// taken, so they leave out what only a run's first message pays.
//
//   bench_body [--sizes 100k,1m,4m,12m] [--plain-limit 4m]
// The plain item is left out above --plain-limit (it takes minutes and gigabytes there); run it
// under a display (bench/run_body_bench.sh uses xvfb-run).
#include "ui/pages/email/components/email_details/EmailBodyBlocks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>
#include <memory>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

namespace {

// Plain-text mail as it comes: paragraphs of words, now and then a link (some repeated), an
// address in angle brackets, a comparison, a tag left from markup.
QByteArray generateBody(qsizetype bytes)
{
    static const char *const words[] = {"the", "meeting", "report", "is", "attached", "please", "review", "and", "send",
                                        "comments", "by", "Friday", "we", "will", "discuss", "budget", "numbers", "été",
                                        "über", "naïve", "日本", "quarter", "results"};
    QRandomGenerator random(42);
    QByteArray body;
    body.reserve(bytes + 512);
    int paragraph = 0;
    while (body.size() < bytes) {
        const int sentences = 2 + int(random.bounded(6));
        for (int s = 0; s < sentences; ++s) {
            const int count = 6 + int(random.bounded(14));
            for (int w = 0; w < count; ++w) {
                body += words[random.bounded(int(std::size(words)))];
                body += ' ';
            }
            switch (random.bounded(12)) {
            case 0: body += "see https://docs.example.org/p/" + QByteArray::number(paragraph) + ". "; break;
            case 1: body += "www.example.com/shared "; break;
            case 2: body += "Ada <ada@example.com> wrote "; break;
            case 3: body += "if a < b and c > d "; break;
            case 4: body += "<b>note</b> "; break;
            default: break;
            }
            body.chop(1);
            body += ". ";
        }
        body += random.bounded(4) == 0 ? "\n" : "\n\n";
        ++paragraph;
    }
    return body;
}

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Figures
{
    double firstFrameMs = 0;
    double longestStallMs = 0;
    double addedMb = 0;
    double peakMb = 0;
    // The heap's bytes in use (malloc's count, all threads) added: the part of `addedMb` that is
    // live objects rather than pages malloc keeps.
    double heapMb = 0;
};

double heapInUseMb()
{
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

// Runs the event loop until `done` holds, then `settleMs` more.
void runUntil(const std::function<bool()> &done, int settleMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!done())
            return;
        poll.stop();
        QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    });
    poll.start();
    loop.exec();
}

void drawFrame(QQuickWindow &window)
{
    bool drawn = false;
    const QMetaObject::Connection frames =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    window.update();
    runUntil([&drawn] { return drawn; }, 0);
    QObject::disconnect(frames);
}

enum class View { Blocks, Plain };

// `opened`, when not empty, is shown in the same view before the click and drawn: the figures
// are then what this body adds to a view that already shows a message.
Figures measure(QQuickWindow &window, QQmlEngine &engine, View view, const QByteArray &utf8, const QByteArray &opened = {})
{
    auto blocks = std::make_unique<EmailBodyBlocks>();
    QQmlComponent component(&engine);
    if (view == View::Blocks) {
        component.setData("import QtQuick\nimport Ostrel\nEmailBody { sideMargin: 20 }", QUrl());
    } else {
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                          "Flickable { clip: true; contentWidth: width; contentHeight: plain.implicitHeight\n"
                          "  ScrollBar.vertical: ScrollBar {}\n"
                          "  Text { id: plain; objectName: \"plain\"; x: 20; width: parent.width - 40; wrapMode: Text.Wrap;\n"
                          "         textFormat: Text.PlainText; font.pixelSize: 14 } }",
                          QUrl());
    }
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    std::unique_ptr<QObject> object(view == View::Blocks
                                        ? component.createWithInitialProperties({{QStringLiteral("blocks"), QVariant::fromValue(blocks.get())}})
                                        : component.create());
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    const auto showBody = [&](const QByteArray &text) {
        if (view == View::Blocks)
            blocks->show(text);
        else
            item->findChild<QQuickItem *>(QStringLiteral("plain"))->setProperty("text", QString::fromUtf8(text));
    };
    if (!opened.isEmpty()) {
        showBody(opened);
        runUntil([&] { return blocks->isComplete(); }, 0);
    }
    // A frame before the click, so that it holds what the previous view left to clean up.
    drawFrame(window);
    runUntil([] { return true; }, 200);

    malloc_trim(0);
    const qint64 before = statusKb("VmRSS");
    const double heapBefore = heapInUseMb();
    resetPeak();

    Figures figures;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    // frameSwapped comes from the render thread where there is one.
    std::atomic<bool> drawn = false;
    std::atomic<qint64> firstFrameNs = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        figures.longestStallMs = std::max(figures.longestStallMs, double(now - lastTick) / 1e6);
        lastTick = now;
    });
    const QMetaObject::Connection frames = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (!drawn && clock.isValid()) {
            firstFrameNs = clock.nsecsElapsed();
            drawn = true;
        }
    }, Qt::DirectConnection);

    QTimer::singleShot(0, &window, [&] {
        clock.start();
        lastTick = 0;
        ticks.start();
        showBody(utf8);
        window.update();
    });
    runUntil([&] { return drawn && blocks->isComplete(); }, 300);
    ticks.stop();
    QObject::disconnect(frames);
    figures.firstFrameMs = double(firstFrameNs.load()) / 1e6;

    const qint64 after = statusKb("VmRSS");
    const qint64 peak = statusKb("VmHWM");
    figures.heapMb = heapInUseMb() - heapBefore;
    figures.addedMb = double(after - before) / 1024.0;
    figures.peakMb = double(peak - before) / 1024.0;

    // The view's clean-up, done here rather than in the next one's measured interval: its
    // scene-graph nodes go on the next frame, its script objects on a collection.
    object.reset();
    blocks.reset();
    engine.collectGarbage();
    drawFrame(window);
    runUntil([] { return true; }, 100);
    malloc_trim(0);
    return figures;
}

qsizetype parseSize(QByteArray text)
{
    text = text.toLower();
    qsizetype unit = 1;
    if (text.endsWith('k'))
        unit = 1000;
    else if (text.endsWith('m'))
        unit = 1000 * 1000;
    if (unit != 1)
        text.chop(1);
    return qsizetype(text.toDouble() * double(unit));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QList<qsizetype> sizes{100'000, 1'000'000, 4'000'000, 12'000'000};
    qsizetype plainLimit = 4'000'000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--sizes") {
            sizes.clear();
            for (const QString &size : args[i + 1].split(u','))
                sizes.append(parseSize(size.toLatin1()));
        } else if (args[i] == u"--plain-limit") {
            plainLimit = parseSize(args[i + 1].toLatin1());
        }
    }

    QQmlEngine engine;
    // Where the module's qmldir is (qrc:/Ostrel/).
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(800, 900);
    window.show();
    runUntil([&] { return window.isExposed(); }, 300);

    // Once each, unmeasured: what the first message of a run pays once (the QML types compiled,
    // the worker thread started, the glyphs of the font drawn) is not the body's cost.
    const QByteArray warmUp = generateBody(200'000);
    measure(window, engine, View::Blocks, warmUp);
    measure(window, engine, View::Plain, warmUp);

    // Each body is opened twice in each view:
    //   - "new view": into a view that shows nothing yet. The figures include what the first text
    //     a view draws costs whatever its size (the renderer's vertex and draw buffers for a
    //     screenful of glyphs, the text's layout caches): the raw figure.
    //   - "after 4 KB": into a view already showing a 4 KB message, as the window shows one
    //     message after another. The screenful's costs are paid, and what is left is this body's
    //     own cost.
    const QByteArray small = generateBody(4'000);
    struct Way
    {
        const char *name;
        QByteArray opened;
        bool met = true;
    } wayList[] = {{"new view", QByteArray()}, {"after 4 KB", small}};
    std::printf("%-8s %-6s %-10s %11s %11s %11s %11s %11s\n", "body", "view", "opened in", "first (ms)", "stall (ms)",
                "added (MB)", "peak (MB)", "heap (MB)");
    const auto print = [](const char *size, const char *view, const char *way, const Figures &f) {
        std::printf("%-8s %-6s %-10s %11.1f %11.1f %11.2f %11.2f %11.2f\n", size, view, way, f.firstFrameMs, f.longestStallMs,
                    f.addedMb, f.peakMb, f.heapMb);
    };
    const auto sizeName = [](qsizetype size) -> QByteArray { return QString::number(double(size) / 1e6).toLatin1() + " MB"; };
    // The body view for every size first, then the plain item: what a plain item of megabytes
    // leaves to free (its nodes, on the render thread) lands in no body view's figures.
    std::vector<std::vector<Figures>> blocks;
    for (const qsizetype size : sizes) {
        const QByteArray body = generateBody(size);
        const double mb = double(body.size()) / (1024.0 * 1024.0);
        std::vector<Figures> &figures = blocks.emplace_back();
        for (const Way &way : wayList) {
            figures.push_back(measure(window, engine, View::Blocks, body, way.opened));
            print(figures.size() == 1 ? sizeName(size).constData() : "", "blocks", way.name, figures.back());
        }
        for (size_t w = 0; w < figures.size(); ++w) {
            const Figures &b = figures[w];
            const bool first = b.firstFrameMs <= 100;
            const bool stall = b.longestStallMs <= 50;
            const bool memory = b.addedMb <= 3 * mb;
            wayList[w].met = wayList[w].met && first && stall && memory;
            std::printf("  goals, %-10s: first frame <= 100 ms %s; stall <= 50 ms %s; added <= 3x body (%.2f MB) %s (peak %s)\n",
                        wayList[w].name, first ? "met" : "NOT met", stall ? "met" : "NOT met", 3 * mb,
                        memory ? "met" : "NOT met", b.peakMb <= 3 * mb ? "within" : "over");
        }
        std::fflush(stdout);
    }
    for (qsizetype s = 0; s < sizes.size() && sizes[s] <= plainLimit; ++s) {
        const QByteArray body = generateBody(sizes[s]);
        std::vector<Figures> plain;
        for (const Way &way : wayList) {
            plain.push_back(measure(window, engine, View::Plain, body, way.opened));
            print(plain.size() == 1 ? sizeName(sizes[s]).constData() : "", "plain", way.name, plain.back());
        }
        for (size_t w = 0; w < plain.size(); ++w) {
            const Figures &b = blocks[size_t(s)][w];
            const Figures &p = plain[w];
            std::printf("%-8s %-6s %-10s %10.3fx %10.3fx %10.3fx %10.3fx %10.3fx\n", "", "ratio", wayList[w].name,
                        b.firstFrameMs / p.firstFrameMs, b.longestStallMs / p.longestStallMs,
                        b.addedMb / std::max(0.1, p.addedMb), b.peakMb / std::max(0.1, p.peakMb),
                        b.heapMb / std::max(0.1, p.heapMb));
        }
        std::fflush(stdout);
    }
    for (const Way &way : wayList)
        std::printf("all goals, %s: %s\n", way.name, way.met ? "met" : "NOT met");
    return 0;
}
