#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The folder the mailbox shows. Members keep their positions (0 to 6): `lastHeading` selects no
// message and has no caption; it is there so that the folders after it stay at positions 3 to 6.
enum class SelectedEmailMenu {
    inbox,
    sent,
    lastHeading,
    trash,
    draft,
    spam,
    archived,
};

// Every member, in position order.
inline constexpr std::array<SelectedEmailMenu, 7> allSelectedEmailMenus{
    SelectedEmailMenu::inbox, SelectedEmailMenu::sent,  SelectedEmailMenu::lastHeading,
    SelectedEmailMenu::trash, SelectedEmailMenu::draft, SelectedEmailMenu::spam,
    SelectedEmailMenu::archived,
};

// The member's name as written in code: "inbox", "lastHeading"...
QLatin1String selectedEmailMenuName(SelectedEmailMenu menu);
// "SelectedEmailMenu.inbox" and so on.
QString selectedEmailMenuText(SelectedEmailMenu menu);
// The tag word whose messages the member shows; none for lastHeading.
std::optional<QLatin1String> selectedEmailMenuTag(SelectedEmailMenu menu);
// The caption in the mailbox menu ("Inbox", "Archive"...); none for lastHeading.
std::optional<QString> selectedEmailMenuCaption(SelectedEmailMenu menu);
// Whether a message with these tags is listed under the member.
bool selectedEmailMenuSelects(SelectedEmailMenu menu, const QStringList &tags);
