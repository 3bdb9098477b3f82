pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// One collapsible group of the mailbox menu: a header (the selection bar when the group holds
// the selected entry, the title in capitals, the expand glyph) and below it the group's entries
// from `entries` (a model with the roles glyph, caption, isSelected and unreadCount). The group
// keeps no state: working the header asks for `toggleRequested`, choosing an entry tells
// `childClicked`; the owner's state decides.
Column {
    id: group

    property string title
    property int index: 0
    property bool isExpanded: true
    property bool isSelected: false
    property var entries
    property color highlightColor

    signal toggleRequested(int groupIndex)
    signal childClicked(int childIndex, int groupIndex)

    AbstractButton {
        id: header
        objectName: "menuGroupHeader"
        width: group.width
        implicitHeight: 40
        // The focus ring clear of the column's right edge.
        rightInset: 8
        text: group.title
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        Accessible.description: group.isExpanded ? "Expanded" : "Collapsed"
        Accessible.checkable: true
        Accessible.checked: group.isExpanded

        onClicked: group.toggleRequested(group.index)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }

        background: Item {
            FocusRing {
                shown: header.visualFocus
            }
        }

        contentItem: Item {
            OstrelSelectedBorder {
                id: selectionSlot
                objectName: "menuGroupSelection"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                // The slot keeps its width when the bar is not drawn.
                opacity: group.isSelected ? 1 : 0
            }

            Text {
                objectName: "menuGroupTitle"
                anchors.left: selectionSlot.right
                anchors.right: expandGlyph.left
                anchors.verticalCenter: parent.verticalCenter
                text: group.title.toUpperCase()
                elide: Text.ElideRight
                font.pixelSize: 13
                font.bold: true
                font.letterSpacing: 0.5
                color: Theme.readable(Theme.menuItemColor, Theme.surfaceColor)
            }

            Text {
                id: expandGlyph
                objectName: "menuGroupGlyph"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: group.isExpanded ? "\uE838" : "\uE836"
                font.family: "OstrelIcons"
                font.pixelSize: 20
                color: Theme.iconColor
            }
        }
    }

    // The entries show or vanish at once; the group's height follows in 100 ms (only when the
    // group is expanded or collapsed, not while its entries are first laid out).
    Item {
        id: body
        objectName: "menuGroupBody"
        width: group.width
        // Room above the entries for the first one's focus ring.
        height: entryColumn.y + entryColumn.implicitHeight + 20
        clip: true

        states: State {
            name: "collapsed"
            when: !group.isExpanded
            PropertyChanges {
                target: body
                height: 0
            }
        }

        transitions: Transition {
            NumberAnimation {
                property: "height"
                duration: 100
                // Fast out, slow in.
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0]
            }
        }

        Column {
            id: entryColumn
            y: 4
            width: parent.width
            visible: group.isExpanded
            spacing: 15

            Repeater {
                model: group.entries

                delegate: OstrelInnerMenuItem {
                    required property int index
                    required glyph
                    required caption
                    required isSelected
                    required unreadCount

                    width: entryColumn.width
                    highlightColor: group.highlightColor
                    onClicked: group.childClicked(index, group.index)
                }
            }
        }
    }
}
