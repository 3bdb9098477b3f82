#include "domain/system/ServicesInitializer.h"

#include "domain/api/ApiService.h"
#include "domain/auth/services/AuthService.h"
#include "domain/email/EmailService.h"
#include "domain/system/HiveService.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/JwtService.h"
#include "domain/user/services/SessionService.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Clock.h"

#include <memory>

QCoro::Task<> ServicesInitializer::initServices()
{
    auto &registry = ServiceRegistry::instance();
    registry.put(std::make_unique<JwtService>());
    // Its start hook waits for the preferences service before it reads the selected profile.
    registry.put(std::make_unique<UserService>(std::make_unique<JwtService>()));
    co_await registry.putAsync(SharedPreferencesService::create());
    co_await registry.putAsync(HiveService::create());
    auto &hive = registry.find<HiveService>();
    registry.put(std::make_unique<EmailService>(std::make_unique<ApiService>(), hive, Clock::system()));
    // The store resolves replies given as an id through the mail service.
    registry.alias<EmailFetcher, EmailService>();
    auto &emails = registry.find<EmailService>();
    hive.setEmailFetcher(&emails);
    registry.put(std::make_unique<AuthService>());
    // The one body document that every editor view shows.
    emails.setBodyDocument(&registry.put(std::make_unique<TextEditorController>()));
    auto &users = registry.find<UserService>();
    auto &channels = registry.put(std::make_unique<WebSocketManager>(users, emails));
    auto &session = registry.put(std::make_unique<SessionService>(users, channels));

    // A logout empties the mailbox in memory and the open message, and ends an import's wait;
    // the next sign-in of the run shows the stored mail again, as a start would.
    auto emptiedByLogout = std::make_shared<bool>(false);
    QObject::connect(&session, &SessionService::signedIn, &emails, [&emails] { emails.setSessionOpen(true); });
    QObject::connect(&session, &SessionService::sessionEnded, &emails, [&emails, emptiedByLogout] {
        emails.setSessionOpen(false);
        emails.discardDrafts();
        emails.emptyMailbox();
        emails.updateSelectedEmail(nullptr);
        emails.setIsLoading(false);
        *emptiedByLogout = true;
    });
    QObject::connect(&users, &UserService::userChanged, &emails, [&users, &emails, emptiedByLogout] {
        if (!users.isSignedIn() || !*emptiedByLogout)
            return;
        *emptiedByLogout = false;
        startDetached(emails.loadEmails(), QStringLiteral("loading the stored mail after a sign-in"));
    });
}
