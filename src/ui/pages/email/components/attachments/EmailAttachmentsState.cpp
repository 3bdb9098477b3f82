/*
 * Follows the selected message and runs its downloads as detached coroutines: ask for a path,
 * fetch the data from the mail service, write it on a worker thread, then report in a snackbar.
 * Single downloads are guarded by the model's busy ids and the archive by its own flag, so the two
 * kinds do not block each other. Errors thrown by the service and errors returned by the worker as
 * text end in the same reporting step.
 */
#include "EmailAttachmentsState.h"

#include "domain/api/CallFailure.h"
#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/AttachmentFiles.h"
#include "domain/email/Email.h"
#include "domain/email/EmailService.h"
#include "platform/async/Detached.h"
#include "platform/files/SaveFileDialog.h"
#include "platform/files/SavedFile.h"
#include "platform/files/ZipArchive.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// The worker's part of a download: nothing on success, else what went wrong.
QString writeAttachment(const QString &base64, const QString &path)
{
    // Exceptions become text on the worker thread, so the coroutine receives a plain string and
    // can test it with isEmpty().
    try {
        writeWholeFile(path, attachment_files::decodeAttachmentData(base64));
        return {};
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

QString writeArchive(const QList<Attachment> &listed, const QList<AttachmentResponse> &downloaded, const QString &path)
{
    try {
        writeZipArchive(path, attachment_files::archiveEntries(listed, downloaded));
        return {};
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace

// The constructor QML uses; it takes the services from the registry and leaves the rest to the
// constructor below.
EmailAttachmentsState::EmailAttachmentsState(QObject *parent)
    : EmailAttachmentsState(ServiceRegistry::instance().find<EmailService>(),
                            ServiceRegistry::instance().find<SaveFileDialog>(), parent)
{
}

EmailAttachmentsState::EmailAttachmentsState(EmailService &emails, SaveFileDialog &dialog, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_dialog(dialog)
{
    connect(&m_emails, &EmailService::selectedEmailChanged, this, &EmailAttachmentsState::follow);
    connect(&m_emails, &EmailService::update, this, &EmailAttachmentsState::follow);
    // Called once directly, so a message that is already selected shows its attachments without
    // waiting for a signal.
    follow();
}

void EmailAttachmentsState::follow()
{
    m_email = m_emails.selectedEmail();
    // Read before the model is filled, since count() asks the model itself. Going from two
    // attachments to two others resets the model but does not emit countChanged.
    const int before = count();
    m_model.setAttachments(m_email ? m_email->attachments : QList<Attachment>());
    if (count() != before)
        Q_EMIT countChanged();
}

QString EmailAttachmentsState::countText() const
{
    return QString::number(count()) + u" Attachments"_s;
}

void EmailAttachmentsState::setDownloadingAll(bool downloading)
{
    if (m_downloadingAll == downloading)
        return;
    m_downloadingAll = downloading;
    Q_EMIT downloadingAllChanged();
}

void EmailAttachmentsState::download(int row)
{
    if (!m_email || row < 0 || row >= count())
        return;
    // A copy, because selecting another message replaces the model's list while this download is
    // still running.
    const Attachment attachment = m_model.attachments().at(row);
    if (m_model.isBusy(attachment.attachmentId))
        return;
    startDetached(saveOne(m_email, attachment, row + 1), u"saving an attachment"_s);
}

void EmailAttachmentsState::downloadAll()
{
    if (!m_email || count() == 0 || m_downloadingAll)
        return;
    startDetached(saveAll(m_email), u"saving all attachments"_s);
}

QCoro::Task<> EmailAttachmentsState::saveOne(std::shared_ptr<Email> email, Attachment attachment, int position)
{
    const QPointer<EmailAttachmentsState> self(this);
    // A local reference, so that the steps after the dialog reach the service without reading a
    // member of an object that may be gone.
    EmailService &emails = m_emails;
    // Marked before the first wait: a QCoro task runs at once up to that point, so a second press
    // on the card already finds it busy.
    m_model.setBusy(attachment.attachmentId, true);
    // For the first card the position is 1, which makes the fallback name "attachment 1".
    const QString fallback = u"attachment %1"_s.arg(position);
    const std::optional<QString> path = co_await m_dialog.chooseSavePath(
        attachment_files::safeFileName(attachment_files::attachmentName(attachment, position), fallback));
    QString failure;
    QString notice = notice_texts::fileDownloadFailed;
    // No path means that the dialog was cancelled: nothing is fetched or reported, and only the
    // busy mark is cleared at the end.
    if (path) {
        try {
            const AttachmentResponse response = co_await emails.downloadAttachment(email->id, attachment.attachmentId);
            // QtConcurrent copies the data and the path for the worker, which therefore shares no
            // state with this object.
            QFuture<QString> writing = QtConcurrent::run(writeAttachment, response.data, *path);
            failure = co_await writing;
        } catch (const CallFailure &error) {
            failure = error.message();
            // Only a CallFailure can change the notice; other exceptions and errors from the
            // worker keep the general download text.
            notice = failureNotice(error, notice);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure.isEmpty()) {
            OstrelSnackbar::showSuccessSnackbar(notice_texts::fileDownloaded);
        } else {
            // The detailed reason goes to the log, while the user sees only the notice.
            qCWarning(logUi) << "An attachment was not saved:" << failure;
            OstrelSnackbar::showErrorSnackbar(notice);
        }
    }
    // Reached after a success, a caught failure and a cancelled dialog alike; without it
    // download() would go on ignoring this attachment.
    if (self)
        self->m_model.setBusy(attachment.attachmentId, false);
}

QCoro::Task<> EmailAttachmentsState::saveAll(std::shared_ptr<Email> email)
{
    const QPointer<EmailAttachmentsState> self(this);
    EmailService &emails = m_emails;
    // Raised before the dialog opens, so further presses are ignored while the user is still
    // choosing a path.
    setDownloadingAll(true);
    const std::optional<QString> chosen = co_await m_dialog.chooseSavePath(u"attachments.zip"_s, u"zip"_s);
    if (chosen) {
        QString failure;
        QString notice = notice_texts::fileDownloadFailed;
        try {
            const QList<AttachmentResponse> downloaded = co_await emails.downloadAttachments(email->id);
            if (downloaded.isEmpty()) {
                // Nothing to pack: no archive is written.
                qCWarning(logUi) << "The server gave no attachments to archive";
                OstrelSnackbar::showErrorSnackbar(notice_texts::attachmentsDownloadFailed);
                // This early exit skips the reset at the end of the method, so it has to lower the
                // flag itself; otherwise downloadAll() would ignore later presses.
                if (self)
                    self->setDownloadingAll(false);
                co_return;
            }
            // The list comes from the message that the coroutine's own shared pointer keeps alive,
            // not from the model, which may show another message by now.
            QFuture<QString> writing = QtConcurrent::run(writeArchive, email->attachments, downloaded,
                                                         attachment_files::zipTargetPath(*chosen));
            failure = co_await writing;
        } catch (const CallFailure &error) {
            failure = error.message();
            notice = failureNotice(error, notice);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure.isEmpty()) {
            OstrelSnackbar::showSuccessSnackbar(notice_texts::filesZipped);
        } else {
            qCWarning(logUi) << "The attachments were not saved:" << failure;
            OstrelSnackbar::showErrorSnackbar(notice);
        }
    }
    if (self)
        self->setDownloadingAll(false);
}
