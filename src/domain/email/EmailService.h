#pragma once

#include "domain/api/ApiResponse.h"
#include "domain/email/EmailFetcher.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/constants/SelectedEmailMenu.h"
#include "domain/email/dtos/AttachmentResponse.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "platform/files/PickedFile.h"

#include <QObject>

#include <memory>

class ApiService;

// The one controller of the mailbox: the messages in memory and the mail view state that every
// mail screen reads, the opening of a message, search, the messages the realtime channel
// delivers, and every action on mail. Operations report to the user through notices, never to
// the caller; the NOTIFY signals redraw what read a field, `update` redraws everything built on
// the service.
class EmailService : public QObject, public EmailFetcher
{
    Q_OBJECT
    Q_PROPERTY(EmailListModel *emails READ emailModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString selectedEmailId READ selectedEmailId NOTIFY selectedEmailChanged)
    Q_PROPERTY(bool isComposeSelected READ isComposeSelected NOTIFY isComposeSelectedChanged)
    Q_PROPERTY(bool isForwardingEmail READ isForwardingEmail NOTIFY isForwardingEmailChanged)
    Q_PROPERTY(bool isReplyingEmail READ isReplyingEmail NOTIFY isReplyingEmailChanged)
    Q_PROPERTY(int selectedEmailMenu READ selectedEmailMenuIndex NOTIFY selectedEmailMenuChanged)
    Q_PROPERTY(int uploadedFileCount READ uploadedFileCount NOTIFY uploadedFilesChanged)

public:
    // 1 MB is 1,000,000 bytes here, as users count file sizes.
    static constexpr double kMaxMegabytes = 20.0;
    static constexpr int kMaxFiles = 4;

    explicit EmailService(std::unique_ptr<ApiService> apiService);
    ~EmailService() override;

    void onInit();

    // State
    EmailListModel *emailModel() { return &m_emails; }
    const QList<std::shared_ptr<Email>> &emails() const { return m_emails.emails(); }
    bool isLoading() const { return m_isLoading; }
    const std::shared_ptr<Email> &selectedEmail() const { return m_selectedEmail; }
    QString selectedEmailId() const { return m_selectedEmail->id; }
    bool isComposeSelected() const { return m_isComposeSelected; }
    bool isForwardingEmail() const { return m_isForwardingEmail; }
    bool isReplyingEmail() const { return m_isReplyingEmail; }
    SelectedEmailMenu selectedEmailMenu() const { return m_selectedEmailMenu; }
    int selectedEmailMenuIndex() const { return int(m_selectedEmailMenu); }
    const QList<PickedFile> &uploadedFiles() const { return m_uploadedFiles; }
    int uploadedFileCount() const { return int(m_uploadedFiles.size()); }
    ApiService &apiService() const { return *m_apiService; }

    // Setters: plain assignments of the observable (no `update`).
    Q_INVOKABLE void setIsLoading(bool loading);
    Q_INVOKABLE void setIsComposeSelected(bool selected);
    void setIsReplyingEmail(bool replying);
    void setIsForwardingEmail(bool forwarding);
    void setSelectedEmailMenu(SelectedEmailMenu menu);
    // Assigns the selection and raises `update`.
    void updateSelectedEmail(std::shared_ptr<Email> email);

    // Loading and reading
    QCoro::Task<> loadEmails();
    QCoro::Task<> getEmail(QString id);
    QCoro::Task<std::shared_ptr<Email>> getEmailFromApi(QString id) override;
    QCoro::Task<QList<std::shared_ptr<Email>>> searchEmails(QString query);
    QCoro::Task<> saveEmail(std::shared_ptr<Email> email);
    QCoro::Task<> saveIncomingEmail(std::shared_ptr<Email> email);
    QCoro::Task<> showEmailNotifications(std::shared_ptr<Email> email);

    // Actions
    QCoro::Task<> pinEmail(QString id);
    QCoro::Task<> unpinEmail(QString id);
    QCoro::Task<> archiveEmail(QString id);
    QCoro::Task<> trashEmail(QString id);
    QCoro::Task<> moveToInbox(QString id);
    QCoro::Task<> deleteEmail(QString id);
    QCoro::Task<> sendEmail(SendEmailDto email);
    QCoro::Task<> replyEmail(SendEmailDto email, QString id);
    QCoro::Task<ApiResponse> draftEmail(DraftEmailDto email);
    QCoro::Task<> uploadFiles(QList<PickedFile> files);
    QCoro::Task<> removeFile(PickedFile file);
    void clearUploadedFiles();
    // Throw Error when the download fails or the reply is not of the expected shape.
    QCoro::Task<AttachmentResponse> downloadAttachment(QString emailId, QString attachmentId);
    QCoro::Task<QList<AttachmentResponse>> downloadAttachments(QString emailId);

    // The notification's text, as shown by the desktop.
    static QString notificationTitle(const Email &email);
    static QString notificationBody(const Email &email);

Q_SIGNALS:
    void update();
    void isLoadingChanged();
    void selectedEmailChanged();
    void isComposeSelectedChanged();
    void isForwardingEmailChanged();
    void isReplyingEmailChanged();
    void selectedEmailMenuChanged();
    void uploadedFilesChanged();

private:
    enum class Move { Archive, Trash, Inbox };
    QCoro::Task<> moveEmail(QString id, Move move);
    void setSelectedEmail(std::shared_ptr<Email> email);

    std::unique_ptr<ApiService> m_apiService;
    EmailListModel m_emails;
    bool m_isLoading = false;
    std::shared_ptr<Email> m_selectedEmail;
    bool m_isComposeSelected = false;
    bool m_isForwardingEmail = false;
    bool m_isReplyingEmail = false;
    SelectedEmailMenu m_selectedEmailMenu = SelectedEmailMenu::inbox;
    QList<PickedFile> m_uploadedFiles;
};
