#pragma once

#include "domain/email/Attachment.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The attachment cards of one message: name, size text and file-type icon of each, and whether
// its download is under way.
class AttachmentListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by EmailAttachmentsState")

public:
    enum Role {
        FilenameRole = Qt::UserRole + 1,
        SizeTextRole,
        IconSourceRole,
        IconLabelRole,
        BusyRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // A new list resets the model; the same list again changes nothing.
    void setAttachments(const QList<Attachment> &attachments);
    const QList<Attachment> &attachments() const { return m_attachments; }
    // Marks the downloads under way, by attachment id.
    void setBusy(const QString &attachmentId, bool busy);
    bool isBusy(const QString &attachmentId) const { return m_busy.contains(attachmentId); }

    // The icon a card shows for a MIME type: its asset when the program has one, else the default.
    static QString iconSource(const QString &mimeType);
    // "pdf icon" for application/pdf: the part after the last "/".
    static QString iconLabel(const QString &mimeType);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Attachment> m_attachments;
    QSet<QString> m_busy;
};
