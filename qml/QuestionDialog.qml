import QtQuick 2.15
import QtQuick.Controls 2.15

// A dialog that asks the operator before a command runs, centred over the screen. Its shade
// takes every press on the tabs and the messages (a press there closes it unanswered), but it
// leaves the header bar out: the machine's Stop there takes the first press whatever is asked,
// and that press closes the dialog unanswered too. Not modal: a modal popup would take every
// press outside itself, the header's as well.
Dialog {
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: false
    dim: true
    focus: true

    // The popup lays its shade over the whole window; a transform, which it leaves alone,
    // moves it below the header.
    Overlay.modeless: Rectangle {
        id: shade
        readonly property real headerHeight: ApplicationWindow.header ? ApplicationWindow.header.height : 0
        color: Palette.dimming
        transform: Translate { y: shade.headerHeight }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onWheel: wheel.accepted = true
        }
    }
}
