/*
 * Opens the platform's file dialog and hands the chosen paths, as local file URLs, to
 * compose_files::attach along with the mail service. The choosing flag is raised before the
 * coroutine first waits and lowered as soon as the dialog has answered, before the files are
 * attached.
 */
#include "AttachFilesButtonState.h"

#include "ComposeFiles.h"
#include "domain/email/EmailService.h"
#include "platform/async/Detached.h"
#include "platform/files/OpenFilesDialog.h"
#include "platform/registry/ServiceRegistry.h"

#include <QPointer>

using namespace Qt::StringLiterals;

AttachFilesButtonState::AttachFilesButtonState(QObject *parent)
    : AttachFilesButtonState(ServiceRegistry::instance().find<EmailService>(),
                             ServiceRegistry::instance().find<OpenFilesDialog>(), parent)
{
}

AttachFilesButtonState::AttachFilesButtonState(EmailService &emails, OpenFilesDialog &dialog, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_dialog(dialog)
{
}

void AttachFilesButtonState::setChoosing(bool choosing)
{
    if (m_choosing == choosing)
        return;
    m_choosing = choosing;
    Q_EMIT choosingChanged();
}

void AttachFilesButtonState::choose()
{
    if (m_choosing)
        return;
    startDetached(chooseAndAttach(), u"attaching files from the open dialog"_s);
}

QCoro::Task<> AttachFilesButtonState::chooseAndAttach()
{
    // Checked after the wait and before any member is used again, since the dialog can outlast
    // this object.
    const QPointer<AttachFilesButtonState> self(this);
    setChoosing(true);
    const QStringList paths = co_await m_dialog.chooseFiles(u"Attach files"_s);
    // A form closed meanwhile has handed its files on or dropped them: nothing more joins them.
    if (!self)
        co_return;
    setChoosing(false);
    // When no file was chosen the list stays empty, and attach() is still called with it.
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    compose_files::attach(m_emails, urls);
}
