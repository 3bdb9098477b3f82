/*
 * Checks the platform services one by one, from log scrubbing, environment files and the service
 * registry to the notice queue, HTTP helpers, stored secrets and ZIP archives. Table-driven tests
 * take their rows from a slot ending in _data, some with a word that picks the steps to perform.
 * The registry and the environment values are shared by the whole process, so cleanup() or the
 * test itself resets them, while the notice tests each build their own queue. Timers and
 * coroutines need a running event loop, so checks on them wait with the QTRY macros or waitFor.
 */
#include "platform/async/Detached.h"
#include "platform/config/EnvFile.h"
#include "platform/errors/Error.h"
#include "platform/files/ZipArchive.h"
#include "platform/http/CookieManager.h"
#include "platform/http/HttpClient.h"
#include "platform/ids/TimeBasedUuid.h"
#include "platform/logging/LogScrubbing.h"
#include "platform/navigation/Router.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "support/AsyncOutcome.h"
#include "support/TestSupport.h"

#include <QCoroTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <zip.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A service whose start hook suspends, so a test can see that `put` does not wait for it.
class SlowStarter : public QObject
{
public:
    // Runs up to co_await as soon as it is called, so `started` is set at once and `finished` only
    // after the event loop has fired the 20 ms timer. The registry test looks at the gap between
    // the two flags. The timer lives in the coroutine's frame and so survives the suspension.
    QCoro::Task<> onInit()
    {
        started = true;
        QTimer timer;
        timer.start(20);
        co_await timer;
        finished = true;
    }
    bool started = false;
    bool finished = false;
};

// Has no start hook and is no QObject, so the registry must accept such a class too. The value 7
// lets a test see that it got a real instance back.
class PlainService
{
public:
    int value = 7;
};

} // namespace

class TestPlatformCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logLinesHideOAuthState_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        // The value is percent-encoded and holds no bare quote, so hiding has to stop at the
        // closing quote. A rule that ran to the end of the line would swallow it.
        QTest::newRow("state inside a quoted address")
            << QStringLiteral("Unable to launch 'http://h/c?prompt=consent&state=%7B%22jwt%22%3A%22ey.x.y%22%7D'")
            << QStringLiteral("Unable to launch 'http://h/c?prompt=consent&state=<hidden>'");
        // Hiding ends at the next '&', so the parameters after it stay readable in the log,
        // including the text behind the space.
        QTest::newRow("state first, parameters after")
            << QStringLiteral("open http://h/c?state=secret&scope=a b") << QStringLiteral("open http://h/c?state=<hidden>&scope=a b");
        // Without a look at what comes before "state=", this line would turn into
        // "estate=<hidden>".
        QTest::newRow("a word that only ends in state") << QStringLiteral("estate=3") << QStringLiteral("estate=3");
        QTest::newRow("nothing to hide") << QStringLiteral("joined \"/login\"") << QStringLiteral("joined \"/login\"");
    }

    void logLinesHideOAuthState()
    {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        QCOMPARE(logger::scrubSecrets(line), logged);
    }

    // Qt Test calls this after each test function and after each data row, also when one failed.
    // The registry refuses a second service of the same type, so without clearing it, the
    // PlainService left by one test would make the next put of that type throw.
    void cleanup()
    {
        ServiceRegistry::instance().clear();
        NoticeQueue::instance().clear();
    }

    void envFileParsesLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<absent>" when the key must not be there

        QTest::newRow("plain") << QByteArray("API_URL=http://x:3000\n") << "API_URL" << "http://x:3000";
        QTest::newRow("comment and blank lines") << QByteArray("# API_URL=no\n\nA=1\n") << "API_URL" << "<absent>";
        // The line is cut at its first '=', so the value is "a=b#c". A '#' makes a comment at the
        // start of a line, not inside a value.
        QTest::newRow("value keeps '=' and '#'") << QByteArray("K=a=b#c\n") << "K" << "a=b#c";
        QTest::newRow("quotes stripped") << QByteArray("K=\"quoted value\"\n") << "K" << "quoted value";
        QTest::newRow("spaces trimmed, CRLF") << QByteArray("  K = v  \r\n") << "K" << "v";
        // A key with nothing after '=' must come back as an empty string, which is not the same as
        // no value.
        QTest::newRow("empty value is present") << QByteArray("K=\n") << "K" << "";
        QTest::newRow("keys are case-sensitive") << QByteArray("api_url=x\n") << "API_URL" << "<absent>";
        // Neither a line without '=' nor one with nothing before it may stop the parsing; "K=v"
        // after them still counts.
        QTest::newRow("junk line skipped, rest kept") << QByteArray("this is junk\n=nokey\nK=v\n") << "K" << "v";
        QTest::newRow("later line wins") << QByteArray("K=1\nK=2\n") << "K" << "2";
        QTest::newRow("export prefix") << QByteArray("export K=v\n") << "K" << "v";
    }

    void envFileParsesLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const EnvFile file = EnvFile::parse(text, QStringLiteral("test"));
        // The marker stands for an empty optional, since a QString column could not tell "no
        // value" from the empty value of the "K=" row.
        if (expected == u"<absent>")
            QVERIFY(!file.value(key));
        else
            QCOMPARE(file.value(key), std::optional<QString>(expected));
    }

    void envFileMissingOrEmptyStopsWithAClearError()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(IoError, EnvFile::load(dir.filePath(QStringLiteral("nope.env"))));
        const QString empty = dir.filePath(QStringLiteral("empty.env"));
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("  \n\n");
        file.close();
        // A file of blank lines can be read, so it fails with FormatError where the missing one
        // gave IoError. The error is caught by hand because its message is checked too.
        try {
            EnvFile::load(empty);
            QFAIL("an empty configuration file was accepted");
        } catch (const FormatError &error) {
            QVERIFY(error.message().contains(u"empty"));
        }
    }

    void envLookupBeforeLoadingIsAnError()
    {
        // The loaded values belong to the whole process, so the test first makes sure that nothing
        // is loaded. Once a file is set, a missing key is no longer an error but gives the
        // fallback.
        env::reset();
        QVERIFY_THROWS_EXCEPTION(NotInitialisedError, env::value(QStringLiteral("API_URL")));
        env::set(EnvFile::parse("API_URL=x"));
        QCOMPARE(env::value(QStringLiteral("MISSING"), QStringLiteral("fallback")), QStringLiteral("fallback"));
        env::reset();
    }

    void registryStartsHooksWithoutWaiting()
    {
        auto &registry = ServiceRegistry::instance();
        SlowStarter &service = registry.put(std::make_unique<SlowStarter>());
        // put runs the hook up to its first suspension and returns. No event loop runs between
        // these lines, so the 20 ms timer cannot have fired yet; QTRY_VERIFY then runs the loop
        // until it has.
        QVERIFY(service.started);
        QVERIFY(!service.finished);
        QTRY_VERIFY(service.finished);
        QCOMPARE(&registry.find<SlowStarter>(), &service);
    }

    void registryFindsByTypeAndRefusesTheUnknown()
    {
        auto &registry = ServiceRegistry::instance();
        // For an unknown type find throws, while tryFind gives an empty result that a caller can
        // test. A second put of the same type throws rather than replacing the first, to which
        // callers may already hold references.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.find<PlainService>());
        QVERIFY(!registry.tryFind<PlainService>());
        registry.put(std::make_unique<PlainService>());
        QCOMPARE(registry.find<PlainService>().value, 7);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.put(std::make_unique<PlainService>()));
    }

    void registryPutAsyncAndWaitingForAService()
    {
        auto &registry = ServiceRegistry::instance();
        PlainService *seen = nullptr;
        // Asked for before the service exists, so nothing may be delivered yet. The callback
        // writes to a local variable by reference, which is why the test waits for it before
        // returning.
        registry.whenAvailable<PlainService>().then([&seen](PlainService *service) { seen = service; });
        QVERIFY(!seen);
        auto builder = []() -> QCoro::Task<std::unique_ptr<PlainService>> {
            QTimer timer;
            timer.start(5);
            co_await timer;
            co_return std::make_unique<PlainService>();
        };
        // waitFor runs the event loop until the builder's 5 ms are over and the service has been
        // entered. The waiter may hear of it a little later, hence QTRY, and must get the very
        // object that putAsync returned.
        PlainService *entered = QCoro::waitFor(registry.putAsync(builder()));
        QTRY_COMPARE(seen, entered);
    }

    void detachedTaskErrorIsLoggedNotThrown()
    {
        LogCapture log;
        // The throw comes after a suspension, when startDetached has already returned and no
        // caller is left to catch it. The log is then the one place where the error shows, so it
        // must hold both the error's text and the name of the operation.
        auto failing = []() -> QCoro::Task<> {
            QTimer timer;
            timer.start(1);
            co_await timer;
            throw IoError(QStringLiteral("disk on fire"));
        };
        startDetached(failing(), QStringLiteral("a test operation"));
        QTRY_VERIFY(log.contains(QStringLiteral("disk on fire")));
        QVERIFY(log.contains(QStringLiteral("a test operation")));
    }

    // Left to their own time: an error keeps its time on screen, the errors raised meanwhile follow
    // in order, and only then the success raised between them.
    void noticesLeftToTheirTimeShowErrorsFirst()
    {
        NoticeQueue queue;
        // Short times, because nothing is dismissed in this test: each notice has to leave by
        // itself.
        queue.setTiming(30, 5);
        QList<Notice> shown;
        connect(&queue, &NoticeQueue::noticeShown, this, [&shown](const Notice &n) { shown.append(n); });

        queue.enqueue({Notice::Kind::Error, QStringLiteral("first")});
        queue.enqueue({Notice::Kind::Success, QStringLiteral("second")});
        queue.enqueue({Notice::Kind::Error, QString()});
        // No event loop has run since the first enqueue, so the first notice came on screen within
        // that call and the other two wait. The error without text was raised last but passes the
        // success, which gives first, empty, second.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(queue.pendingCount(), 2);
        QVERIFY(queue.isVisible());

        QTRY_COMPARE(shown.size(), 3);
        const QList<Notice> expected{{Notice::Kind::Error, QStringLiteral("first")},
                                     {Notice::Kind::Error, QString()},
                                     {Notice::Kind::Success, QStringLiteral("second")}};
        QCOMPARE(shown, expected);
        QTRY_VERIFY(!queue.isActive());
    }

    // Each row raises notices back to back ("e" an error, "s" a success, "i" info, with a number
    // to tell them apart), then dismisses each in turn: which come on screen, in order, and which
    // was on screen right after the last was raised.
    void newNoticesReplaceOrWaitByKind_data()
    {
        QTest::addColumn<QStringList>("raised");
        QTest::addColumn<QString>("onScreenAtOnce");
        QTest::addColumn<QStringList>("shown");
        // `shown` holds both names because the first notice was already on screen when the second
        // replaced it.
        QTest::newRow("a success replaces a success") << QStringList{u"s1"_s, u"s2"_s} << u"s2"_s << QStringList{u"s1"_s, u"s2"_s};
        QTest::newRow("an error replaces a success") << QStringList{u"s1"_s, u"e1"_s} << u"e1"_s << QStringList{u"s1"_s, u"e1"_s};
        QTest::newRow("a success replaces info") << QStringList{u"i1"_s, u"s1"_s} << u"s1"_s << QStringList{u"i1"_s, u"s1"_s};
        QTest::newRow("an error, then a success") << QStringList{u"e1"_s, u"s1"_s} << u"e1"_s << QStringList{u"e1"_s, u"s1"_s};
        QTest::newRow("errors wait in order") << QStringList{u"e1"_s, u"e2"_s, u"e3"_s} << u"e1"_s
                                              << QStringList{u"e1"_s, u"e2"_s, u"e3"_s};
        // At most one success waits: s2 takes the place of s1, and s3 that of s2. Dismissing e1
        // therefore brings s3 directly.
        QTest::newRow("behind an error, the latest success only") << QStringList{u"e1"_s, u"s1"_s, u"s2"_s, u"s3"_s} << u"e1"_s
                                                                  << QStringList{u"e1"_s, u"s3"_s};
        // e2 is raised after s1 yet comes before it, so the waiting order is by kind first and by
        // time second.
        QTest::newRow("an error is never held behind a success") << QStringList{u"e1"_s, u"s1"_s, u"e2"_s} << u"e1"_s
                                                                 << QStringList{u"e1"_s, u"e2"_s, u"s1"_s};
        // s1 to s4 replace one another at once and e1 replaces s4, but s5 has to wait behind e1.
        // That leaves e1 on screen when the burst ends.
        QTest::newRow("a burst of actions") << QStringList{u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"e1"_s, u"s5"_s} << u"e1"_s
                                            << QStringList{u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"e1"_s, u"s5"_s};
    }

    void newNoticesReplaceOrWaitByKind()
    {
        QFETCH(QStringList, raised);
        QFETCH(QString, onScreenAtOnce);
        QFETCH(QStringList, shown);
        NoticeQueue queue;
        queue.setTiming(60'000, 5); // each stays until dismissed
        QStringList seen;
        connect(&queue, &NoticeQueue::noticeShown, this, [&seen](const Notice &n) { seen.append(n.text); });
        for (const QString &name : std::as_const(raised)) {
            // The first letter picks the kind, and anything other than e or s counts as info. The
            // whole name becomes the text, by which the order is compared.
            const Notice::Kind kind = name.startsWith(u'e') ? Notice::Kind::Error
                : name.startsWith(u's')                     ? Notice::Kind::Success
                                                            : Notice::Kind::Info;
            queue.enqueue({kind, name});
        }
        QCOMPARE(queue.current().text, onScreenAtOnce);
        QVERIFY(queue.isVisible());
        // Notices that were replaced at once are already in `seen`; this loop brings out the
        // waiting ones. It waits for exactly one more after each dismissal, since dismissing a
        // notice that is already leaving would change nothing.
        while (queue.pendingCount() > 0) {
            const qsizetype before = seen.size();
            queue.dismiss();
            QTRY_COMPARE(seen.size(), before + 1);
        }
        QCOMPARE(seen, shown);
        queue.dismiss();
        QTRY_VERIFY(!queue.isActive());
    }

    void dismissingANoticeBringsTheNextOne()
    {
        NoticeQueue queue;
        queue.setTiming(60'000, 5); // would stay a minute unless dismissed
        QSignalSpy shown(&queue, &NoticeQueue::noticeShown);
        queue.enqueue({Notice::Kind::Info, QStringLiteral("a")});
        queue.enqueue({Notice::Kind::Info, QStringLiteral("b")});
        queue.dismiss();
        // Dismissing hides a notice at once, but the queue stays active until it has left, hence
        // the waiting checks below.
        QVERIFY(!queue.isVisible());
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(queue.current().text, QStringLiteral("b"));
        queue.dismiss();
        queue.dismiss(); // a second tap while leaving changes nothing
        QTRY_VERIFY(!queue.isActive());
        QCOMPARE(shown.size(), 2);
    }

    // The same notice raised again while it is on screen or still waiting is shown once; a
    // different one, one with an action, or the same one after it has left, is shown again.
    void sameNoticeInABurstIsShownOnce_data()
    {
        // This word picks a branch in the test. "after leaving" has no branch of its own and falls
        // into the last else, so a misspelt word in a new row would land there too.
        QTest::addColumn<QString>("then");
        QTest::addColumn<QStringList>("expectedShown");
        const QString failed = QStringLiteral("Error when sending email.");
        QTest::newRow("repeated while on screen") << QStringLiteral("repeat") << QStringList{failed, QStringLiteral("other")};
        QTest::newRow("repeated while waiting") << QStringLiteral("repeat after other")
                                                << QStringList{failed, QStringLiteral("other")};
        // The same words as a success are no repeat of the error. Being a success, it waits behind
        // both errors, which gives failed, other, failed.
        QTest::newRow("same text, other kind") << QStringLiteral("success") << QStringList{failed, QStringLiteral("other"), failed};
        // Kind and text agree with the notice on screen, but dropping this one would lose its
        // button. As an error it keeps its place ahead of `other`.
        QTest::newRow("with an action") << QStringLiteral("action") << QStringList{failed, failed, QStringLiteral("other")};
        QTest::newRow("again once it has left") << QStringLiteral("after leaving") << QStringList{failed, QStringLiteral("other"), failed};
    }

    void sameNoticeInABurstIsShownOnce()
    {
        QFETCH(QString, then);
        QFETCH(QStringList, expectedShown);
        const Notice failed{Notice::Kind::Error, QStringLiteral("Error when sending email.")};
        const Notice other{Notice::Kind::Error, QStringLiteral("other")};
        NoticeQueue queue;
        queue.setTiming(60'000, 1); // each stays until dismissed
        QStringList shown;
        connect(&queue, &NoticeQueue::noticeShown, this, [&shown](const Notice &n) { shown.append(n.text); });

        queue.enqueue(failed);
        if (then == u"repeat") {
            queue.enqueue(failed);
            queue.enqueue(failed);
            queue.enqueue(other);
        } else if (then == u"repeat after other") {
            queue.enqueue(other);
            queue.enqueue(failed); // the one on screen
            queue.enqueue(other);  // the one waiting
        } else if (then == u"success") {
            queue.enqueue({Notice::Kind::Success, failed.text});
            queue.enqueue(other);
        } else if (then == u"action") {
            queue.enqueue(failed, QStringLiteral("Undo"), [] {});
            queue.enqueue(other);
        } else {
            queue.enqueue(other);
            queue.dismiss();
            // Once `other` is on screen the first notice has left for certain, so the one raised
            // next is new and not a repeat.
            QTRY_COMPARE(queue.current().text, other.text);
            queue.enqueue(failed);
        }
        while (queue.pendingCount() > 0) {
            const qsizetype before = shown.size();
            queue.dismiss();
            QTRY_COMPARE(shown.size(), before + 1);
        }
        QCOMPARE(shown, expectedShown);
    }

    // The button of a notice runs its action at most once, only while that notice is on screen,
    // and closes it.
    void noticeActionRunsOnceWhileItsNoticeIsShown_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("expectedRuns");
        QTest::newRow("pressed while shown") << QStringLiteral("shown") << 1;
        QTest::newRow("pressed twice") << QStringLiteral("twice") << 1;
        // The action still counts while its notice leaves, in the short time after dismiss() when
        // the queue is active but no longer visible.
        QTest::newRow("pressed during its exit") << QStringLiteral("leaving") << 1;
        // The error takes the success's place at once, so a press now belongs to a notice without
        // a button and must not reach the old action.
        QTest::newRow("pressed on the notice that replaced it") << QStringLiteral("replaced") << 0;
        QTest::newRow("queue cleared before") << QStringLiteral("cleared") << 0;
    }

    void noticeActionRunsOnceWhileItsNoticeIsShown()
    {
        QFETCH(QString, when);
        QFETCH(int, expectedRuns);
        NoticeQueue queue;
        queue.setTiming(60'000, 5); // stays until dismissed
        int runs = 0;
        // The action only counts its runs, so running it twice would show as 2 against the
        // expected 1.
        queue.enqueue({Notice::Kind::Success, QStringLiteral("Email archived.")}, QStringLiteral("Undo"), [&runs] { ++runs; });
        QCOMPARE(queue.current().actionLabel, QStringLiteral("Undo"));
        QVERIFY(queue.current().actionId != 0);
        QVERIFY(queue.hasAction());

        if (when == u"twice") {
            queue.triggerAction();
            queue.triggerAction();
        } else if (when == u"leaving") {
            queue.dismiss();
            QVERIFY(queue.isActive() && !queue.isVisible());
            queue.triggerAction();
        } else if (when == u"replaced") {
            queue.enqueue({Notice::Kind::Error, QStringLiteral("later")});
            QCOMPARE(queue.current().text, QStringLiteral("later"));
            QVERIFY(!queue.hasAction());
            queue.triggerAction();
            QVERIFY(queue.isVisible()); // not closed by a button it does not have
        } else if (when == u"cleared") {
            queue.clear();
            queue.triggerAction();
        } else {
            queue.triggerAction();
        }
        QCOMPARE(runs, expectedRuns);
        // Pressing the button closes the notice like a tap.
        if (when == u"shown" || when == u"twice")
            QVERIFY(!queue.isVisible());
        // Holds in each case, whether the action was used, its notice was replaced or the queue
        // was cleared.
        QVERIFY(!queue.hasAction());
    }

    // Ctrl+Z: the latest offered action runs once within the undo window, whether its notice is
    // on screen, gone, replaced, or still waiting behind an error (which it then leaves unshown).
    void latestActionRunsOnceWithinTheUndoWindow_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QStringList>("expectedRuns");
        QTest::newRow("its notice on screen") << u"shown"_s << QStringList{u"a"_s};
        QTest::newRow("its notice gone") << u"gone"_s << QStringList{u"a"_s};
        QTest::newRow("pressed twice") << u"twice"_s << QStringList{u"a"_s};
        QTest::newRow("after its button") << u"button"_s << QStringList{u"a"_s};
        // Offering "b" retires "a", so one call runs "b" and the next finds nothing; it does not
        // step back to "a".
        QTest::newRow("a newer action offered") << u"newer"_s << QStringList{u"b"_s};
        QTest::newRow("replaced by an error") << u"error"_s << QStringList{u"a"_s};
        QTest::newRow("waiting behind an error") << u"waiting"_s << QStringList{u"a"_s};
        QTest::newRow("window over") << u"expired"_s << QStringList();
        QTest::newRow("queue cleared") << u"cleared"_s << QStringList();
    }

    void latestActionRunsOnceWithinTheUndoWindow()
    {
        QFETCH(QString, when);
        QFETCH(QStringList, expectedRuns);
        NoticeQueue queue;
        queue.setTiming(60'000, 5);
        // Set before the action is offered, so that the offer already falls under the short
        // window.
        if (when == u"expired")
            queue.setUndoWindow(1);
        QStringList runs;
        QStringList shown;
        connect(&queue, &NoticeQueue::noticeShown, this, [&shown](const Notice &n) { shown.append(n.text); });
        // The action keeps its own copy of `name`, because it runs after this lambda has returned,
        // when a reference to the parameter would be dangling.
        const auto offer = [&](const QString &name) {
            queue.enqueue({Notice::Kind::Success, name}, QStringLiteral("Undo"), [&runs, name] { runs.append(name); });
        };
        // The error has to be on screen first; otherwise the success would show at once instead of
        // waiting.
        if (when == u"waiting")
            queue.enqueue({Notice::Kind::Error, QStringLiteral("failed")});
        offer(u"a"_s);

        bool ran = false;
        if (when == u"gone") {
            queue.dismiss();
            QTRY_VERIFY(!queue.isActive());
        } else if (when == u"button") {
            queue.triggerAction();
        } else if (when == u"newer") {
            offer(u"b"_s);
        } else if (when == u"error") {
            queue.enqueue({Notice::Kind::Error, QStringLiteral("failed")});
        } else if (when == u"expired") {
            QTRY_VERIFY(!queue.hasLatestAction());
        } else if (when == u"cleared") {
            queue.clear();
        }
        // In the "button" case the action is already used up, so the shortcut is not tried here
        // and `ran` stays false. The last triggerLatestAction check below shows that it then finds
        // nothing.
        if (when != u"button")
            ran = queue.triggerLatestAction();
        if (when == u"twice")
            QVERIFY(!queue.triggerLatestAction());
        // `ran` must be true exactly where the shortcut itself ran the action. "expired" and
        // "cleared" expect no run at all, while "button" expects one that the shortcut did not
        // make.
        QCOMPARE(ran, !expectedRuns.isEmpty() && when != u"button");
        QCOMPARE(runs, expectedRuns);
        QVERIFY(!queue.hasLatestAction());
        QVERIFY(!queue.triggerLatestAction());
        if (when == u"waiting") {
            // The notice offering what was just undone never comes.
            QCOMPARE(queue.pendingCount(), 0);
            queue.dismiss();
            QTRY_VERIFY(!queue.isActive());
            QCOMPARE(shown, QStringList{u"failed"_s});
        }
        if (when == u"shown")
            QVERIFY(!queue.isVisible()); // its notice closes with it
    }

    void noticeActionMayRaiseANoticeOfItsOwn()
    {
        NoticeQueue queue;
        queue.setTiming(60'000, 5);
        // The action calls back into the queue that is just running it, so the queue must be able
        // to take a new notice at that point. That notice must outlast the closing of "done" and
        // must not inherit its button.
        queue.enqueue({Notice::Kind::Success, QStringLiteral("done")}, QStringLiteral("Undo"), [&queue] {
            queue.enqueue({Notice::Kind::Info, QStringLiteral("taken back")});
        });
        queue.triggerAction();
        QTRY_COMPARE(queue.current().text, QStringLiteral("taken back"));
        QCOMPARE(queue.current().actionLabel, QString());
        QVERIFY(!queue.hasAction());
    }

    void timeBasedUuidIsVersionOneWithARandomNode()
    {
        QSet<QString> seen;
        QSet<QByteArray> nodes;
        for (int i = 0; i < 200; ++i) {
            const QString text = createTimeBasedUuid();
            QCOMPARE(text.size(), 36);
            const QUuid uuid(text);
            QCOMPARE(uuid.version(), QUuid::Time);
            QCOMPARE(uuid.variant(), QUuid::DCE);
            // data4 holds two bytes of clock sequence and then the six bytes of the node, so index
            // 2 is the node's first byte. Its lowest bit is clear in the addresses given to
            // network cards.
            QVERIFY2(uuid.data4[2] & 0x01, "the node must be marked as not a hardware address");
            seen.insert(text);
            nodes.insert(QByteArray(reinterpret_cast<const char *>(uuid.data4 + 2), 6));
        }
        QCOMPARE(seen.size(), 200);
        // A fixed node would give 1 distinct value here. Random six-byte nodes hardly ever repeat,
        // so 190 of 200 leaves ample room for chance, while the ids themselves must all differ.
        QVERIFY2(nodes.size() > 190, "nodes must come from a random source, not the machine");
    }

    void routerPushesAndPops()
    {
        Router router(QStringLiteral("/login"));
        router.navigate(QStringLiteral("/emails"));
        router.navigate(QStringLiteral("/emails/:id"));
        QCOMPARE(router.currentRoute(), QStringLiteral("/emails/:id"));
        // Three pages are on the stack, so two calls pop and the third finds only the first page
        // left. An empty stack would leave no current route.
        router.back();
        router.back();
        router.back(); // the first page stays
        QCOMPARE(router.stack(), QStringList{QStringLiteral("/login")});
    }

    void baseUrlAndPathMeetWithOneSlash_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slash on both sides") << "http://h:1/api/" << "/email/x" << "http://h:1/api/email/x";
        QTest::newRow("slash on neither") << "http://h:1/api" << "email/x" << "http://h:1/api/email/x";
        QTest::newRow("host only") << "http://h:1" << "/email/x" << "http://h:1/email/x";
        // Decoding the escape would turn "..%2Fx" into "../x", which climbs out of /email/ once
        // the path is normalised, and the request would go to another address.
        QTest::newRow("encoded slash stays encoded") << "http://h:1/" << "/email/..%2Fx" << "http://h:1/email/..%2Fx";
        QTest::newRow("no base: path as it is") << "" << "/email/x" << "/email/x";
    }

    void baseUrlAndPathMeetWithOneSlash()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(HttpClient(base).resolve(path).toString(QUrl::FullyEncoded), expected);
    }

    void headerNamesIgnoreCase()
    {
        HttpHeaders headers;
        // add keeps what is there and set replaces it, both whatever the spelling of the name. So
        // two Set-Cookie values remain in the order added, but just the later Cookie.
        headers.add("Set-Cookie", "a=1");
        headers.add("set-cookie", "b=2");
        headers.set("Cookie", "x=1");
        headers.set("cookie", "y=2");
        QCOMPARE(headers.values("SET-COOKIE"), (QList<QByteArray>{"a=1", "b=2"}));
        QCOMPARE(headers.values("Cookie"), QList<QByteArray>{"y=2"});
    }

    void cookieManagerMergesTheJarWithAnExistingHeader()
    {
        CookieManager manager;
        HttpResponse response;
        // The response's address ties the cookie to host h. Path=/ lets it apply to /email/2 as
        // well, although /email/1 set it.
        response.url = QUrl(QStringLiteral("http://h:1/email/1"));
        response.headers.add("Set-Cookie", "visit=3; Path=/");
        QVERIFY(!QCoro::waitFor(manager.onResponse(response)));

        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://h:1/email/2"));
        request.headers.set("Cookie", "mine=1");
        QVERIFY(!QCoro::waitFor(manager.onRequest(request)));
        // The caller's own cookie is kept and comes first, and the one from the jar is joined to
        // it with "; " in a single header.
        QCOMPARE(request.headers.value("cookie"), std::optional<QByteArray>("mine=1; visit=3"));

        HttpRequest elsewhere;
        elsewhere.url = QUrl(QStringLiteral("http://other:1/"));
        QVERIFY(!QCoro::waitFor(manager.onRequest(elsewhere)));
        // For another host the header must be absent altogether, not present and empty.
        QVERIFY(!elsewhere.headers.value("cookie"));
    }

    void fileSecretsAreReadableByTheUserOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("secrets"));
        FileSecretStore store(folder);
        // The outer value says that the read ended without an error, and the inner one is empty
        // because nothing is stored. A missing secret is thus a normal answer, even though the
        // test has not created the folder.
        const auto nothing = waitForOutcome(store.read(QStringLiteral("jwt")));
        QVERIFY(nothing.value.has_value() && !nothing.value->has_value());
        QVERIFY(waitForOutcome(store.write(QStringLiteral("jwt"), QStringLiteral("t0ken"))).errorKind.isEmpty());
        // These are the rights of everybody but the owner. No bit may be left after masking, on
        // the file or on the folder; the owner's own rights are not checked.
        const auto othersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(folder + u"/jwt") & othersMay, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(folder) & othersMay, QFileDevice::Permissions());
        QCOMPARE(*waitForOutcome(store.read(QStringLiteral("jwt"))).value, std::optional<QString>(QStringLiteral("t0ken")));
        QVERIFY(waitForOutcome(store.remove(QStringLiteral("jwt"))).errorKind.isEmpty());
        QVERIFY(!QFile::exists(folder + u"/jwt"));
    }

    // An archive read back with the library that wrote it: names, bytes, deflated entries, mode
    // 0644, the time given.
    void zipArchivesHoldTheirEntries()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("all.zip"));
        // 70,000 bytes exceed 65,536, so the size does not fit in 16 bits. The pattern gives
        // values from 0 to 250, and its largest product, 69,999 * 7919 = 554,322,081, still fits
        // in an int.
        QByteArray binary(70'000, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) % 251);
        const QList<ZipEntry> entries{{QStringLiteral("r\u00e9sum\u00e9.txt"), QByteArray(5000, 'a')},
                                      {QStringLiteral("data.bin"), binary},
                                      {QStringLiteral("empty"), QByteArray()}};
        // An even second, because the basic time field of a ZIP entry counts in steps of two
        // seconds and an odd one might come back changed.
        const QDateTime stamp(QDate(2026, 3, 4), QTime(5, 6, 8));
        writeZipArchive(path, entries, stamp);

        int error = 0;
        // ZIP_CHECKCONS makes libzip apply stricter consistency checks when opening, so an archive
        // that is merely readable may still fail here.
        zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        QVERIFY2(archive, "the archive does not open");
        // zip_discard closes the archive without writing anything. The guard also runs when a
        // failed check returns from the test early.
        const auto closeArchive = qScopeGuard([archive] { zip_discard(archive); });
        QCOMPARE(zip_get_num_entries(archive, 0), zip_int64_t(entries.size()));
        for (zip_uint64_t i = 0; i < zip_uint64_t(entries.size()); ++i) {
            const ZipEntry &entry = entries[qsizetype(i)];
            zip_stat_t stat;
            QCOMPARE(zip_stat_index(archive, i, 0, &stat), 0);
            QCOMPARE(QString::fromUtf8(stat.name), entry.name);
            QCOMPARE(qsizetype(stat.size), entry.data.size());
            // An empty entry has nothing to deflate, so its method is left open.
            if (!entry.data.isEmpty())
                QCOMPARE(stat.comp_method, zip_uint16_t(ZIP_CM_DEFLATE));
            QCOMPARE(QDateTime::fromSecsSinceEpoch(stat.mtime), stamp);
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            QCOMPARE(zip_file_get_external_attributes(archive, i, 0, &system, &attributes), 0);
            // The upper 16 bits hold the Unix file mode: octal 0100000 for a regular file plus the
            // permissions 0644.
            QCOMPARE(attributes >> 16, zip_uint32_t(0100644));
            QByteArray read(entry.data.size(), Qt::Uninitialized);
            zip_file_t *file = zip_fopen_index(archive, i, 0);
            QVERIFY(file);
            // zip_fread returns the number of bytes read, so a short read fails here before the
            // contents are compared. For the empty entry both sides are 0.
            QCOMPARE(zip_fread(file, read.data(), zip_uint64_t(read.size())), zip_int64_t(read.size()));
            zip_fclose(file);
            QCOMPARE(read, entry.data);
        }
    }

    // A failed write leaves what was there: here the path is a folder, which cannot be replaced.
    void aFailedArchiveWriteLeavesThePathAsItWas()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkdir(path));
        QVERIFY_THROWS_EXCEPTION(IoError, writeZipArchive(path, {{QStringLiteral("a"), "x"}}));
        QVERIFY(QFileInfo(path).isDir());
        // The listing also shows that no temporary or half-written file is left beside the target.
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("taken")});
    }
};

// Starts a QCoreApplication, so the tests need no display but have the event loop that the timers
// and coroutines depend on.
QTEST_GUILESS_MAIN(TestPlatformCore)
#include "TestPlatformCore.moc"
