#pragma once

#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class RecordingWindowManager;
class Router;

// A fresh world for one test case: its own data folder (OSTREL_DATA_DIR), a loaded
// configuration, an empty service registry with a router and a recording window manager,
// an empty notice queue, and the desktop platform unless told otherwise. Undone on destruction.
class TestWorld
{
public:
    explicit TestWorld(const QString &envText = {});
    ~TestWorld();

    QString dataDir() const { return m_dataDir.path(); }
    RecordingWindowManager &windowManager() const { return *m_windowManager; }
    Router &router() const { return *m_router; }
    // Notices shown so far, in order (each is reported when it enters the screen).
    const QList<Notice> &notices() const { return m_notices; }
    // Their texts.
    QStringList noticeTexts() const;

private:
    QTemporaryDir m_dataDir;
    QByteArray m_previousDataDir;
    RecordingWindowManager *m_windowManager = nullptr;
    Router *m_router = nullptr;
    QList<Notice> m_notices;
    QMetaObject::Connection m_noticeConnection;
};

// The registry's instance of a service: service<EmailService>().
template<typename Service>
Service &service()
{
    return ServiceRegistry::instance().find<Service>();
}

// Collects every log line written while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;
};

// Talks to the development server started by the CTest fixture.
class DevServer
{
public:
    // The server's base URL, read from the port file the fixture wrote; skips the test
    // (QSKIP is the caller's) when none runs.
    static std::optional<QString> baseUrl();
    // The configuration of a client of the server at `baseUrl`: the API, the three channels and
    // the server's consent page in place of the provider's.
    static QString clientEnv(const QString &baseUrl);

    // Synchronous requests to the /__dev controls.
    static QJsonValue request(const QByteArray &method, const QString &path, const QJsonValue &body = {});
    static void reset();
    static QString mintToken(int expiresInSeconds = 3600);
    static void configure(const QJsonObject &config);
    static QJsonArray requests();
    static QJsonArray emails(const QString &tag = {});
    // The open realtime connections: "login", "user", "email" counts and "loginTokens".
    static QJsonObject connections();
};
