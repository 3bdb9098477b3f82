#pragma once

#include "AttachmentListModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class Email;
class EmailService;
class SaveFileDialog;

// The attachments strip of the selected message and its downloads. A card saves its file where
// the user chooses in the save dialog; "Download All" saves every attachment as one ZIP archive.
// Files are written whole or not at all (an earlier file at the path stays as it was), names
// from the server are reduced to plain file names, and the decoding, packing and writing run on
// a worker thread. Each download keeps the message it was started for, whatever is selected
// meanwhile, and tells its outcome in a notice; a cancelled dialog says nothing.
class EmailAttachmentsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AttachmentListModel *model READ model CONSTANT)
    // "2 Attachments" ("1 Attachments" for one).
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool downloadingAll READ isDownloadingAll NOTIFY downloadingAllChanged)

public:
    explicit EmailAttachmentsState(QObject *parent = nullptr);
    EmailAttachmentsState(EmailService &emails, SaveFileDialog &dialog, QObject *parent = nullptr);

    AttachmentListModel *model() { return &m_model; }
    int count() const { return m_model.rowCount(); }
    QString countText() const;
    bool isDownloadingAll() const { return m_downloadingAll; }

    // A card: saves that attachment (ignored while it is being saved).
    Q_INVOKABLE void download(int row);
    // "Download All" (ignored while an archive is being saved).
    Q_INVOKABLE void downloadAll();

Q_SIGNALS:
    void countChanged();
    void downloadingAllChanged();

private:
    void follow();
    QCoro::Task<> saveOne(std::shared_ptr<Email> email, Attachment attachment, int position);
    QCoro::Task<> saveAll(std::shared_ptr<Email> email);
    void setDownloadingAll(bool downloading);

    EmailService &m_emails;
    SaveFileDialog &m_dialog;
    std::shared_ptr<Email> m_email;
    AttachmentListModel m_model;
    bool m_downloadingAll = false;
};
