#include "ui/pages/login/LoginPageState.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/auth/services/GenerateGoogleUrl.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/launch/UrlLauncher.h"
#include "platform/registry/ServiceRegistry.h"

#include <QTimer>

namespace {

int g_timeoutMs = LoginPageState::kSignInTimeoutMs;

} // namespace

LoginPageState::LoginPageState(QObject *parent)
    : QObject(parent)
{
}

void LoginPageState::setTimeoutForTesting(int milliseconds)
{
    g_timeoutMs = milliseconds;
}

void LoginPageState::handleGmailSignIn()
{
    startDetached(signInWithGmail(), QStringLiteral("sign in with Gmail"));
}

QCoro::Task<> LoginPageState::signInWithGmail()
{
    auto &registry = ServiceRegistry::instance();
    const QUrl consentUrl = co_await GenerateGoogleUrl().login();
    // The launch is not awaited: a consent page that cannot be opened is ended by the timer.
    registry.find<UrlLauncher>().launchUrl(consentUrl, UrlLauncher::Mode::InAppWebView);
    auto &userService = registry.find<UserService>();
    co_await userService.setIsLoading(true);
    // Bound to the user service, not to this screen: the wait outlives a screen that is left.
    QTimer::singleShot(g_timeoutMs, &userService, &LoginPageState::handleTimeout);
}

void LoginPageState::handleTimeout()
{
    auto *userService = ServiceRegistry::instance().tryFind<UserService>();
    if (!userService || !userService->isLoading())
        return;
    startDetached(userService->setIsLoading(false), QStringLiteral("end the sign-in wait"));
    OstrelSnackbar::showErrorSnackbar(notice_texts::loginTimeout);
}

void LoginPageState::showOnlyGmailNotice()
{
    OstrelSnackbar::showErrorSnackbar(notice_texts::onlyGmailOnLogin);
}
