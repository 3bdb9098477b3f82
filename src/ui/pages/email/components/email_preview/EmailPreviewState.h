#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What one row of the mail list offers, from the message's tags: the labels and tooltips of its
// swipe panes (MailboxState::swipeChoice decides the actions), and how far its face may be
// dragged.
class EmailPreviewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    // Start pane: "Trash", or "Delete" in the trash.
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY tagsChanged)
    Q_PROPERTY(QString startToolTip READ startToolTip NOTIFY tagsChanged)
    // End pane: "Pin" or "Unpin"; none in the trash.
    Q_PROPERTY(bool hasEndPane READ hasEndPane NOTIFY tagsChanged)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY tagsChanged)
    Q_PROPERTY(QString endToolTip READ endToolTip NOTIFY tagsChanged)

public:
    explicit EmailPreviewState(QObject *parent = nullptr);

    const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &tags);

    QString startLabel() const;
    QString startToolTip() const;
    bool hasEndPane() const;
    QString endLabel() const;
    QString endToolTip() const;

    // Where a drag to `offset` leaves the face of a row `width` wide.
    Q_INVOKABLE double clampOffset(double offset, double width) const;

Q_SIGNALS:
    void tagsChanged();

private:
    QStringList m_tags;
};
