#include "domain/email/Draft.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/Email.h"
#include "domain/email/EmailAddress.h"
#include "domain/email/EmailBodyText.h"
#include "domain/email/EmailService.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString toMissing = u"Please enter a valid email address in either To or Bcc"_s;
const QString toInvalid = u"Please enter a valid email address"_s;
const QString bccInvalid = u"Please enter valid email addresses separated by commas"_s;

ActionOutcome refuse(const QString &message)
{
    OstrelSnackbar::showErrorSnackbar(message);
    return ActionOutcome::refused(message);
}

// A file offered for attaching as its metadata tells it; the file is not opened.
struct FileFacts
{
    enum Kind { Regular, Folder, Other } kind;
    qint64 size;
};

FileFacts inspect(const QString &path)
{
    const QFileInfo info(path); // follows links to what they point at
    if (info.isDir())
        return {FileFacts::Folder, 0};
    // isFile() holds for regular files only: a pipe, socket or device is none, and opening a
    // pipe would wait for a writer.
    if (!info.isFile() || !info.isReadable())
        return {FileFacts::Other, 0};
    return {FileFacts::Regular, info.size()};
}

// The notice of the first rule for a single file that this one breaks, if any.
std::optional<QString> brokenRule(const FileFacts &facts)
{
    if (facts.kind == FileFacts::Folder)
        return notice_texts::foldersNotAttached;
    if (facts.kind == FileFacts::Other)
        return notice_texts::fileNotAttachable;
    if (facts.size > EmailService::kMaxBytes)
        return notice_texts::filesTooLarge;
    return std::nullopt;
}

// A saved file name as a name in our own folder: no folder part, nothing that leads out of it.
QString safeFileName(const QString &name, qsizetype index)
{
    QString safe = QFileInfo(name).fileName();
    safe.remove(u'/');
    safe.remove(u'\\');
    if (safe.isEmpty() || safe == u"." || safe == u"..")
        safe = u"attachment-%1"_s.arg(index + 1);
    return safe;
}

} // namespace

