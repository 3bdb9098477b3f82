/*
 * Starts the import of a Gmail account and supplies the dialog's texts. importGoogleEmails raises
 * the mail service's loading flag, checks the stored session token, has the socket manager wait
 * for the import, and then opens the consent page. A step that fails lowers the flag again and
 * shows a notice; on success the flag is still up when the task ends.
 */
#include "ui/pages/email/components/import/ImportEmailAccountModalState.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/auth/services/GenerateGoogleUrl.h"
#include "domain/email/EmailService.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "platform/async/Detached.h"
#include "platform/launch/UrlLauncher.h"
#include "platform/registry/ServiceRegistry.h"

#include <QLocale>

ImportEmailAccountModalState::ImportEmailAccountModalState(QObject *parent)
    : QObject(parent)
{
}

void ImportEmailAccountModalState::addGmailAccount()
{
    // The inner coroutine drops the bool to give a plain Task<>. It must not capture anything, as
    // the lambda object is gone once this statement ends.
    startDetached([]() -> QCoro::Task<> { co_await importGoogleEmails(); }(), QStringLiteral("import a Gmail account"));
}

void ImportEmailAccountModalState::showOnlyGmailNotice()
{
    OstrelSnackbar::showErrorSnackbar(notice_texts::onlyGmailOnImport);
}

QString ImportEmailAccountModalState::importProgressText(int count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 message imported");
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count) + QStringLiteral(" messages imported");
}

QCoro::Task<bool> ImportEmailAccountModalState::importGoogleEmails()
{
    auto &registry = ServiceRegistry::instance();
    auto &emailService = registry.find<EmailService>();
    // Raised before the checks, so each failing path below has to lower it itself.
    emailService.setIsLoading(true);

    // A missing key and an empty stored token both count as having no session.
    const std::optional<QString> token = registry.find<SharedPreferencesService>().getString(SharedPreferencesService::jwtKey);
    if (!token || token->isEmpty()) {
        emailService.setIsLoading(false);
        OstrelSnackbar::showErrorSnackbar(notice_texts::importNeedsSession);
        co_return false;
    }
    // The imported mail comes on the email channel: with that channel refused, nothing would
    // ever end the wait.
    if (!registry.find<WebSocketManager>().waitForImport()) {
        emailService.setIsLoading(false);
        OstrelSnackbar::showErrorSnackbar(notice_texts::somethingWentWrong);
        co_return false;
    }

    // Comes last on purpose: the token is known to be present, and the wait is set up before the
    // user can give consent in the browser.
    const QUrl consentUrl = GenerateGoogleUrl().email(*token);
    const bool opened = registry.find<UrlLauncher>().launchUrl(consentUrl, UrlLauncher::Mode::PlatformDefault);
    if (!opened) {
        emailService.setIsLoading(false);
        OstrelSnackbar::showErrorSnackbar(notice_texts::browserNotOpened);
    }
    co_return opened;
}
