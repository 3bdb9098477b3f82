import QtQuick

// The compose form. Stand-in until the form is built; the phone's bottom sheet and the wide
// mailbox pane show it.
Item {}
