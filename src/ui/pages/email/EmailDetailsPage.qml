import QtQuick
import Ostrel

// One message on its own screen ("/emails/:id", narrow windows). Stand-in until the details
// page is built; `emailId` is the route's id.
Rectangle {
    property string emailId

    color: Theme.backgroundColor
}