Draft::Draft(EmailService &emails, TextEditorController *body, Mode mode, const std::shared_ptr<Email> &answered,
             QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_body(body)
    , m_mode(mode)
{
    if (!answered || answered->id.isEmpty())
        return;
    if (m_mode == Mode::Forward) {
        // A message sent only as HTML is forwarded as the text its details show.
        if (m_body) {
            m_body->insertPlainTextAtStart(answered->textData.isEmpty()
                                               ? QString::fromUtf8(email_body_text::htmlAsText(answered->textHtml.utf8ForScreen()))
                                               : answered->textData.textForScreen());
        }
        if (!answered->subject.isEmpty())
            m_fields.insert(u"subject"_s, QString(u"fw: "_s + answered->subject));
    } else if (m_mode == Mode::Reply) {
        answer(*answered);
    }
}

void Draft::answer(const Email &answered)
{
    m_answeredId = answered.id;
    m_fields.insert(u"to"_s, answered.receivedFrom);
    m_fields.insert(u"subject"_s, QString(u"Re: "_s + answered.subject));
}

std::unique_ptr<Draft> Draft::resume(EmailService &emails, TextEditorController *body, const Email &saved)
{
    auto draft = std::make_unique<Draft>(emails, body, Mode::NewMessage, nullptr);
    draft->m_resumedId = saved.id;
    // Sent from the account it was written from (the server keeps it as the sender).
    draft->m_sender = saved.receivedFrom;
    const std::pair<QString, const QString *> fields[] = {
        {u"to"_s, &saved.deliveredTo}, {u"cc"_s, &saved.cc}, {u"bcc"_s, &saved.bcc}, {u"subject"_s, &saved.subject}};
    for (const auto &[key, value] : fields) {
        if (!value->isEmpty())
            draft->m_fields.insert(key, *value);
    }
    if (body) {
        body->clear();
        // The server keeps the trimmed text; the line break an editor ends with comes back.
        const QString text = saved.textData.textForScreen();
        if (!text.isEmpty())
            body->insertPlainTextAtStart(text);
    }
    return draft;
}

Draft::~Draft() = default;

bool Draft::isValidAddress(const QString &text)
{
    return email_address::isValid(text);
}

Draft::Errors Draft::validate(const QString &toText, const QVariantMap &fields, const QString &bccText)
{
    Errors errors;
    if (toText.isEmpty()) {
        if (fields.value(u"bcc"_s).toString().isEmpty())
            errors.to = toMissing;
    } else if (!isValidAddress(toText)) {
        errors.to = toInvalid;
    }
    if (!bccText.isEmpty() && !email_address::isValidList(bccText))
        errors.bcc = bccInvalid;
    return errors;
}

bool Draft::isWorthSaving(const QVariantMap &request)
{
    const QVariant to = request.value(u"to"_s);
    if (to.isValid() && !to.isNull() && !isValidAddress(to.toString()))
        return false;
    for (const QString &key : {u"to"_s, u"cc"_s, u"bcc"_s, u"subject"_s}) {
        if (request.contains(key))
            return true;
    }
    return !request.value(u"message"_s).toString().isEmpty();
}

void Draft::setField(const QString &key, const QString &value)
{
    m_fields.insert(key, value);
}

void Draft::setSender(const QString &address)
{
    if (m_sender == address)
        return;
    m_sender = address;
    Q_EMIT senderChanged();
}

QString Draft::body() const
{
    return m_body ? m_body->plainText() : u"\n"_s;
}

ActionOutcome Draft::addFiles(const QList<PickedFile> &files)
{
    QSet<QString> listedPaths;
    for (const PickedFile &admitted : std::as_const(m_files))
        listedPaths.insert(admitted.path());
    for (const PickedFile &file : files) {
        if (listedPaths.contains(file.path()))
            return refuse(notice_texts::imageAlreadyUploaded);
        listedPaths.insert(file.path());
    }

    QList<PickedFile> added;
    qint64 total = 0;
    for (const PickedFile &file : files) {
        const FileFacts facts = inspect(file.path());
        if (const std::optional<QString> broken = brokenRule(facts))
            return refuse(*broken);
        added.append(PickedFile(file.path(), file.name(), file.mimeType(), facts.size));
        total += facts.size;
    }

    if (m_files.size() + files.size() > EmailService::kMaxFiles)
        return refuse(notice_texts::tooManyFiles);

    // The listed files as they stand now: one that grew since counts at its new size, one that
    // is gone counts nothing (its card shows that it is missing).
    for (const PickedFile &admitted : std::as_const(m_files))
        total += inspect(admitted.path()).size;
    if (total > EmailService::kMaxBytes)
        return refuse(notice_texts::totalSizeExceeded);

    if (added.isEmpty())
        return ActionOutcome::ok();
    m_files.append(added);
    Q_EMIT filesChanged();
    return ActionOutcome::ok();
}

ActionOutcome Draft::checkFiles(const QList<PickedFile> &files)
{
    qint64 total = 0;
    for (const PickedFile &file : files) {
        const FileFacts facts = inspect(file.path());
        if (const std::optional<QString> broken = brokenRule(facts))
            return refuse(*broken);
        total += facts.size;
    }
    if (total > EmailService::kMaxBytes)
        return refuse(notice_texts::totalSizeExceeded);
    return ActionOutcome::ok();
}

void Draft::removeFile(const PickedFile &file)
{
    m_files.removeIf([&file](const PickedFile &listed) { return listed.name() == file.name(); });
    Q_EMIT filesChanged();
}

void Draft::clearFiles()
{
    m_files.clear();
    Q_EMIT filesChanged();
}

QCoro::Task<> Draft::loadFiles(std::shared_ptr<Email> saved)
{
    if (saved->attachments.isEmpty())
        co_return;
    const QPointer<Draft> self(this);
    EmailService &emails = m_emails;
    m_loadingFiles = true;
    Q_EMIT loadingFilesChanged();
    if (!m_fileFolder)
        m_fileFolder = std::make_shared<QTemporaryDir>();
    const QString folder = m_fileFolder->path();
    QList<PickedFile> loaded;
    bool failed = !m_fileFolder->isValid();
    for (qsizetype i = 0; i < saved->attachments.size() && !failed; ++i) {
        const Attachment &attachment = saved->attachments.at(i);
        try {
            const AttachmentResponse response = co_await emails.downloadAttachment(saved->id, attachment.attachmentId);
            if (!self)
                co_return;
            // One folder per file, so that two files of the same name both keep it.
            const QString place = u"%1/%2"_s.arg(folder).arg(i);
            const QString path = place + u'/' + safeFileName(attachment.filename, i);
            QFile file(path);
            if (!QDir().mkpath(place) || !file.open(QIODevice::WriteOnly)
                || file.write(QByteArray::fromBase64(response.data.toLatin1())) < 0) {
                failed = true;
                break;
            }
            file.close();
            const PickedFile picked = PickedFile::fromPath(path);
            loaded.append(PickedFile(picked.path(), picked.name(),
                                     attachment.mimeType.isEmpty() ? picked.mimeType() : std::optional(attachment.mimeType),
                                     picked.size()));
        } catch (const std::exception &error) {
            qCWarning(logUi) << "A draft's file could not be downloaded:" << error.what();
            failed = true;
        }
    }
    if (!self)
        co_return;
    if (failed)
        OstrelSnackbar::showErrorSnackbar(notice_texts::draftFilesMissing);
    // Downloaded files join whatever the user attached meanwhile, in the draft's order first.
    m_files = loaded + m_files;
    m_loadingFiles = false;
    Q_EMIT filesChanged();
    Q_EMIT loadingFilesChanged();
}

QVariantMap Draft::request(bool forDraft) const
{
    QVariantMap request = m_fields;
    const QString message = body();
    request.insert(u"message"_s, forDraft ? message.trimmed() : message);
    request.insert(u"email_provider"_s, u"GMAIL"_s);
    request.insert(u"send_from"_s, m_sender);
    return request;
}

void Draft::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

QCoro::Task<bool> Draft::send()
{
    if (m_sending || m_loadingFiles)
        co_return false;
    const QPointer<Draft> self(this);
    EmailService &emails = m_emails;
    const QPointer<TextEditorController> body = m_body;
    const QVariantMap request = this->request(false);
    const QVariantMap draftRequest = this->request(true);
    const std::shared_ptr<bool> closedMeanwhile = m_closedWhileSending;
    const QList<PickedFile> files = m_files;
    const Mode mode = m_mode;
    const QString answeredId = m_answeredId;
    const QString resumedId = m_resumedId;
    const std::shared_ptr<QTemporaryDir> fileFolder = m_fileFolder; // held while its files are read
    // The files as they stand now: one may have grown past the limits or gone since it was
    // added (the refusal's notice says which).
    if (!checkFiles(files).done)
        co_return false;
    setSending(true);
    bool sent = false;
    try {
        const SendEmailDto message = co_await SendEmailDto::jsonWithAttachments(request, files);
        sent = mode == Mode::Reply ? co_await emails.replyEmail(message, answeredId) : co_await emails.sendEmail(message);
    } catch (const TooLargeError &error) {
        // Grown past the limit between the check and the read.
        qCWarning(logUi) << "A message was not sent:" << error.what();
        OstrelSnackbar::showErrorSnackbar(notice_texts::filesTooLarge);
    } catch (const std::exception &error) {
        // A file to attach that can no longer be read: nothing was sent.
        qCWarning(logUi) << "A message was not sent:" << error.what();
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
    }
    if (self)
        self->setSending(false);
    if (!sent) {
        // The form was closed while this was on its way: what was written is kept as the draft
        // that the close left to this send.
        if (*closedMeanwhile && mode != Mode::Reply && isWorthSaving(draftRequest))
            co_await saveRequest(&emails, body, draftRequest, files, resumedId, fileFolder);
        co_return false;
    }
    // The finished message replaces the draft it was resumed from.
    if (!resumedId.isEmpty())
        co_await emails.discardEmail(resumedId);
    if (self) {
        self->m_sent = true;
        self->clearFiles();
    }
    // A form closed while this was on its way may have been followed by another, written in
    // since: its text stays.
    if (body && (self || body->plainText() == request.value(u"message"_s).toString()))
        body->clear();
    co_return true;
}

QCoro::Task<bool> Draft::save()
{
    if (m_mode == Mode::Reply || m_sent)
        co_return false;
    // A send on its way decides: sent, the message is all there is; refused, it saves the
    // draft itself. Saved now as well, a sent message would leave a copy in Drafts.
    if (m_sending) {
        *m_closedWhileSending = true;
        co_return false;
    }
    const QVariantMap request = this->request(true);
    if (!isWorthSaving(request))
        co_return false;
    co_return co_await saveRequest(&m_emails, m_body, request, m_files, m_resumedId, m_fileFolder);
}

QCoro::Task<bool> Draft::saveRequest(QPointer<EmailService> emails, QPointer<TextEditorController> body,
                                     QVariantMap request, QList<PickedFile> files, QString resumedId,
                                     std::shared_ptr<QTemporaryDir> fileFolder)
{
    Q_UNUSED(fileFolder) // held until the files in it have been read
    DraftEmailDto draft;
    bool unreadable = false;
    try {
        draft = co_await DraftEmailDto::jsonWithAttachments(request, files);
    } catch (const std::exception &error) {
        qCWarning(logUi) << "A draft's files could not be read:" << error.what();
        unreadable = true;
    }
    // A file gone since it was added: the draft keeps what was written rather than nothing.
    if (unreadable)
        draft = co_await DraftEmailDto::jsonWithAttachments(request, {});
    if (!emails)
        co_return false;
    const ApiResponse response = co_await emails->draftEmail(draft);
    if (!response.ok() || !emails)
        co_return false;
    if (!resumedId.isEmpty())
        co_await emails->discardEmail(resumedId);
    // Saved: the body goes, unless a new form has been given another meanwhile.
    if (body && body->plainText().trimmed() == request.value(u"message"_s).toString())
        body->clear();
    co_return true;
}
