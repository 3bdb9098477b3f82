#pragma once

// The registry's services as QML singletons: `UserService.isLoading`,
// `WebSocketManager.temporaryToken`. QML gets the very instance the registry holds (the registry
// keeps ownership), so C++ and QML share one state. To add a service (EmailService, ...): include
// its header and add a block like the ones below; nothing else lists them. The service must be
// in the registry before a view first uses it.

#include "domain/email/EmailService.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/UserService.h"
#include "platform/registry/ServiceRegistry.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace qml_services {

template<typename Service>
Service *registryInstance()
{
    Service *service = &ServiceRegistry::instance().find<Service>();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

} // namespace qml_services

struct UserServiceForeign
{
    Q_GADGET
    QML_FOREIGN(UserService)
    QML_NAMED_ELEMENT(UserService)
    QML_SINGLETON

public:
    static UserService *create(QQmlEngine *, QJSEngine *) { return qml_services::registryInstance<UserService>(); }
};

struct SharedPreferencesServiceForeign
{
    Q_GADGET
    QML_FOREIGN(SharedPreferencesService)
    QML_NAMED_ELEMENT(SharedPreferencesService)
    QML_SINGLETON

public:
    static SharedPreferencesService *create(QQmlEngine *, QJSEngine *)
    {
        return qml_services::registryInstance<SharedPreferencesService>();
    }
};

struct WebSocketManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WebSocketManager)
    QML_NAMED_ELEMENT(WebSocketManager)
    QML_SINGLETON

public:
    static WebSocketManager *create(QQmlEngine *, QJSEngine *)
    {
        return qml_services::registryInstance<WebSocketManager>();
    }
};

struct EmailServiceForeign
{
    Q_GADGET
    QML_FOREIGN(EmailService)
    QML_NAMED_ELEMENT(EmailService)
    QML_SINGLETON

public:
    static EmailService *create(QQmlEngine *, QJSEngine *) { return qml_services::registryInstance<EmailService>(); }
};

struct TextEditorControllerForeign
{
    Q_GADGET
    QML_FOREIGN(TextEditorController)
    QML_NAMED_ELEMENT(TextEditorController)
    QML_SINGLETON

public:
    static TextEditorController *create(QQmlEngine *, QJSEngine *)
    {
        return qml_services::registryInstance<TextEditorController>();
    }
};
