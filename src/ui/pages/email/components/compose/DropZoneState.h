#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class EmailService;

// A drop target for files over an editing area. While a drag of files is over it, `isDragging`
// holds and the zone shows where to drop; dropped files go to the mail service's checks (see
// compose_files::attach), which say in a notice why a drop was refused.
class DropZoneState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)

public:
    explicit DropZoneState(QObject *parent = nullptr);
    explicit DropZoneState(EmailService &emails, QObject *parent = nullptr);

    bool isDragging() const { return m_isDragging; }

    Q_INVOKABLE void dragEntered();
    Q_INVOKABLE void dragLeft();
    // The dropped items in the order the platform gives them; ends the drag first.
    Q_INVOKABLE void drop(const QList<QUrl> &urls);

Q_SIGNALS:
    void isDraggingChanged();

private:
    void setDragging(bool dragging);

    EmailService &m_emails;
    bool m_isDragging = false;
};
