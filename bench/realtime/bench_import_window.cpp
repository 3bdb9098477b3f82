// bench_import_window: an import burst received by the whole program, its window shown.
//
// The program starts as main starts it (the services, the window manager, the tray, the stored
// session's email channel, the root view App on "/emails") in the given data folder, signed in
// with a session minted by the development server, its window 1450 x 800 on the platform given
// (run_import_window_bench.sh runs it on a virtual X display). Then the server is asked to push N
// messages as "imported-email", and "finished-importing-emails" after them. Meanwhile:
//   - a 5 ms timer on the event loop: the longest gap between two of its ticks is the longest
//     stall (a gap of a tick or two is the timer's own granularity);
//   - every 20 ms a key press (F20, which nothing binds) is posted to the window: its latency is
//     from the posting until the window receives it, i.e. how long input waits for the loop;
//   - the window's frames: how many, and the longest gap between two (a frame is drawn only when
//     something changed, so a gap while the server is still sending is no stall: the ticks and
//     keys above tell those);
//   - "first listed": from the import request until a frame has been drawn with the list
//     showing at least one row;
//   - CPU time (getrusage) from the request until every message is listed and the end of the
//     import handled;
//   - with --stall-stacks MS: where each long turn goes. A watchdog thread sees the 5 ms ticks
//     late by more than MS and takes the UI thread's stack every 5 ms until the tick comes (a
//     signal to that thread, backtrace in its handler); each stall over 50 ms is printed with
//     its stacks, innermost frames first.
// After the burst, and after a settling time, the resident memory (VmRSS). With --reopen the
// program starts again on the data folder the import left and reports the same memory once the
// stored mail is listed, the figure to compare with.
//
// Prints a readable block and one line "RESULT key=value ..." that run_import_window_bench.sh
// reads. It never judges a time: it exits 0 when the burst (or the reopened store) is whole.
//
//   bench_import_window --url http://127.0.0.1:PORT --data-dir DIR [--count N] [--size realistic|small]
//                       [--account ADDRESS] [--settle SECONDS] [--timeout SECONDS] [--reopen]
//                       [--stall-stacks MS]

#include "ThreadCpu.h"

#include "domain/email/EmailService.h"
#include "domain/email/SearchIndex.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/config/EnvFile.h"
#include "platform/files/OpenFilesDialog.h"
#include "platform/files/SaveFileDialog.h"
#include "platform/launch/UrlLauncher.h"
#include "platform/logging/Logger.h"
#include "platform/navigation/Router.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "platform/socketio/SocketIoClient.h"
#include "ui/StartSequence.h"
#include "ui/UiSetup.h"
#include "ui/utils/QuickWindowManager.h"
#include "ui/utils/SystemTray.h"

#include <QApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace Qt::StringLiterals;

namespace {

struct Options
{
    QString url;
    QString dataDir;
    int count = 100000;
    QString size = u"realistic"_s;
    QString account = u"import-window-bench@example.net"_s;
    int settleSeconds = 3;
    int timeoutSeconds = 900;
    bool reopen = false;
    int stallStacksMs = 0;
};

[[noreturn]] void usage(const QString &problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "bench_import_window: " << problem << "\n";
    err << "usage: bench_import_window --url http://127.0.0.1:PORT --data-dir DIR [--count N] [--size realistic|small]\n"
           "                           [--account ADDRESS] [--settle SECONDS] [--timeout SECONDS] [--reopen]\n"
           "                           [--stall-stacks MS]\n";
    std::exit(2);
}

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (name == u"--help" || name == u"-h")
            usage({});
        if (name == u"--reopen") {
            options.reopen = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            usage(name + u" needs a value"_s);
        const QString value = arguments.at(++i);
        bool ok = true;
        if (name == u"--url") {
            options.url = value;
        } else if (name == u"--data-dir") {
            options.dataDir = value;
        } else if (name == u"--count") {
            options.count = value.toInt(&ok);
            ok = ok && options.count > 0 && options.count <= 100000;
        } else if (name == u"--size") {
            options.size = value;
            ok = value == u"realistic" || value == u"small";
        } else if (name == u"--account") {
            options.account = value;
            ok = !value.isEmpty();
        } else if (name == u"--settle") {
            options.settleSeconds = value.toInt(&ok);
            ok = ok && options.settleSeconds >= 0;
        } else if (name == u"--stall-stacks") {
            options.stallStacksMs = value.toInt(&ok);
            ok = ok && options.stallStacksMs > 0;
        } else if (name == u"--timeout") {
            options.timeoutSeconds = value.toInt(&ok);
            ok = ok && options.timeoutSeconds > 0;
        } else {
            usage(u"unknown option "_s + name);
        }
        if (!ok)
            usage(u"bad value for "_s + name + u": "_s + value);
    }
    if (options.url.isEmpty() || options.dataDir.isEmpty())
        usage(u"--url and --data-dir are required"_s);
    while (options.url.endsWith(u'/'))
        options.url.chop(1);
    return options;
}

