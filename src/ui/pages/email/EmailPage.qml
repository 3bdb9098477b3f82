import QtQuick
import Ostrel

// The mailbox screen ("/emails"). Stand-in until the mailbox page is built.
Rectangle {
    color: Theme.backgroundColor
}
