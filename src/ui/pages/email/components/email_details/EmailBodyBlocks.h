#pragma once

#include "domain/email/EmailBodyText.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

// The open message's text as a list of blocks (see email_body_text::PreparedBody), each shown
// by a text view of its own that the list lays out only while it is in sight: a body of 16 MiB
// costs what its first screenful costs, and its memory is its UTF-8 once more.
//
// Preparing a large body (cleaning, cutting) is a pass over all of it, so it runs on a worker
// thread. Meanwhile its first kShownAtOnceBytes, prepared here at once, show: a block's place
// depends only on what comes before it, so when the whole is ready the rows shown stay (the last
// one or two may change) and the rest is inserted behind them. A body no larger than that is
// prepared here at once, whole. Each row's rich text (escaped, links as anchors) is made when
// the view asks for it.
//
// Selection: a block's own view selects within it by mouse and copies that; select-all selects
// every block (`allSelected`) and copyAll() copies the whole body, from the prepared text rather
// than from the views, which hold only what is in sight.
class EmailBodyBlocks : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The body of the open message belongs to its details.")

    // The whole body is prepared (copyAll() copies all of it).
    Q_PROPERTY(bool complete READ isComplete NOTIFY completeChanged)
    Q_PROPERTY(bool allSelected READ allSelected WRITE setAllSelected NOTIFY allSelectedChanged)
    // The colour of links in the text (the theme's link colour, set by the view).
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)

public:
    enum Role { RichTextRole = Qt::UserRole + 1, GapAfterRole, PlainTextRole };

    static constexpr qsizetype kShownAtOnceBytes = 64 * 1024;
    explicit EmailBodyBlocks(QObject *parent = nullptr);

    // Shows this body (a message's UTF-8 text) in place of the one shown.
    void show(QByteArray utf8);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isComplete() const { return m_complete; }
    bool allSelected() const { return m_allSelected; }
    void setAllSelected(bool selected);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);

    // The cleaned text of the whole body, as shown and as copyAll() puts it on the clipboard.
    QString text() const { return m_body.text(); }
    // Puts the whole body on the clipboard as plain text (once it is prepared, when it is not).
    Q_INVOKABLE void copyAll();

Q_SIGNALS:
    void completeChanged();
    void linkColorChanged();
    void allSelectedChanged();
    // Another body is shown: its view starts at the top.
    void replaced();

private:
    QCoro::Task<> prepareWhole(QByteArray utf8, quint64 generation);
    void takeWhole(email_body_text::PreparedBody whole);
    void setComplete(bool complete);

    email_body_text::PreparedBody m_body;
    // The rows the view knows of: while the whole body takes its place, fewer than m_body has.
    int m_rows = 0;
    // The latest body shown: a worker's result for an earlier one is dropped.
    quint64 m_generation = 0;
    bool m_complete = true;
    bool m_allSelected = false;
    QColor m_linkColor = QColor(0xFF2196F3);
    bool m_copyWhenComplete = false;
};