template<typename T> T &service()
{
    return ServiceRegistry::instance().find<T>();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A file of /proc has no size: read until it ends, not up to its size.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// What malloc holds: in use, and free but kept (in its arenas, so still resident where touched).
// Where VmRSS stays above the reopened store's, this tells live memory from memory given back.
QString heapLine()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // VmRSS is malloc's resident memory and more: what is mapped from files (the box, fonts,
    // libraries) and what other allocators map for themselves.
    return QStringLiteral("heap: %1 MB in use, %2 MB free in malloc's arenas, %3 MB mapped apart; "
                          "resident: %4 MB anonymous, %5 MB of files, %6 MB shared")
        .arg(double(info.uordblks + info.hblkhd) / 1048576.0, 0, 'f', 0)
        .arg(double(info.fordblks) / 1048576.0, 0, 'f', 0)
        .arg(double(info.hblkhd) / 1048576.0, 0, 'f', 0)
        .arg(statusMb("RssAnon"), 0, 'f', 0)
        .arg(statusMb("RssFile"), 0, 'f', 0)
        .arg(statusMb("RssShmem"), 0, 'f', 0);
#else
    return QStringLiteral("heap: not measured here");
#endif
}

std::optional<QJsonObject> devRequest(QNetworkAccessManager &network, const QString &base, const QString &path,
                                      const QJsonObject &body)
{
    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QCoro::waitFor(qCoro(reply).waitForFinished());
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status < 200 || status > 299) {
        QTextStream(stderr) << "bench_import_window: POST " << path << " failed: " << status << " "
                            << QString::fromUtf8(answer) << "\n";
        return std::nullopt;
    }
    return QJsonDocument::fromJson(answer).object();
}

