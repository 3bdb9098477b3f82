#pragma once

#include "domain/email/constants/SelectedEmailMenu.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

class EmailService;

// The folder menu of the wide mailbox: one group, "Emails", of six folder entries. The rows of
// this model are the entries, in menu order:
//
//   row  glyph   caption    folder
//   0    U+EAFA  "Inbox"    inbox
//   1    U+EAFB  "Draft"    draft
//   2    U+EACE  "Sent"     sent
//   3    U+EB39  "Trash"    trash
//   4    U+EB73  "Spam"     spam
//   5    U+E815  "Archive"  archived
//
// The selected entry is the mail service's folder: a menu created anew (the page offered the
// account import meanwhile, the window crossed the laptop width and back) shows the folder the
// list shows, and a folder set elsewhere moves the selection with it. A folder without an entry
// (`lastHeading`) selects none. Each entry carries its folder's unread count, kept up to date.
//
// Choosing an entry and expanding or collapsing the group close the open message. That happens
// once the click's own handling is over (a queued call on the mail service), so the menu has
// redrawn in its new state before the message pane and the page rebuild for the cleared message.
class EmailVerticalMenuState : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    // The group holding the selected entry (the menu has one group, 0).
    Q_PROPERTY(int selectedGroupIndex READ selectedGroupIndex NOTIFY selectionChanged)
    // The selected entry's row, from the mail service's folder; -1 for a folder not in the menu.
    Q_PROPERTY(int selectedChildIndex READ selectedChildIndex NOTIFY selectionChanged)
    // Whether each group shows its entries; all start expanded. Only the first group is shown.
    Q_PROPERTY(QList<bool> expandedGroups READ expandedGroups NOTIFY expandedGroupsChanged)
    // Glyph and caption of the selected or hovered entry (Material pink 500).
    Q_PROPERTY(QColor highlightColor READ highlightColor CONSTANT)

public:
    enum Role {
        GlyphRole = Qt::UserRole + 1, // the icon font's glyph, as text
        CaptionRole,                  // "Inbox", ...
        MenuRole,                     // the folder's SelectedEmailMenu position
        IsSelectedRole,               // handleIsSelected(row)
        UnreadCountRole,              // unread messages of the folder, listed or not
    };
    Q_ENUM(Role)

    struct Entry
    {
        char16_t glyph;
        SelectedEmailMenu menu;
    };
    static constexpr int kGroupCount = 2;
    static constexpr std::array<Entry, 6> kEntries{{
        {0xEAFA, SelectedEmailMenu::inbox},
        {0xEAFB, SelectedEmailMenu::draft},
        {0xEACE, SelectedEmailMenu::sent},
        {0xEB39, SelectedEmailMenu::trash},
        {0xEB73, SelectedEmailMenu::spam},
        {0xE815, SelectedEmailMenu::archived},
    }};

    // With the registry's mail service (as views create it).
    explicit EmailVerticalMenuState(QObject *parent = nullptr);
    explicit EmailVerticalMenuState(EmailService &service, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int selectedGroupIndex() const { return m_selectedGroupIndex; }
    int selectedChildIndex() const;
    const QList<bool> &expandedGroups() const { return m_expandedGroups; }
    static QColor highlightColor() { return QColor::fromRgba(0xFFE91E63); }

    // Whether the entry is drawn as selected: the selected group is the first and the entry is
    // its selected one.
    Q_INVOKABLE bool handleIsSelected(int childIndex) const;
    // An entry was chosen: the mail service shows its folder, the group becomes the selected
    // one, and the open message closes. Rows outside the menu are ignored.
    Q_INVOKABLE void handleChildClick(int childIndex, int groupIndex);
    // The group's header was worked: it expands or collapses, and the open message closes.
    Q_INVOKABLE void handleExpend(int groupIndex);

Q_SIGNALS:
    void selectionChanged();
    void expandedGroupsChanged();

private:
    void takeSelection();
    void takeUnreadCounts();
    int unreadCountOf(int row) const;
    void closeOpenMessageLater();

    QPointer<EmailService> m_service;
    int m_selectedGroupIndex = 0;
    QList<bool> m_expandedGroups = QList<bool>(kGroupCount, true);
    // What the rows last showed, to tell views only of the rows that changed.
    int m_shownSelectedChild = -1;
    std::array<int, kEntries.size()> m_shownUnread{};
};
