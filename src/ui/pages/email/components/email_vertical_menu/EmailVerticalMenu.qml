import QtQuick
import Ostrel

// The folder menu: the group "Emails" with the six folders. The selection follows the mail
// service's folder; choosing a folder shows it in the list and closes the open message
// (EmailVerticalMenuState holds the rules).
Column {
    id: menu

    readonly property EmailVerticalMenuState menuState: folders

    EmailVerticalMenuState {
        id: folders
    }

    OstrelMenuItem {
        objectName: "emailsGroup"
        width: menu.width
        title: "Emails"
        index: 0
        isSelected: folders.selectedGroupIndex === 0
        isExpanded: folders.expandedGroups[0]
        entries: folders
        highlightColor: folders.highlightColor
        onToggleRequested: groupIndex => folders.handleExpend(groupIndex)
        onChildClicked: (childIndex, groupIndex) => folders.handleChildClick(childIndex, groupIndex)
    }
}