// Runs the event loop until `done` holds (checked every 10 ms) or the time is up.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the event loop, the input and the frames went through while measuring.
class LoopWatch : public QObject
{
public:
    LoopWatch(QQuickWindow &window, const QElapsedTimer &clock)
        : m_window(window)
        , m_clock(clock)
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(5);
        connect(&m_ticks, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (m_lastTick >= 0) {
                const qint64 gap = now - m_lastTick;
                if (gap > m_longestStall)
                    m_longestStallCpu = cpu - m_lastTickCpu;
                noteGap(gap, stallGaps, m_longestStall);
                if (gap > 50'000'000) {
                    stalls.emplace_back(m_lastTick, gap);
                    m_mostStallCpu = std::max(m_mostStallCpu, cpu - m_lastTickCpu);
                }
            }
            m_lastTick = now;
            m_lastTickCpu = cpu;
            lastTickNs.store(now, std::memory_order_relaxed);
        });
        m_keys.setTimerType(Qt::PreciseTimer);
        m_keys.setInterval(20);
        connect(&m_keys, &QTimer::timeout, this, [this] {
            m_posted.push_back(m_clock.nsecsElapsed());
            QCoreApplication::postEvent(&m_window, new QKeyEvent(QEvent::KeyPress, Qt::Key_F20, Qt::NoModifier));
            QCoreApplication::postEvent(&m_window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F20, Qt::NoModifier));
        });
        m_window.installEventFilter(this);
        connect(&m_window, &QQuickWindow::frameSwapped, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_lastFrame >= 0 && m_watching)
                noteGap(now - m_lastFrame, frameGaps, m_longestFrameGap);
            m_lastFrame = now;
            ++frames;
            if (onFrame)
                onFrame(now);
        }); // from the render thread where there is one: queued to this one, as the list's frames wait for it

    }

    void start()
    {
        m_watching = true;
        m_lastTick = -1;
        m_lastFrame = -1;
        m_ticks.start();
        m_keys.start();
    }

    // The keys already posted are still waited for, with the loop running: a key left in the
    // queue here would otherwise be taken only when the loop next runs, after whatever the
    // caller does next (waiting seconds for the search index's worker), and be counted as a
    // key that waited all that time.
    void stop()
    {
        lastTickNs.store(-1, std::memory_order_relaxed);
        m_watching = false;
        m_ticks.stop();
        m_keys.stop();
        runUntil([this] { return m_posted.empty(); }, 2000);
        m_lostKeys += m_posted.size();
        m_posted.clear();
    }

    double longestStallMs() const { return double(m_longestStall) / 1e6; }
    // The UI thread's own CPU time within the longest stall, and the most within any stall over
    // 50 ms: on a loaded machine a stall is also time the thread waited for a core.
    double longestStallCpuMs() const { return double(m_longestStallCpu) / 1e6; }
    double mostStallCpuMs() const { return double(m_mostStallCpu) / 1e6; }
    double longestFrameGapMs() const { return double(m_longestFrameGap) / 1e6; }
    double inputPercentileMs(double fraction) const
    {
        if (m_latencies.empty())
            return -1;
        std::vector<qint64> sorted = m_latencies;
        std::sort(sorted.begin(), sorted.end());
        const auto at = std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size())));
        return double(sorted[at]) / 1e6;
    }
    std::size_t inputCount() const { return m_latencies.size(); }
    // Keys posted that the window never received (none is expected: that would skew the matching).
    std::size_t lostKeys() const { return m_lostKeys; }
    // Each key that waited over 100 ms: when it was posted and how long it waited (ns).
    const std::vector<std::pair<qint64, qint64>> &lateKeys() const { return m_lateKeys; }
    std::size_t inputsOver(double ms) const
    {
        return std::size_t(std::count_if(m_latencies.cbegin(), m_latencies.cend(),
                                         [ms](qint64 ns) { return double(ns) / 1e6 > ms; }));
    }

    // Gaps over 50 ms (ticks) and 100 ms (frames).
    int stallGaps = 0;
    int frameGaps = 0;
    int frames = 0;
    std::function<void(qint64 now)> onFrame;
    // The last tick, for a thread that watches for late ones (-1: not watching).
    std::atomic<qint64> lastTickNs { -1 };
    // Each gap over 50 ms: the tick before it and its length (ns).
    std::vector<std::pair<qint64, qint64>> stalls;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F20 && !m_posted.empty()) {
            const qint64 waited = m_clock.nsecsElapsed() - m_posted.front();
            m_latencies.push_back(waited);
            if (waited > 100'000'000)
                m_lateKeys.emplace_back(m_posted.front(), waited);
            m_posted.pop_front();
        }
        return false;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    void noteGap(qint64 gap, int &over, qint64 &longest)
    {
        longest = std::max(longest, gap);
        if (&over == &stallGaps ? gap > 50'000'000 : gap > 100'000'000)
            ++over;
    }

    QQuickWindow &m_window;
    const QElapsedTimer &m_clock;
    QTimer m_ticks;
    QTimer m_keys;
    bool m_watching = false;
    qint64 m_lastTick = -1;
    qint64 m_lastFrame = -1;
    qint64 m_longestStall = 0;
    qint64 m_lastTickCpu = 0;
    qint64 m_longestStallCpu = 0;
    qint64 m_mostStallCpu = 0;
    qint64 m_longestFrameGap = 0;
    std::deque<qint64> m_posted;
    std::vector<qint64> m_latencies;
    std::vector<std::pair<qint64, qint64>> m_lateKeys;
    std::size_t m_lostKeys = 0;
};

