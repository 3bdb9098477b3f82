#pragma once

#include "domain/email/Email.h"

#include <QAbstractListModel>

#include <memory>

// The mailbox in memory as a list model: the records themselves are the store's shared
// instances. A message delivered twice is listed twice; lookups go by id.
class EmailListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubjectRole,
        PreviewRole,
        ReceivedFromRole,
        SenderNameRole,
        ReceivedDateRole,
        TagsRole,
        HasAttachmentsRole,
        IsUnreadRole,
        IsPinnedRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<std::shared_ptr<Email>> &emails() const { return m_emails; }
    std::shared_ptr<Email> at(qsizetype row) const { return m_emails.value(row); }
    // The first record with that id, or null.
    std::shared_ptr<Email> findFirst(const QString &id) const;

    void replace(QList<std::shared_ptr<Email>> emails);
    void append(std::shared_ptr<Email> email);
    // Removes every record with that id.
    void removeAll(const QString &id);
    // Tells the views that the rows holding this record changed (its tags, say).
    void refresh(const Email *email);

Q_SIGNALS:
    void countChanged();

private:
    QList<std::shared_ptr<Email>> m_emails;
};
