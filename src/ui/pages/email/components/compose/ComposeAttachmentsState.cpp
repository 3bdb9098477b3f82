/*
 * Mirrors the mail service's list of files to attach and never edits its own copy: a removal goes
 * to the service, and the service's change signal updates the model through follow().
 */
#include "ComposeAttachmentsState.h"

#include "domain/email/EmailService.h"
#include "platform/registry/ServiceRegistry.h"

using namespace Qt::StringLiterals;

ComposeAttachmentsState::ComposeAttachmentsState(QObject *parent)
    : ComposeAttachmentsState(ServiceRegistry::instance().find<EmailService>(), parent)
{
}

ComposeAttachmentsState::ComposeAttachmentsState(EmailService &emails, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
{
    connect(&m_emails, &EmailService::uploadedFilesChanged, this, &ComposeAttachmentsState::follow);
    follow();
}

void ComposeAttachmentsState::follow()
{
    // count() reads the model, so the old number has to be taken before setFiles() changes it.
    const int before = count();
    m_model.setFiles(m_emails.uploadedFiles());
    if (count() != before)
        Q_EMIT countChanged();
}

QString ComposeAttachmentsState::countText() const
{
    return QString::number(count()) + u" Attachments"_s;
}

void ComposeAttachmentsState::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    m_emails.removeFile(m_model.file(row));
}