// Where the UI thread is while its ticks are late: a thread that sees the last tick older than
// the given time sends the UI thread a signal every 5 ms until the next tick, and the handler
// takes the stack (backtrace() is safe in a handler once it has run once, which loads its
// unwinder). Symbols come from the program's own table (the bench exports its symbols).
class StallStacks
{
public:
    static constexpr int kFrames = 48;
    static constexpr std::size_t kSamples = 20000;
    struct Sample
    {
        qint64 at = 0;
        qint64 tickAt = 0;
        int depth = 0;
        void *frames[kFrames] {};
    };

    StallStacks(const QElapsedTimer &clock, const std::atomic<qint64> &lastTick, int lateMs)
        : m_clock(clock)
        , m_lastTick(lastTick)
        , m_lateNs(qint64(lateMs) * 1'000'000)
        , m_samples(kSamples)
    {
        void *warm[4];
        backtrace(warm, 4);
        s_samples = m_samples.data();
        struct sigaction action {};
        action.sa_handler = &StallStacks::onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, nullptr);
        m_uiThread = pthread_self();
        m_thread = std::thread([this] { watch(); });
    }

    ~StallStacks()
    {
        m_stop = true;
        m_thread.join();
        signal(signalNumber(), SIG_IGN);
    }

    // Each stall over 50 ms with the stacks taken during it.
    void print(QTextStream &out, const std::vector<std::pair<qint64, qint64>> &stalls) const
    {
        const std::size_t taken = m_taken.load();
        out << "stall stacks: " << taken << " samples of the UI thread while late\n";
        for (const auto &[tickAt, gap] : stalls) {
            out << "=== stall of " << QString::number(double(gap) / 1e6, 'f', 1) << " ms at "
                << QString::number(double(tickAt) / 1e6, 'f', 0) << " ms\n";
            for (std::size_t i = 0; i < taken; ++i) {
                const Sample &sample = m_samples[i];
                if (sample.tickAt != tickAt)
                    continue;
                out << "--- +" << QString::number(double(sample.at - tickAt) / 1e6, 'f', 1) << " ms\n";
                // The handler and the signal's return frame come first.
                for (int f = 2; f < sample.depth; ++f)
                    out << "    " << symbol(sample.frames[f]) << "\n";
            }
        }
    }

private:
    // A real-time signal nothing else here uses.
    static int signalNumber() { return SIGRTMIN + 5; }

    static void onSignal(int)
    {
        const std::size_t slot = s_slot.load();
        s_samples[slot].depth = backtrace(s_samples[slot].frames, kFrames);
        s_done.store(true);
    }

    static QString symbol(void *address)
    {
        Dl_info info {};
        if (!dladdr(address, &info) || !info.dli_sname)
            return QStringLiteral("%1 %2").arg(QString::fromUtf8(info.dli_fname ? info.dli_fname : "?")).arg(quintptr(address), 0, 16);
        int status = 0;
        char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        QString name = QString::fromUtf8(status == 0 && demangled ? demangled : info.dli_sname);
        std::free(demangled);
        if (name.size() > 200)
            name = name.left(200) + u"...";
        return name;
    }

    void watch()
    {
        qint64 lastSample = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 tick = m_lastTick.load(std::memory_order_relaxed);
            const qint64 now = m_clock.nsecsElapsed();
            if (tick < 0 || now - tick < m_lateNs || now - lastSample < 5'000'000)
                continue;
            const std::size_t slot = m_taken.load();
            if (slot >= kSamples)
                continue;
            m_samples[slot].at = now;
            m_samples[slot].tickAt = tick;
            s_slot.store(slot);
            s_done.store(false);
            pthread_kill(m_uiThread, signalNumber());
            for (int wait = 0; wait < 200 && !s_done.load(); ++wait)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (s_done.load())
                m_taken.store(slot + 1);
            lastSample = now;
        }
    }

    static inline Sample *s_samples = nullptr;
    static inline std::atomic<std::size_t> s_slot { 0 };
    static inline std::atomic<bool> s_done { false };

    const QElapsedTimer &m_clock;
    const std::atomic<qint64> &m_lastTick;
    const qint64 m_lateNs;
    std::vector<Sample> m_samples;
    std::atomic<std::size_t> m_taken { 0 };
    std::atomic<bool> m_stop { false };
    pthread_t m_uiThread {};
    std::thread m_thread;
};

