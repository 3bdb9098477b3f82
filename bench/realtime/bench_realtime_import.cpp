// bench_realtime_import: an import burst on the email channel, received by the program's own path.
//
// The services start as the program starts them (ServicesInitializer::initServices) in a fresh data
// folder, a session minted by the development server signs in, the email channel is opened with
// WebSocketManager::handleEmailEvents and joined. Then the server is asked to push N messages as
// "imported-email" and "finished-importing-emails" after them; the clock and the process CPU time
// run from just before that request until every message is stored and listed and the end of the
// import has been handled (the selected profile is the imported account).
//
// It prints a human-readable block and one line "RESULT key=value ..." that run_realtime_bench.sh
// collects. It never judges a time: it exits 0 when the burst arrived whole, 1 when it did not.
//
//   bench_realtime_import --url http://127.0.0.1:PORT [--count 10000] [--size realistic|small]
//                         [--durability synced|buffered] [--account ADDRESS] [--timeout SECONDS]
//                         [--warmup N] [--server-pid PID]
//
// --warmup N first receives a burst of N messages for another account, unmeasured (they stay in
// the store and the list), so that the measured burst finds the program past its first use.

#include "ThreadCpu.h"

#include "domain/email/EmailService.h"
#include "domain/email/SearchIndex.h"
#include "domain/system/HiveService.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/UserService.h"
#include "platform/boxstore/BoxStore.h"
#include "platform/config/EnvFile.h"
#include "platform/logging/Logger.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/socketio/SocketIoClient.h"
#include "platform/window/RecordingWindowManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct Options
{
    QString url;
    int count = 10000;
    QString size = u"realistic"_s;
    QString account = u"realtime-bench@example.net"_s;
    bool buffered = false;
    int timeoutSeconds = 600;
    qint64 serverPid = 0; // the server process, whose CPU time is read over the same span (Linux)
    int warmup = 0; // messages of another account received (and kept) before the measured burst
};

[[noreturn]] void usage(const QString &problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "bench_realtime_import: " << problem << "\n";
    err << "usage: bench_realtime_import --url http://127.0.0.1:PORT [--count N] [--size realistic|small]\n"
           "                             [--durability synced|buffered] [--account ADDRESS] [--timeout SECONDS]\n"
           "                             [--warmup N] [--server-pid PID]\n";
    std::exit(2);
}

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (name == u"--help" || name == u"-h")
            usage({});
        if (i + 1 >= arguments.size())
            usage(name + u" needs a value"_s);
        const QString value = arguments.at(++i);
        bool ok = true;
        if (name == u"--url") {
            options.url = value;
        } else if (name == u"--count") {
            options.count = value.toInt(&ok);
            ok = ok && options.count > 0 && options.count <= 100000;
        } else if (name == u"--size") {
            options.size = value;
            ok = value == u"realistic" || value == u"small";
        } else if (name == u"--durability") {
            ok = value == u"synced" || value == u"buffered";
            options.buffered = value == u"buffered";
        } else if (name == u"--account") {
            options.account = value;
            ok = !value.isEmpty();
        } else if (name == u"--warmup") {
            options.warmup = value.toInt(&ok);
            ok = ok && options.warmup >= 0 && options.warmup <= 100000;
        } else if (name == u"--server-pid") {
            options.serverPid = value.toLongLong(&ok);
            ok = ok && options.serverPid > 0;
        } else if (name == u"--timeout") {
            options.timeoutSeconds = value.toInt(&ok);
            ok = ok && options.timeoutSeconds > 0;
        } else {
            usage(u"unknown option "_s + name);
        }
        if (!ok)
            usage(u"bad value for "_s + name + u": "_s + value);
    }
    if (options.url.isEmpty())
        usage(u"--url is required"_s);
    while (options.url.endsWith(u'/'))
        options.url.chop(1);
    return options;
}

template<typename T> T &service()
{
    return ServiceRegistry::instance().find<T>();
}

struct CpuSample
{
    double userSeconds = 0;
    double systemSeconds = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    long maxRssKb = 0;
};

CpuSample cpuNow()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return CpuSample { seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw,
        usage.ru_maxrss };
}

// Another process's CPU time (user + system) in milliseconds from /proc, or -1.
double processCpuMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces: the fields counted here start after its closing ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble(); // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The whole machine's busy and total CPU time in clock ticks, from /proc/stat.
std::pair<double, double> machineTicks()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return { 0, 0 };
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    double total = 0;
    double idle = 0;
    // cpu user nice system idle iowait irq softirq steal (guest time is inside user already)
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        total += fields.at(i).toDouble();
        if (i == 4 || i == 5)
            idle += fields.at(i).toDouble();
    }
    return { total - idle, total };
}

