#pragma once

#include "platform/notify/NoticeQueue.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the notice banner draws: the notice queue's current notice in the look of its kind.
// `shown` is true from the moment a notice enters until it starts to leave; the view animates
// both moves over `transitionMs` and keeps showing the leaving notice until it is gone.
class NoticeBannerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool active READ isActive NOTIFY noticeChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY noticeChanged)
    // The label of the notice's action button ("Undo"), empty when it offers none.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY noticeChanged)
    Q_PROPERTY(int kind READ kind NOTIFY noticeChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY noticeChanged)
    Q_PROPERTY(QString glyph READ glyph NOTIFY noticeChanged)
    Q_PROPERTY(int textSize READ textSize NOTIFY noticeChanged)
    Q_PROPERTY(bool mediumWeight READ mediumWeight NOTIFY noticeChanged)
    Q_PROPERTY(bool centered READ centered NOTIFY noticeChanged)
    Q_PROPERTY(int cornerRadius READ cornerRadius NOTIFY noticeChanged)
    Q_PROPERTY(int iconSpacing READ iconSpacing NOTIFY noticeChanged)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)
    Q_PROPERTY(int maxWidth READ maxWidth CONSTANT)
    Q_PROPERTY(int marginLeft READ marginLeft CONSTANT)
    Q_PROPERTY(int marginTop READ marginTop CONSTANT)
    Q_PROPERTY(int marginRight READ marginRight CONSTANT)
    Q_PROPERTY(int padding READ padding CONSTANT)

public:
    explicit NoticeBannerState(QObject *parent = nullptr);

    bool isActive() const;
    bool isShown() const;
    QString text() const;
    QString actionLabel() const;
    int kind() const;
    QColor backgroundColor() const;
    QString glyph() const;
    int textSize() const;
    bool mediumWeight() const;
    bool centered() const;
    int cornerRadius() const;
    int iconSpacing() const;
    int transitionMs() const;
    int maxWidth() const;
    int marginLeft() const;
    int marginTop() const;
    int marginRight() const;
    int padding() const;

    // A tap on the notice or a swipe that carried it away.
    Q_INVOKABLE void dismiss();
    // The action button: runs the notice's action and closes the notice.
    Q_INVOKABLE void triggerAction();
    // Tells screen readers that `card` (an alert) now says something new: each notice, also one
    // that replaces another on screen without the card ever hiding.
    Q_INVOKABLE void announce(QObject *card) const;

Q_SIGNALS:
    void noticeChanged();
    void shownChanged();

private:
    NoticeQueue &m_queue;
};