// The visual tree, not the object tree: the page stack's pages are not children of the window's.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *findList(QQuickWindow &window)
{
    static QPointer<QQuickItem> found;
    if (!found)
        found = findItem(window.contentItem(), u"emailListView"_s);
    return found;
}

int listedRows(QQuickWindow &window)
{
    QQuickItem *list = findList(window);
    return list && list->isVisible() ? list->property("count").toInt() : 0;
}

int run(const Options &options)
{
    QTextStream out(stdout);
    qputenv("OSTREL_DATA_DIR", options.dataDir.toUtf8());
    qputenv("OSTREL_SECRET_STORE", "file");
    env::set(EnvFile::parse(QStringLiteral("API_URL=%1\nWEB_SOCKET_URL=%1/user\nWEB_SOCKET_EMAIL_URL=%1/email\n"
                                           "WEB_SOCKET_LOGIN_URL=%1/login\nGOOGLE_CLIENT_ID=ostrel-development\n"
                                           "GOOGLE_OAUTH_REDIRECT_URL=%1/auth/google/callback\n"
                                           "GOOGLE_AUTH_URL=%1/dev/consent\n")
                                .arg(options.url)
                                .toUtf8(),
                            QStringLiteral("bench")));

    QNetworkAccessManager network;
    if (!options.reopen) {
        const auto minted = devRequest(network, options.url, u"/__dev/token"_s, QJsonObject{});
        if (!minted)
            return 1;
        FileSecretStore(options.dataDir + u"/secrets"_s)
            .writeNow(SharedPreferencesService::jwtKey, minted->value("token"_L1).toString());
    }

    // As main puts the program together.
    auto &registry = ServiceRegistry::instance();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    const auto cleanup = qScopeGuard([&registry, &engine] {
        engine.reset();
        registry.clear();
        env::reset();
    });
    auto &windowManager =
        static_cast<QuickWindowManager &>(registry.put<WindowManager>(std::make_unique<QuickWindowManager>()));
    registry.put<SystemTray>(createQtSystemTray());
    registry.put<UrlLauncher>(std::make_unique<RecordingUrlLauncher>());
    registry.put<SaveFileDialog>(std::make_unique<RecordingSaveFileDialog>());
    registry.put<OpenFilesDialog>(std::make_unique<RecordingOpenFilesDialog>());
    registry.put<DesktopNotifier>(std::make_unique<RecordingNotifier>());
    registry.put(std::make_unique<Router>());

    QElapsedTimer clock;
    clock.start();
    const bool signedIn = QCoro::waitFor(start_sequence::startServices([] {}));
    if (!signedIn) {
        QTextStream(stderr) << "bench_import_window: the stored session was not taken\n";
        return 1;
    }
    QQuickWindow *window = start_sequence::showRootView(*engine, true);
    if (!window) {
        QTextStream(stderr) << "bench_import_window: the main view did not load\n";
        return 1;
    }
    windowManager.attachWindow(window);
    window->resize(1450, 800);
    window->show();

    auto &mail = service<EmailService>();
    auto &users = service<UserService>();
    auto &channels = service<WebSocketManager>();
    EmailListModel &model = *mail.emailModel();
    LoopWatch watch(*window, clock);
    std::unique_ptr<StallStacks> stacks;
    if (options.stallStacksMs > 0)
        stacks = std::make_unique<StallStacks>(clock, watch.lastTickNs, options.stallStacksMs);

    if (options.reopen) {
        // The stored mail, listed: the figure an import's memory is compared with.
        watch.start();
        const bool loaded = runUntil(
            [&] {
                return !mail.isOpeningStore() && !mail.isLoading() && model.mailboxSize() >= options.count
                    && listedRows(*window) > 0;
            },
            options.timeoutSeconds * 1000);
        const double loadMs = double(clock.nsecsElapsed()) / 1e6;
        if (!loaded) {
            QTextStream(stderr) << "bench_import_window: the reopened store listed " << model.mailboxSize() << " of "
                                << options.count << " messages\n";
            return 1;
        }
        watch.stop();
        const int framesBeforeIdle = watch.frames;
        runFor(options.settleSeconds * 1000);
        const int idleFrames = watch.frames - framesBeforeIdle;
        engine->collectGarbage();
        runFor(200);
        const double rss = statusMb("VmRSS");
        out << "reopened: " << model.mailboxSize() << " messages listed after " << QString::number(loadMs, 'f', 0)
            << " ms; VmRSS " << QString::number(rss, 'f', 0) << " MB " << options.settleSeconds
            << " s later (peak " << QString::number(statusMb("VmHWM"), 'f', 0) << " MB); longest stall "
            << QString::number(watch.longestStallMs(), 'f', 0) << " ms; " << idleFrames << " frames in those "
            << options.settleSeconds << " s\n"
            << "  " << heapLine() << "\n";
        out << QStringLiteral("RESULT mode=reopen count=%1 rss_mb=%2 load_ms=%3 stall_ms=%4\n")
                   .arg(model.mailboxSize())
                   .arg(rss, 0, 'f', 1)
                   .arg(loadMs, 0, 'f', 1)
                   .arg(watch.longestStallMs(), 0, 'f', 1);
        return 0;
    }

    const bool joined = runUntil(
        [&] {
            return channels.emailSocket() && channels.emailSocket()->isConnected() && !mail.isOpeningStore()
                && window->isExposed();
        },
        30000);
    if (!joined) {
        QTextStream(stderr) << "bench_import_window: the email channel did not open\n";
        return 1;
    }
    runFor(1000); // the first screen's own work (its animations, the store's opening) is done
    if (model.mailboxSize() != 0) {
        QTextStream(stderr) << "bench_import_window: the mailbox is not empty before the burst\n";
        return 1;
    }
    const double rssBefore = statusMb("VmRSS");
    mail.setIsLoading(true);

    // The burst.
    qint64 requestedAt = 0;
    qint64 firstListedNs = -1;
    qint64 listedSeenNs = -1;
    watch.onFrame = [&](qint64 now) {
        // A frame drawn after the list was seen holding rows shows them.
        if (firstListedNs < 0 && listedSeenNs >= 0)
            firstListedNs = now - requestedAt;
    };
    // Where the first listing's time goes: the first event's arrival, the model's first row.
    qint64 firstArrivedNs = -1;
    qint64 firstInModelNs = -1;
    channels.emailSocket()->on(u"imported-email"_s, &model, [&](const QJsonArray &) {
        if (firstArrivedNs < 0)
            firstArrivedNs = clock.nsecsElapsed() - requestedAt;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [&] {
        if (firstInModelNs < 0)
            firstInModelNs = clock.nsecsElapsed() - requestedAt;
    });
    // A channel lost during the burst loses the rest of it: the run then times out, and says why.
    QObject::connect(channels.emailSocket(), &SocketIoClient::disconnected, &model, [&](const QString &reason) {
        QTextStream(stderr) << "bench_import_window: the email channel was lost after "
                            << QString::number(double(clock.nsecsElapsed() - requestedAt) / 1e6, 'f', 0)
                            << " ms (" << reason << ") with " << model.mailboxSize() << " messages listed\n";
    });
    QTimer listWatch;
    listWatch.setInterval(1);
    QObject::connect(&listWatch, &QTimer::timeout, &listWatch, [&] {
        if (listedSeenNs < 0 && listedRows(*window) > 0)
            listedSeenNs = clock.nsecsElapsed();
        if (firstListedNs >= 0)
            listWatch.stop();
    });

    watch.start();
    listWatch.start();
    const double cpuBefore = cpuSeconds();
    const bench::ThreadCpu threadsBefore = bench::threadCpuNow();
    requestedAt = clock.nsecsElapsed();
    QNetworkRequest trigger(QUrl(options.url + u"/__dev/realtime/import"_s));
    trigger.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(
        trigger, QJsonDocument(QJsonObject{{u"count"_s, options.count}, {u"account"_s, options.account}, {u"size"_s, options.size}})
                     .toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);

    const bool complete = runUntil(
        [&] { return users.selectedProfile() == options.account && model.mailboxSize() >= options.count; },
        options.timeoutSeconds * 1000);
    const double wallMs = double(clock.nsecsElapsed() - requestedAt) / 1e6;
    const double cpu = cpuSeconds() - cpuBefore;
    const bench::ThreadCpu threadsAtDone = bench::threadCpuNow();
    const bench::ThreadCpu threads = threadsAtDone - threadsBefore;
    // The list's last rows are drawn before the watch ends.
    runFor(300);
    watch.stop();
    if (!complete) {
        QTextStream(stderr) << "bench_import_window: timed out with " << model.mailboxSize() << " of " << options.count
                            << " messages listed\n";
        return 1;
    }
    // What the search index's worker still has to do when the last message is listed is its
    // share too, though it falls outside the span.
    // (Polled: waiting for the pool to be done would end its thread, and the thread's count with it.)
    if (SearchIndex *index = mail.searchIndex()) {
        while (index->pendingCount() > 0)
            QThread::msleep(2);
    }
    const double indexAfterMs = (bench::threadCpuNow() - threadsAtDone).poolMs;
    const double peakAfter = statusMb("VmHWM");
    // Frames drawn while nothing changes: an animation left running costs CPU the whole time.
    const int framesBeforeIdle = watch.frames;
    runFor(options.settleSeconds * 1000);
    const int idleFrames = watch.frames - framesBeforeIdle;
    engine->collectGarbage();
    runFor(200);
    const double rssAfter = statusMb("VmRSS");

    const double usPerMessage = cpu * 1e6 / options.count;
    out << "ostrel window: " << options.count << " " << options.size << " messages imported in "
        << QString::number(wallMs, 'f', 0) << " ms (" << QString::number(options.count / (wallMs / 1e3), 'f', 0)
        << " messages/s)\n"
        << "  first listed " << QString::number(double(firstListedNs) / 1e6, 'f', 0)
        << " ms after the request (arrived " << QString::number(double(firstArrivedNs) / 1e6, 'f', 0)
        << " ms, in the model " << QString::number(double(firstInModelNs) / 1e6, 'f', 0) << " ms)\n"
        << "  longest stall " << QString::number(watch.longestStallMs(), 'f', 1) << " ms ("
        << QString::number(watch.longestStallCpuMs(), 'f', 1) << " ms of it on the CPU; " << watch.stallGaps
        << " over 50 ms, the most CPU in one " << QString::number(watch.mostStallCpuMs(), 'f', 1)
        << " ms); input: median " << QString::number(watch.inputPercentileMs(0.5), 'f', 1) << " ms, 99th "
        << QString::number(watch.inputPercentileMs(0.99), 'f', 1) << " ms, longest "
        << QString::number(watch.inputPercentileMs(1.0), 'f', 1) << " ms of " << watch.inputCount() << " keys ("
        << watch.inputsOver(100) << " over 100 ms, " << watch.lostKeys() << " never received)\n"
        << "  frames " << framesBeforeIdle << ", longest gap " << QString::number(watch.longestFrameGapMs(), 'f', 0)
        << " ms (" << watch.frameGaps << " over 100 ms); " << idleFrames << " frames in the " << options.settleSeconds
        << " s after, with nothing changing\n"
        << "  CPU " << QString::number(cpu * 1e3, 'f', 0) << " ms = " << QString::number(usPerMessage, 'f', 1)
        << " us per message\n"
        << QStringLiteral("  of which: UI thread %1 us, search index worker %2 us, drawing %3 us, other threads %4 us"
                          " per message; the index then took %5 us per message more to catch up\n")
               .arg(threads.mainMs * 1e3 / options.count, 0, 'f', 1)
               .arg(threads.poolMs * 1e3 / options.count, 0, 'f', 1)
               .arg(threads.drawingMs * 1e3 / options.count, 0, 'f', 1)
               .arg(threads.otherMs * 1e3 / options.count, 0, 'f', 1)
               .arg(indexAfterMs * 1e3 / options.count, 0, 'f', 1)
        << "  VmRSS " << QString::number(rssBefore, 'f', 0) << " MB before, " << QString::number(rssAfter, 'f', 0)
        << " MB " << options.settleSeconds << " s after (peak " << QString::number(peakAfter, 'f', 0) << " MB)\n"
        << "  " << heapLine() << "\n";
    for (const auto &[postedAt, waited] : watch.lateKeys())
        out << "  a key posted " << QString::number(double(postedAt - requestedAt) / 1e6, 'f', 0)
            << " ms after the request waited " << QString::number(double(waited) / 1e6, 'f', 1) << " ms\n";
    out << QStringLiteral("RESULT mode=window count=%1 wall_ms=%2 first_ms=%3 stall_ms=%4 stalls_over_50=%5 "
                          "input_p50_ms=%6 input_p99_ms=%7 input_max_ms=%8 inputs_over_100=%9 frame_gap_ms=%10 "
                          "cpu_us_per_msg=%11 rss_before_mb=%12 rss_mb=%13 peak_mb=%14 idle_frames=%15 main_ms=%16 index_ms=%17 "
                          "index_after_ms=%18 drawing_ms=%19 stall_cpu_ms=%20 first_arrived_ms=%21\n")
               .arg(options.count)
               .arg(wallMs, 0, 'f', 1)
               .arg(double(firstListedNs) / 1e6, 0, 'f', 1)
               .arg(watch.longestStallMs(), 0, 'f', 1)
               .arg(watch.stallGaps)
               .arg(watch.inputPercentileMs(0.5), 0, 'f', 2)
               .arg(watch.inputPercentileMs(0.99), 0, 'f', 2)
               .arg(watch.inputPercentileMs(1.0), 0, 'f', 2)
               .arg(watch.inputsOver(100))
               .arg(watch.longestFrameGapMs(), 0, 'f', 1)
               .arg(usPerMessage, 0, 'f', 1)
               .arg(rssBefore, 0, 'f', 1)
               .arg(rssAfter, 0, 'f', 1)
               .arg(peakAfter, 0, 'f', 1)
               .arg(idleFrames)
               .arg(threads.mainMs, 0, 'f', 1)
               .arg(threads.poolMs, 0, 'f', 1)
               .arg(indexAfterMs, 0, 'f', 1)
               .arg(threads.drawingMs, 0, 'f', 1)
               .arg(watch.mostStallCpuMs(), 0, 'f', 1)
               .arg(double(firstArrivedNs) / 1e6, 0, 'f', 1);
    if (stacks)
        stacks->print(out, watch.stalls);
    out.flush();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    logger::install();
    ui_setup::configureLocale();
    ui_setup::configureStyle();
    ui_setup::configureButtonKeys();
    ui_setup::loadIconFont();
    return run(parseOptions(QCoreApplication::arguments()));
}
