/*
 * Runs the compose form from opening to closing. The constructor takes the mode and first texts
 * from the mail service, edits gather in m_formData, and send checks them before a coroutine
 * delivers the message. The body lives in the shared editor and the files in the mail service, so
 * both are fetched when a request is built. Closing, whether by the compose flag, a direct call or
 * the destructor, may start a draft from the same request. Both coroutines can outlive the form,
 * so what they need after a wait is held apart from it.
 */
#include "ComposeState.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/email/Email.h"
#include "domain/email/EmailAddress.h"
#include "domain/email/EmailService.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "domain/text_editor/TextEditorController.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"

using namespace Qt::StringLiterals;

namespace {

const QString toMissing = u"Please enter a valid email address in either To or Bcc"_s;
const QString toInvalid = u"Please enter a valid email address"_s;
const QString bccInvalid = u"Please enter valid email addresses separated by commas"_s;

} // namespace

ComposeState::ComposeState(QObject *parent)
    : ComposeState(ServiceRegistry::instance().find<EmailService>(), ServiceRegistry::instance().find<UserService>(),
                   ServiceRegistry::instance().find<TextEditorController>(), parent)
{
}

ComposeState::ComposeState(EmailService &emails, UserService &users, TextEditorController &editor, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_users(users)
    , m_editor(editor)
{
    // Reply is asked first, so it wins if both flags are on; with neither, the mode stays
    // NewMessage.
    if (m_emails.isReplyingEmail())
        m_mode = Mode::Reply;
    else if (m_emails.isForwardingEmail())
        m_mode = Mode::Forward;

    connect(&m_users, &UserService::selectedProfileChanged, this, &ComposeState::senderChanged);
    connect(&m_users, &UserService::userChanged, this, &ComposeState::senderChanged);
    // The form closes as the flag goes off: its draft takes the body before whatever turned the
    // flag off (a message opened from the list) clears it.
    connect(&m_emails, &EmailService::isComposeSelectedChanged, this, [this] {
        if (!m_emails.isComposeSelected())
            close();
    });

    if (!m_users.user())
        return;
    for (const GoogleInformation &account : m_users.user()->googleInformation)
        m_senderEmails.append(account.email);

    const std::shared_ptr<Email> &selected = m_emails.selectedEmail();
    // A named local, because email below is a reference and must have something to refer to until
    // the constructor ends when no message is selected.
    const Email none = Email::empty();
    const Email &email = selected ? *selected : none;
    if (m_mode == Mode::Forward) {
        m_editor.insertPlainTextAtStart(email.textData.textForScreen());
        if (!email.subject.isEmpty()) {
            m_initialSubject = u"fw: "_s + email.subject;
            m_formData.insert(u"subject"_s, m_initialSubject);
        }
    } else if (m_mode == Mode::Reply) {
        m_replyId = email.id;
        m_initialTo = email.receivedFrom;
        m_formData.insert(u"to"_s, email.receivedFrom);
        // The request and the field's first text are set separately: "Lunch" gives "Re: Lunch" in
        // both, since an untouched field reports no change and its text must already be in
        // m_formData.
        m_formData.insert(u"subject"_s, QString(u"Re: "_s + email.subject));
        if (!email.subject.isEmpty())
            m_initialSubject = u"Re: "_s + email.subject;
    }
}

ComposeState::~ComposeState()
{
    // Covers a form destroyed while the compose flag is still on; after an earlier close this does
    // nothing. The members are still alive here, so a draft can be taken from them.
    close();
}

bool ComposeState::isValidAddress(const QString &text)
{
    return email_address::isValid(text);
}

ComposeState::Errors ComposeState::validate(const QString &toText, const QVariantMap &formData, const QString &bccText)
{
    Errors errors;
    if (toText.isEmpty()) {
        if (formData.value(u"bcc"_s).toString().isEmpty())
            errors.to = toMissing;
    } else if (!isValidAddress(toText)) {
        errors.to = toInvalid;
    }
    if (!bccText.isEmpty() && !email_address::isValidList(bccText))
        errors.bcc = bccInvalid;
    return errors;
}

std::optional<QString> ComposeState::spaceToComma(const QString &text)
{
    if (!text.endsWith(u' '))
        return std::nullopt;
    return text.trimmed() + u',';
}

bool ComposeState::isDraftWorthSaving(const QVariantMap &request)
{
    const QVariant to = request.value(u"to"_s);
    // A To that was never filled is absent from the request and passes. One that is not a whole
    // address rules the draft out, whatever else was written.
    if (to.isValid() && !to.isNull() && !isValidAddress(to.toString()))
        return false;
    // The presence of a key counts, not its text. A forward whose subject was filled in by the
    // constructor is therefore worth saving even if the user typed nothing.
    for (const QString &key : {u"to"_s, u"cc"_s, u"bcc"_s, u"subject"_s}) {
        if (request.contains(key))
            return true;
    }
    return !request.value(u"message"_s).toString().isEmpty();
}

QString ComposeState::senderAddress() const
{
    return m_users.selectedProfile();
}

QVariantList ComposeState::senderChoices() const
{
    QVariantList choices;
    // The index given here is the position in m_senderEmails that handleSelectEmail expects back.
    for (qsizetype index = 0; index < m_senderEmails.size(); ++index)
        choices.append(QVariantMap{{u"address"_s, m_senderEmails.at(index)}, {u"index"_s, int(index)}});
    return choices;
}

void ComposeState::handleInputChange(const QString &key, const QString &value)
{
    m_formData.insert(key, value);
}

QString ComposeState::bccAfterEdit(const QString &text) const
{
    return spaceToComma(text).value_or(text);
}

// Nothing is stored in the form: the choice goes to the user service, whose selectedProfileChanged
// comes back as senderChanged. An index outside the list is ignored.
void ComposeState::handleSelectEmail(int index)
{
    if (index < 0 || index >= m_senderEmails.size())
        return;
    startDetached(m_users.setSelectedProfile(m_senderEmails.at(index)), u"choosing the sender"_s);
}

// Works on a copy of m_formData, so the added keys never show up as fields the user typed into.
// Drafts ask for a trimmed body, so that a blank one counts as empty and createDraft can compare
// it later; a message being sent keeps its body as typed.
QVariantMap ComposeState::requestMap(bool trimMessage) const
{
    QVariantMap request = m_formData;
    const QString message = m_editor.plainText();
    request.insert(u"message"_s, trimMessage ? message.trimmed() : message);
    request.insert(u"email_provider"_s, u"GMAIL"_s);
    request.insert(u"send_from"_s, m_users.selectedProfile());
    return request;
}

void ComposeState::setErrors(const Errors &errors)
{
    if (errors == m_errors)
        return;
    m_errors = errors;
    Q_EMIT errorsChanged();
}

void ComposeState::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

void ComposeState::send(const QString &toText, const QString &bccText)
{
    if (m_sending || m_closed)
        return;
    const Errors errors = validate(toText, m_formData, bccText);
    setErrors(errors);
    if (!errors.isEmpty())
        return;
    // Must come before the task is created: a QCoro task runs at once up to its first suspension,
    // so a refusal by the file check could otherwise switch sending off before it was switched on.
    setSending(true);
    startDetached(sendMessage(), m_mode == Mode::Reply ? u"sending a reply"_s : u"sending a message"_s);
}

// The request, files and reply id are taken by value, so they live in the coroutine's own frame
// through the waits, even if the form that started it is gone.
QCoro::Task<bool> ComposeState::deliver(EmailService &emails, QVariantMap request, QList<PickedFile> files,
                                        std::optional<QString> replyId)
{
    // The files as they stand now: one may have grown past the limits or gone since it was
    // added (the refusal's notice says which).
    if (!emails.checkFilesToSend(files).done)
        co_return false;
    try {
        const SendEmailDto message = co_await SendEmailDto::jsonWithAttachments(request, files);
        if (replyId)
            co_return co_await emails.replyEmail(message, *replyId);
        // Awaited inside the try, so an exception thrown while sending also ends in a notice and a
        // false result.
        co_return co_await emails.sendEmail(message);
    } catch (const TooLargeError &error) {
        // Grown past the limit between the check and the read.
        qCWarning(logUi) << "A message was not sent:" << error.what();
        OstrelSnackbar::showErrorSnackbar(notice_texts::filesTooLarge);
    } catch (const std::exception &error) {
        // A file to attach that can no longer be read: nothing was sent.
        qCWarning(logUi) << "A message was not sent:" << error.what();
        OstrelSnackbar::showErrorSnackbar(notice_texts::sendingFailed);
    }
    co_return false;
}

void ComposeState::clearAfterSending(EmailService &emails, TextEditorController &editor)
{
    emails.setIsComposeSelected(false);
    emails.clearUploadedFiles();
    editor.clear();
}

QCoro::Task<> ComposeState::sendMessage()
{
    // The form may be destroyed during the wait, and self is then null. The service, editor and
    // mode are copied out beforehand so that a delivered message is still cleared up without the
    // form.
    const QPointer<ComposeState> self(this);
    EmailService &emails = m_emails;
    TextEditorController &editor = m_editor;
    const Mode mode = m_mode;
    const std::optional<QString> replyId = mode == Mode::Reply ? std::optional(m_replyId) : std::nullopt;
    QCoro::Task<bool> delivery = deliver(emails, requestMap(false), emails.uploadedFiles(), replyId);
    const bool sent = co_await delivery;
    if (self)
        self->setSending(false);
    if (!sent)
        co_return;
    // Sent: no draft of it when the form closes, which turning the flag off does at once.
    if (self && mode != Mode::Reply)
        self->m_isEmailSent = true;
    clearAfterSending(emails, editor);
}

void ComposeState::close()
{
    if (m_closed)
        return;
    // Set before anything else, so that a second call, from the flag's signal or the destructor,
    // neither saves another draft nor turns off flags that a newer form may have been opened with.
    m_closed = true;
    // The reply flag has to be read before it is turned off below: it is what keeps replies from
    // becoming drafts.
    if (!m_emails.isReplyingEmail() && !m_isEmailSent && isDraftWorthSaving(requestMap(true)))
        startDetached(createDraft(&m_emails, &m_editor, requestMap(true)), u"saving a draft"_s);
    m_emails.setIsForwardingEmail(false);
    m_emails.setIsReplyingEmail(false);
}

QCoro::Task<> ComposeState::createDraft(QPointer<EmailService> emails, QPointer<TextEditorController> editor,
                                        QVariantMap request)
{
    // Runs straight away within close, before any wait, while the service is still there. After
    // each wait the pointers are checked again. The list is kept to compare with the service's
    // list at the end.
    const QList<PickedFile> files = emails->uploadedFiles();
    const DraftEmailDto draft = co_await DraftEmailDto::jsonWithAttachments(request, files);
    if (!emails)
        co_return;
    const ApiResponse response = co_await emails->draftEmail(draft);
    // A refused draft leaves the body and files where they are.
    if (!response.ok() || !emails || !editor)
        co_return;
    // Saved: the body and files go, unless a new form has been given others meanwhile.
    if (editor->plainText().trimmed() == request.value(u"message"_s).toString())
        editor->clear();
    if (emails->uploadedFiles() == files)
        emails->clearUploadedFiles();
}
