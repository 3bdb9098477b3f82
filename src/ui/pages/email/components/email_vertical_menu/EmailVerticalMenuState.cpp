/*
 * Presents the fixed entries of kEntries as a list model whose selection follows the mail
 * service's folder. A click sets the folder on the service, and the service's change signal leads
 * to takeSelection, which tells views which rows to redraw. Unread counts arrive the same way
 * through takeUnreadCounts. The m_shown members hold what was last announced, so both can skip
 * rows that did not change.
 */
#include "ui/pages/email/components/email_vertical_menu/EmailVerticalMenuState.h"

#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "platform/registry/ServiceRegistry.h"

EmailVerticalMenuState::EmailVerticalMenuState(QObject *parent)
    : EmailVerticalMenuState(ServiceRegistry::instance().find<EmailService>(), parent)
{
}

EmailVerticalMenuState::EmailVerticalMenuState(EmailService &service, QObject *parent)
    : QAbstractListModel(parent)
    , m_service(&service)
{
    // Filled before the signals are connected, so the first change is compared with the real
    // state, not with -1 and zeros.
    m_shownSelectedChild = selectedChildIndex();
    for (int row = 0; row < rowCount(); ++row)
        m_shownUnread[std::size_t(row)] = unreadCountOf(row);
    connect(&service, &EmailService::selectedEmailMenuChanged, this, &EmailVerticalMenuState::takeSelection);
    connect(service.emailModel(), &EmailListModel::unreadCountsChanged, this, &EmailVerticalMenuState::takeUnreadCounts);
}

int EmailVerticalMenuState::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(kEntries.size());
}

QVariant EmailVerticalMenuState::data(const QModelIndex &index, int role) const
{
    // Also rejects rows out of range, which the unchecked array accesses below rely on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = kEntries[std::size_t(index.row())];
    switch (role) {
    case GlyphRole:
        return QString(QChar(entry.glyph));
    case Qt::DisplayRole:
    case CaptionRole:
        return selectedEmailMenuCaption(entry.menu).value_or(QString());
    case MenuRole:
        return int(entry.menu);
    case IsSelectedRole:
        return handleIsSelected(index.row());
    case UnreadCountRole:
        // The count last announced, so a view never reads a number ahead of its dataChanged.
        return m_shownUnread[std::size_t(index.row())];
    default:
        return {};
    }
}

QHash<int, QByteArray> EmailVerticalMenuState::roleNames() const
{
    return {
        {GlyphRole, "glyph"},
        {CaptionRole, "caption"},
        {MenuRole, "menu"},
        {IsSelectedRole, "isSelected"},
        {UnreadCountRole, "unreadCount"},
    };
}

int EmailVerticalMenuState::selectedChildIndex() const
{
    if (!m_service)
        return -1;
    const SelectedEmailMenu folder = m_service->selectedEmailMenu();
    for (std::size_t row = 0; row < kEntries.size(); ++row) {
        if (kEntries[row].menu == folder)
            return int(row);
    }
    return -1;
}

bool EmailVerticalMenuState::handleIsSelected(int childIndex) const
{
    // Without the test for negative values, -1 would match the -1 that selectedChildIndex returns
    // for a folder without an entry.
    return m_selectedGroupIndex == 0 && childIndex >= 0 && childIndex == selectedChildIndex();
}

void EmailVerticalMenuState::handleChildClick(int childIndex, int groupIndex)
{
    // Checked before anything changes, so a refused click leaves group, folder and open message as
    // they were.
    if (childIndex < 0 || childIndex >= rowCount() || groupIndex < 0 || groupIndex >= kGroupCount || !m_service)
        return;
    const bool groupChanged = m_selectedGroupIndex != groupIndex;
    m_selectedGroupIndex = groupIndex;
    // The service's folder change redraws the rows it moves between (takeSelection).
    m_service->setSelectedEmailMenu(kEntries[std::size_t(childIndex)].menu);
    // handleIsSelected depends on the group, so a new group can change a row even when the folder
    // stays the same and takeSelection has nothing to report.
    if (groupChanged) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {IsSelectedRole});
        Q_EMIT selectionChanged();
    }
    closeOpenMessageLater();
}

void EmailVerticalMenuState::handleExpend(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= kGroupCount)
        return;
    m_expandedGroups[groupIndex] = !m_expandedGroups[groupIndex];
    Q_EMIT expandedGroupsChanged();
    closeOpenMessageLater();
}

void EmailVerticalMenuState::takeSelection()
{
    const int before = m_shownSelectedChild;
    m_shownSelectedChild = selectedChildIndex();
    if (before == m_shownSelectedChild)
        return;
    // Going from inbox to sent announces rows 0 and 2. A side that is -1 has no row to redraw.
    for (const int row : {before, m_shownSelectedChild}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {IsSelectedRole});
    }
    Q_EMIT selectionChanged();
}

void EmailVerticalMenuState::takeUnreadCounts()
{
    for (int row = 0; row < rowCount(); ++row) {
        const int count = unreadCountOf(row);
        if (m_shownUnread[std::size_t(row)] == count)
            continue;
        // Stored before the signal, since views answer it by reading this value through data().
        m_shownUnread[std::size_t(row)] = count;
        Q_EMIT dataChanged(index(row), index(row), {UnreadCountRole});
    }
}

int EmailVerticalMenuState::unreadCountOf(int row) const
{
    if (!m_service)
        return 0;
    // value() falls back to 0 for a folder that has no count.
    return m_service->emailModel()->unreadCounts().value(int(kEntries[std::size_t(row)].menu));
}

void EmailVerticalMenuState::closeOpenMessageLater()
{
    // Queued on the service, which outlives the menu: the message closes even when the menu goes
    // away with the redraw (the page offering the account import instead).
    QMetaObject::invokeMethod(
        m_service.data(), [service = m_service] {
            if (service)
                service->updateSelectedEmail(nullptr);
        },
        Qt::QueuedConnection);
}
