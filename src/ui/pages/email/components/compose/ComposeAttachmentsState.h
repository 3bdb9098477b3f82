#pragma once

#include "ComposeFileListModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class EmailService;

// The strip of files to attach above a message being written: the mail service's list as cards,
// with its count. A card removes its file (and every listed file of the same name).
class ComposeAttachmentsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ComposeFileListModel *model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "2 Attachments" ("1 Attachments" for one).
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)

public:
    explicit ComposeAttachmentsState(QObject *parent = nullptr);
    explicit ComposeAttachmentsState(EmailService &emails, QObject *parent = nullptr);

    ComposeFileListModel *model() { return &m_model; }
    int count() const { return m_model.rowCount(); }
    QString countText() const;

    // A card's tap (rows out of range are ignored).
    Q_INVOKABLE void remove(int row);

Q_SIGNALS:
    void countChanged();

private:
    void follow();

    EmailService &m_emails;
    ComposeFileListModel m_model;
};