// A request to the server's /__dev controls; the JSON answer, or nothing after printing why.
std::optional<QJsonObject> devRequest(
    QNetworkAccessManager &network, const QString &base, const QString &path, const QJsonObject &body)
{
    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QCoro::waitFor(qCoro(reply).waitForFinished());
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status < 200 || status > 299) {
        QTextStream(stderr) << "bench_realtime_import: POST " << path << " failed: " << status << " "
                            << reply->errorString() << " " << QString::fromUtf8(answer) << "\n";
        return std::nullopt;
    }
    return QJsonDocument::fromJson(answer).object();
}

// Runs the event loop until `done` holds or the time is up; `done` is checked now and on the
// signals that `wakeOn` connects (with the given context, which lives as long as the wait).
// Returns whether `done` held.
using WakeOn = std::function<void(QObject *context, std::function<void()> check)>;
bool runUntil(const std::function<bool()> &done, int timeoutMs, const WakeOn &wakeOn)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    wakeOn(&loop, [&] {
        if (done())
            loop.quit();
    });
    timeout.start(timeoutMs);
    loop.exec();
    return done();
}

int run(const Options &options)
{
    QTextStream out(stdout);
    QTemporaryDir dataDir;
    if (!dataDir.isValid()) {
        QTextStream(stderr) << "bench_realtime_import: cannot create a temporary data folder\n";
        return 1;
    }
    qputenv("OSTREL_DATA_DIR", dataDir.path().toUtf8());
    qputenv("OSTREL_SECRET_STORE", "file");
    env::set(EnvFile::parse(QStringLiteral("API_URL=%1\nWEB_SOCKET_URL=%1/user\nWEB_SOCKET_EMAIL_URL=%1/email\n"
                                           "WEB_SOCKET_LOGIN_URL=%1/login\nGOOGLE_CLIENT_ID=ostrel-development\n"
                                           "GOOGLE_OAUTH_REDIRECT_URL=%1/auth/google/callback\n"
                                           "GOOGLE_AUTH_URL=%1/dev/consent\n")
                                .arg(options.url)
                                .toUtf8(),
        QStringLiteral("bench")));

    // The start sequence of the program, without a window. The services go before the
    // application object does, whichever way this returns.
    auto &registry = ServiceRegistry::instance();
    const auto cleanup = qScopeGuard([&registry] {
        registry.clear();
        env::reset();
    });
    registry.put<WindowManager>(std::make_unique<RecordingWindowManager>());
    registry.put(std::make_unique<Router>());
    QCoro::waitFor(ServicesInitializer::initServices());

    auto &hive = service<HiveService>();
    auto &mail = service<EmailService>();
    auto &users = service<UserService>();
    auto &channels = service<WebSocketManager>();

    if (options.buffered) {
        // The mail box was opened by the start hooks with the default durability: reopen it
        // (empty still) with flushes left to the operating system.
        QCoro::waitFor(hive.store().closeBox(HiveService::emailsBox));
        hive.store().setDurability(BoxDurability::Buffered);
        QCoro::waitFor(hive.store().openBox(HiveService::emailsBox));
    }

    QNetworkAccessManager network;
    const auto minted = devRequest(network, options.url, u"/__dev/token"_s, QJsonObject {});
    if (!minted)
        return 1;
    const QString token = minted->value("token"_L1).toString();

    // Signed in, the email channel joined; the login channel that the start hook opened is
    // joined too, so that none of its traffic falls into the measurement.
    QCoro::waitFor(users.updateUser(token));
    QCoro::waitFor(channels.handleEmailEvents(token));
    const bool joined = runUntil(
        [&] {
            return channels.emailSocket() && channels.emailSocket()->isConnected() && channels.loginSocket()
                && channels.loginSocket()->isConnected();
        },
        20000,
        [&](QObject *context, std::function<void()> check) {
            QObject::connect(channels.emailSocket(), &SocketIoClient::connected, context, check);
            if (channels.loginSocket())
                QObject::connect(channels.loginSocket(), &SocketIoClient::connected, context, check);
        });
    if (!joined) {
        QTextStream(stderr) << "bench_realtime_import: the channels did not open\n";
        return 1;
    }
    mail.setIsLoading(true);
    if (!mail.emails().isEmpty() || users.selectedProfile() == options.account) {
        QTextStream(stderr) << "bench_realtime_import: the mailbox is not empty before the burst\n";
        return 1;
    }

    if (options.warmup > 0) {
        const QString warmupAccount = u"warmup-"_s + options.account;
        if (!devRequest(network, options.url, u"/__dev/realtime/import"_s,
                QJsonObject {
                    { u"count"_s, options.warmup }, { u"account"_s, warmupAccount }, { u"size"_s, options.size } }))
            return 1;
        const bool warmedUp = runUntil(
            [&] { return users.selectedProfile() == warmupAccount && mail.emails().size() >= options.warmup; },
            options.timeoutSeconds * 1000,
            [&](QObject *context, std::function<void()> check) {
                QObject::connect(&users, &UserService::selectedProfileChanged, context, check);
                QObject::connect(mail.emailModel(), &EmailListModel::countChanged, context, check);
            });
        if (!warmedUp) {
            QTextStream(stderr) << "bench_realtime_import: the warm-up burst did not arrive\n";
            return 1;
        }
        mail.setIsLoading(true);
    }

    // The burst.
    const int count = options.count;
    const int expected = options.warmup + count;
    QElapsedTimer clock;
    qint64 firstListedNs = -1;
    qint64 doneNs = -1;
    CpuSample cpuAtDone;
    bench::ThreadCpu threadsAtDone;
    const auto finished
        = [&] { return users.selectedProfile() == options.account && mail.emails().size() >= expected; };
    EmailListModel *model = mail.emailModel();
    QObject firstWatch;
    QObject::connect(model, &EmailListModel::countChanged, &firstWatch, [&] {
        if (firstListedNs < 0)
            firstListedNs = clock.nsecsElapsed();
    });

    QJsonObject importReply;
    bool importAnswered = false;
    double serverCpuAtDone = -1;
    std::pair<double, double> machineAtDone;
    const double serverCpuBefore = processCpuMs(options.serverPid);
    const auto machineBefore = machineTicks();
    const CpuSample cpuBefore = cpuNow();
    const bench::ThreadCpu threadsBefore = bench::threadCpuNow();
    clock.start();
    QNetworkRequest trigger(QUrl(options.url + u"/__dev/realtime/import"_s));
    trigger.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(trigger,
        QJsonDocument(
            QJsonObject { { u"count"_s, count }, { u"account"_s, options.account }, { u"size"_s, options.size } })
            .toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, reply, [&importReply, &importAnswered, reply] {
        importAnswered = true;
        importReply = QJsonDocument::fromJson(reply->readAll()).object();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            QTextStream(stderr) << "bench_realtime_import: the import request failed: " << reply->errorString() << "\n";
    });

    const bool complete = runUntil(
        [&] {
            if (doneNs < 0 && finished()) {
                doneNs = clock.nsecsElapsed();
                cpuAtDone = cpuNow();
                threadsAtDone = bench::threadCpuNow();
                serverCpuAtDone = processCpuMs(options.serverPid);
                machineAtDone = machineTicks();
            }
            return doneNs >= 0;
        },
        options.timeoutSeconds * 1000,
        [&](QObject *context, std::function<void()> check) {
            QObject::connect(&users, &UserService::selectedProfileChanged, context, check);
            QObject::connect(model, &EmailListModel::countChanged, context, check);
        });
    QObject::disconnect(model, nullptr, &firstWatch, nullptr);
    if (!complete) {
        QTextStream(stderr) << "bench_realtime_import: timed out with " << mail.emails().size() << " of " << expected
                            << " messages listed\n";
        return 1;
    }
    runUntil([&] { return importAnswered; }, 30000,
        [&](QObject *context, std::function<void()> check) {
            QObject::connect(reply, &QNetworkReply::finished, context, check);
        });
    reply->deleteLater();

    // What the search index's worker still has to do when the last message is listed is its
    // share too, though it falls outside the span.
    // (Polled: waiting for the pool to be done would end its thread, and the thread's count with it.)
    if (SearchIndex *index = mail.searchIndex()) {
        while (index->pendingCount() > 0)
            QThread::msleep(2);
    }
    const bench::ThreadCpu threads = threadsAtDone - threadsBefore;
    const double indexAfterMs = (bench::threadCpuNow() - threadsAtDone).poolMs;

    // Checked after the clock stopped: every message stored and listed once.
    const auto stored = QCoro::waitFor(hive.loadEmails());
    QSet<QString> listed;
    for (const auto &email : mail.emails())
        listed.insert(email->id);
    const bool whole = stored.size() == expected && mail.emails().size() == expected && listed.size() == expected
        && !mail.isLoading();
    qint64 storeBytes = 0;
    if (const auto box = hive.store().box(HiveService::emailsBox))
        storeBytes = box->fileLength();

    const double wallSeconds = double(doneNs) / 1e9;
    const double receiveSeconds = double(doneNs - firstListedNs) / 1e9;
    const double userSeconds = cpuAtDone.userSeconds - cpuBefore.userSeconds;
    const double systemSeconds = cpuAtDone.systemSeconds - cpuBefore.systemSeconds;
    const double cpuSeconds = userSeconds + systemSeconds;
    const QString durability = options.buffered ? u"buffered"_s : u"synced"_s;
    const double serverCpuMs = serverCpuBefore >= 0 && serverCpuAtDone >= 0 ? serverCpuAtDone - serverCpuBefore : -1;
    const double machineTotal = machineAtDone.second - machineBefore.second;
    const double machineBusyPct
        = machineTotal > 0 ? 100.0 * (machineAtDone.first - machineBefore.first) / machineTotal : -1;

    out << "ostrel client, durability " << durability << ": " << count << " " << options.size << " messages"
        << (options.warmup > 0 ? QStringLiteral(" (after %1 unmeasured)").arg(options.warmup) : QString()) << "\n"
        << QStringLiteral("  wall %1 ms (first listed at %2 ms), %3 messages/s\n")
               .arg(wallSeconds * 1e3, 0, 'f', 1)
               .arg(double(firstListedNs) / 1e6, 0, 'f', 1)
               .arg(count / wallSeconds, 0, 'f', 0)
        << QStringLiteral("  CPU %1 ms (user %2, system %3) = %4 us per message, %5 % of the wall time\n")
               .arg(cpuSeconds * 1e3, 0, 'f', 1)
               .arg(userSeconds * 1e3, 0, 'f', 1)
               .arg(systemSeconds * 1e3, 0, 'f', 1)
               .arg(cpuSeconds * 1e6 / count, 0, 'f', 1)
               .arg(100.0 * cpuSeconds / wallSeconds, 0, 'f', 0)
        << QStringLiteral("  of which: UI thread %1 us, search index worker %2 us, other threads %3 us per message;"
                          " the index then took %4 us per message more to catch up\n")
               .arg(threads.mainMs * 1e3 / count, 0, 'f', 1)
               .arg(threads.poolMs * 1e3 / count, 0, 'f', 1)
               .arg((threads.drawingMs + threads.otherMs) * 1e3 / count, 0, 'f', 1)
               .arg(indexAfterMs * 1e3 / count, 0, 'f', 1)
        << QStringLiteral("  context switches: %1 voluntary, %2 involuntary; peak RSS %3 MB; store file %4 MB\n")
               .arg(cpuAtDone.voluntarySwitches - cpuBefore.voluntarySwitches)
               .arg(cpuAtDone.involuntarySwitches - cpuBefore.involuntarySwitches)
               .arg(double(cpuAtDone.maxRssKb) / 1024.0, 0, 'f', 0)
               .arg(double(storeBytes) / 1e6, 0, 'f', 1)
        << QStringLiteral("  server: %1 ms until the server answered the import request, %2 ms CPU; machine %3 % busy\n")
               .arg(importReply.value("ms"_L1).toDouble(), 0, 'f', 0)
               .arg(serverCpuMs, 0, 'f', 0)
               .arg(machineBusyPct, 0, 'f', 0)
        << "  stored " << stored.size() << ", listed " << mail.emails().size() << " (" << listed.size()
        << " distinct): " << (whole ? "complete" : "INCOMPLETE") << "\n";
    out << QStringLiteral("RESULT client=ostrel mode=%1 count=%2 wall_ms=%3 receive_ms=%4 first_ms=%5 cpu_user_ms=%6 "
                          "cpu_sys_ms=%7 vcsw=%8 ivcsw=%9 rss_mb=%10 server_emit_ms=%11 complete=%12 server_cpu_ms=%13 "
                          "machine_busy_pct=%14 warmup=%15 main_ms=%16 index_ms=%17 index_after_ms=%18\n")
               .arg(durability)
               .arg(count)
               .arg(wallSeconds * 1e3, 0, 'f', 2)
               .arg(receiveSeconds * 1e3, 0, 'f', 2)
               .arg(double(firstListedNs) / 1e6, 0, 'f', 2)
               .arg(userSeconds * 1e3, 0, 'f', 2)
               .arg(systemSeconds * 1e3, 0, 'f', 2)
               .arg(cpuAtDone.voluntarySwitches - cpuBefore.voluntarySwitches)
               .arg(cpuAtDone.involuntarySwitches - cpuBefore.involuntarySwitches)
               .arg(double(cpuAtDone.maxRssKb) / 1024.0, 0, 'f', 0)
               .arg(importReply.value("ms"_L1).toDouble(), 0, 'f', 1)
               .arg(whole ? 1 : 0)
               .arg(serverCpuMs, 0, 'f', 1)
               .arg(machineBusyPct, 0, 'f', 1)
               .arg(options.warmup)
               .arg(threads.mainMs, 0, 'f', 1)
               .arg(threads.poolMs, 0, 'f', 1)
               .arg(indexAfterMs, 0, 'f', 1);
    out.flush();

    // The index reads the bodies the store wrote from its file: it ends before the store closes.
    if (SearchIndex *index = mail.searchIndex())
        index->waitForWrites();
    QCoro::waitFor(hive.onClose());
    return whole ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The services include the message body, a rich-text document: a GUI application, with no
    // window to show.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    logger::install();
    const Options options = parseOptions(QCoreApplication::arguments());
    return run(options);
}
