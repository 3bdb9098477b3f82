/*
 * Builds a whole program inside a test process and gives tests the means to drive it. A ShellWorld
 * puts recording tray, notifier, launcher and dialogs into the shared service registry, then
 * startServices() runs the start sequence and showApp() loads the root view and waits for its
 * window. That order matters, since navigate() and the page lookups work on the window showApp()
 * sets. The free functions search the visual tree, click after a drawn frame, make session tokens
 * and fill the mail store before a start. StoreOpeningHold blocks a store's worker thread on a
 * gate both sides share.
 */
#include "ShellHarness.h"

#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "domain/system/HiveService.h"
#include "domain/system/SharedPreferencesService.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "platform/window/RecordingWindowManager.h"
#include "ui/StartSequence.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QWaitCondition>

namespace {

// Channels aimed where nothing listens, so that no test reaches a server someone runs here.
const QString kUnreachableChannels = QStringLiteral("WEB_SOCKET_URL=http://127.0.0.1:9/user\n"
                                                    "WEB_SOCKET_EMAIL_URL=http://127.0.0.1:9/email\n"
                                                    "WEB_SOCKET_LOGIN_URL=http://127.0.0.1:9/login\n");

} // namespace

ShellWorld::ShellWorld(const QString &storedToken, const QString &envText)
    : m_world(envText.isEmpty() ? kUnreachableChannels : envText)
{
    // Each raw pointer is taken before its unique_ptr is moved into the registry, since get() on a
    // moved-from unique_ptr gives null. The accessors dereference these pointers, so they work
    // only while the registry keeps the pieces.
    auto &registry = ServiceRegistry::instance();
    auto tray = std::make_unique<RecordingSystemTray>();
    m_tray = tray.get();
    registry.put<SystemTray>(std::move(tray));
    auto notifier = std::make_unique<RecordingNotifier>();
    m_notifier = notifier.get();
    registry.put<DesktopNotifier>(std::move(notifier));
    auto urlLauncher = std::make_unique<RecordingUrlLauncher>();
    m_urlLauncher = urlLauncher.get();
    registry.put<UrlLauncher>(std::move(urlLauncher));
    auto saveDialog = std::make_unique<RecordingSaveFileDialog>();
    m_saveDialog = saveDialog.get();
    registry.put<SaveFileDialog>(std::move(saveDialog));
    auto openDialog = std::make_unique<RecordingOpenFilesDialog>();
    m_openDialog = openDialog.get();
    registry.put<OpenFilesDialog>(std::move(openDialog));
    // The token has to be on disk before startServices() looks for a session. An empty token
    // writes nothing, which is how a test starts signed out.
    if (!storedToken.isEmpty())
        FileSecretStore(m_world.dataDir() + QStringLiteral("/secrets")).writeNow(SharedPreferencesService::jwtKey, storedToken);
}

ShellWorld::~ShellWorld()
{
    // A store still opening on its worker thread would fail after this world has gone ("closed
    // while being opened"), in whatever test runs then: the world ends once the opening has.
    auto *emails = ServiceRegistry::instance().tryFind<EmailService>();
    // Without a registered EmailService there is nothing to wait for. A timeout only warns, and
    // the teardown goes on.
    if (emails && !QTest::qWaitFor([emails] { return !emails->isOpeningStore(); }, kStateTimeoutMs))
        qWarning("the test's program ended while its mail store was still opening");
    // The views go while the other members are still whole, because the warnings handler writes to
    // m_qmlWarnings through this.
    m_engine.reset();
}

bool ShellWorld::startServices()
{
    // waitFor() runs an event loop until the coroutine ends, so timers and queued calls fire
    // during this call. An exit request only raises a counter, which lets a test go on after
    // choosing Exit.
    return QCoro::waitFor(start_sequence::startServices([this] { ++m_exitRequests; }));
}

QQuickWindow *ShellWorld::start(QSize size)
{
    return showApp(startServices(), size);
}

QStringList endShell(std::unique_ptr<ShellWorld> &shell)
{
    // The list is copied first because qmlWarnings() refers to a member that dies with the shell.
    // A null shell gives an empty list, so a cleanup may call this after a test that made none.
    const QStringList warnings = shell ? shell->qmlWarnings() : QStringList();
    shell.reset();
    return warnings;
}

QQuickWindow *ShellWorld::showApp(bool isLoggedIn, QSize size)
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Connected before the root view loads, so that warnings raised during loading are collected
    // too.
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(), [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            m_qmlWarnings.append(warning.toString());
    });
    m_window = start_sequence::showRootView(*m_engine, isLoggedIn);
    if (!m_window)
        return nullptr;
    m_window->resize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window, kStateTimeoutMs))
        return nullptr;
    return m_window;
}

void ShellWorld::navigate(const QString &route)
{
    m_world.router().navigate(route);
    QQuickItem *pages = findItem(m_window->contentItem(), QStringLiteral("pages"));
    // On a timeout this macro returns from navigate() alone: the failure is recorded, but the
    // calling test runs on.
    QTRY_VERIFY(!pages->property("busy").toBool());
}

QObject *ShellWorld::appState() const
{
    return m_window ? m_window->property("appState").value<QObject *>() : nullptr;
}

QQuickItem *ShellWorld::currentPage() const
{
    QQuickItem *pages = m_window ? findItem(m_window->contentItem(), QStringLiteral("pages")) : nullptr;
    return pages ? pages->property("currentItem").value<QQuickItem *>() : nullptr;
}

