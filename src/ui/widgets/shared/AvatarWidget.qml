import QtQuick

// The user's avatar: a black circle of radius 20, no picture or initials.
Rectangle {
    width: 40
    height: 40
    radius: 20
    color: "black"
}
