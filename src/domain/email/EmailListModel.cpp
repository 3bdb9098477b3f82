#include "domain/email/EmailListModel.h"

#include "domain/email/constants/EmailTags.h"

int EmailListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_emails.size());
}

QVariant EmailListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Email &email = *m_emails.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SubjectRole:
        return email.subject;
    case IdRole:
        return email.id;
    case PreviewRole:
        return email.emailPreview;
    case ReceivedFromRole:
        return email.receivedFrom;
    case SenderNameRole:
        return email.senderName;
    case ReceivedDateRole:
        return email.receivedDate;
    case TagsRole:
        return email.tags;
    case HasAttachmentsRole:
        return !email.attachments.isEmpty();
    case IsUnreadRole:
        return email.tags.contains(EmailTags::unread);
    case IsPinnedRole:
        return email.tags.contains(EmailTags::pinned);
    default:
        return {};
    }
}

QHash<int, QByteArray> EmailListModel::roleNames() const
{
    return {
        {IdRole, "emailId"},
        {SubjectRole, "subject"},
        {PreviewRole, "emailPreview"},
        {ReceivedFromRole, "receivedFrom"},
        {SenderNameRole, "senderName"},
        {ReceivedDateRole, "receivedDate"},
        {TagsRole, "tags"},
        {HasAttachmentsRole, "hasAttachments"},
        {IsUnreadRole, "isUnread"},
        {IsPinnedRole, "isPinned"},
    };
}

std::shared_ptr<Email> EmailListModel::findFirst(const QString &id) const
{
    for (const auto &email : m_emails) {
        if (email->id == id)
            return email;
    }
    return nullptr;
}

void EmailListModel::replace(QList<std::shared_ptr<Email>> emails)
{
    beginResetModel();
    m_emails = std::move(emails);
    endResetModel();
    Q_EMIT countChanged();
}

void EmailListModel::append(std::shared_ptr<Email> email)
{
    const int row = int(m_emails.size());
    beginInsertRows({}, row, row);
    m_emails.append(std::move(email));
    endInsertRows();
    Q_EMIT countChanged();
}

void EmailListModel::removeAll(const QString &id)
{
    for (qsizetype row = m_emails.size() - 1; row >= 0; --row) {
        if (m_emails.at(row)->id != id)
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_emails.removeAt(row);
        endRemoveRows();
        Q_EMIT countChanged();
    }
}

void EmailListModel::refresh(const Email *email)
{
    for (qsizetype row = 0; row < m_emails.size(); ++row) {
        if (m_emails.at(row).get() == email)
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}