QStringList ShellWorld::requestedSizes() const
{
    QStringList sizes;
    for (const QString &call : m_world.windowManager().calls) {
        // The recorder notes calls as text, so "size 1400x900" becomes "1400x900" and entries such
        // as "hide" are passed over.
        if (call.startsWith(QLatin1String("size ")))
            sizes.append(call.mid(5));
    }
    return sizes;
}

QString signedInToken(const QStringList &linkedAccounts)
{
    QJsonArray accounts;
    for (const QString &address : linkedAccounts) {
        accounts.append(QJsonObject{{QStringLiteral("id"), address},
                                    {QStringLiteral("email"), address},
                                    {QStringLiteral("verified_email"), true},
                                    {QStringLiteral("refresh_token"), QStringLiteral("r")},
                                    {QStringLiteral("access_token"), QStringLiteral("a")}});
    }
    const QJsonObject user{{QStringLiteral("first_name"), QStringLiteral("Ada")},
                           {QStringLiteral("last_name"), QStringLiteral("Lindqvist")},
                           {QStringLiteral("email_address"), QStringLiteral("ada@example.com")},
                           {QStringLiteral("verified_email"), true},
                           {QStringLiteral("google_information"), accounts}};
    const QJsonObject payload{{QStringLiteral("user"), user},
                              {QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + 3600)}};
    // Token parts use the URL alphabet without "=" padding, joined by dots. The third part is
    // fixed text, not computed from the other two.
    const auto base64Url = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".c2lnbmF0dXJl");
}

QList<QQuickItem *> findItems(QQuickItem *root, const QString &objectName)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    // The root itself counts as a match and comes before its descendants. Hidden items are
    // included, so callers that care must check visibility themselves.
    if (root->objectName() == objectName)
        found.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found.append(findItems(child, objectName));
    return found;
}

QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    const QList<QQuickItem *> found = findItems(root, objectName);
    return found.isEmpty() ? nullptr : found.constFirst();
}

QQuickItem *visibleItem(QQuickItem *root, const QString &objectName)
{
    const QList<QQuickItem *> items = findItems(root, objectName);
    for (QQuickItem *item : items) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

bool pieceShown(QQuickItem *page, const QString &piece)
{
    QQuickItem *loader = findItem(page, piece);
    // An active Loader that has no item yet counts as not shown.
    return loader && loader->property("active").toBool() && loader->property("item").value<QQuickItem *>();
}

void clickItem(QQuickItem *item)
{
    // A user clicks what the window shows: what the last step changed is laid out only by the next
    // frame's polish. Until then the entries a pop-up's Repeater has just made lie unplaced at the
    // top of its column, over the button there, and take the press; or the pop-up, still of its
    // size before, takes it as a press outside and closes.
    QVERIFY(drawsAFrame(item->window()));
    // mouseClick() takes window coordinates, hence the mapping from the item's own centre to the
    // scene.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

struct StoreOpeningHold::Gate
{
    // The mutex guards both flags, which the opening thread and the test thread share. Neither
    // flag goes back to false; another hold() makes a new gate.
    QMutex mutex;
    QWaitCondition opened;
    bool open = false;
    bool waiting = false;
};

StoreOpeningHold::~StoreOpeningHold()
{
    letGo();
    HiveService::setBeforeStoreOpensForTests({});
}

void StoreOpeningHold::hold()
{
    m_gate = std::make_shared<Gate>();
    HiveService::setBeforeStoreOpensForTests([gate = m_gate] {
        QMutexLocker lock(&gate->mutex);
        gate->waiting = true;
        // The loop covers wake-ups without a cause, and lets an opening that comes after letGo()
        // pass straight through. wait() frees the mutex while it sleeps, so letGo() can take it.
        while (!gate->open)
            gate->opened.wait(&gate->mutex);
    });
}

bool StoreOpeningHold::isHolding() const
{
    if (!m_gate)
        return false;
    QMutexLocker lock(&m_gate->mutex);
    return m_gate->waiting && !m_gate->open;
}

void StoreOpeningHold::letGo()
{
    if (!m_gate)
        return;
    QMutexLocker lock(&m_gate->mutex);
    m_gate->open = true;
    m_gate->opened.wakeAll();
}

bool drawsAFrame(QQuickWindow *window)
{
    // The spy listens before the update is asked for, so the frame can't slip by. Without update()
    // an idle window might draw nothing.
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    return drawn.wait(kStateTimeoutMs);
}

bool startWithSampleMailbox(std::unique_ptr<ShellWorld> &shell, const QString &serverUrl, QSize size,
                            const std::function<void()> &beforeStart)
{
    DevServer::reset();
    shell = std::make_unique<ShellWorld>(DevServer::mintToken(), DevServer::clientEnv(serverUrl));
    {
        HiveService store;
        QCoro::waitFor(store.init());
        const QJsonArray messages = DevServer::emails();
        for (const QJsonValue &message : messages)
            QCoro::waitFor(store.saveEmail(std::make_shared<Email>(Email::fromJson(message.toObject()))));
        // The store is closed before the program starts and opens the mailbox for itself.
        QCoro::waitFor(store.onClose());
    }
    if (beforeStart)
        beforeStart();
    return shell->start(size) != nullptr;
}
