import QtQuick 2.15
import QtQuick.Controls 2.15

// A button of the header bar: framed and lighter than the bar, so that it reads as a button and
// not as a word.
Button {
    id: button
    background: Rectangle {
        implicitHeight: 32
        radius: 3
        color: button.down ? palette.midlight : palette.base
        border.color: button.visualFocus ? palette.highlight : palette.mid
        border.width: button.visualFocus ? 2 : 1
        opacity: button.enabled ? 1 : 0.5
    }
}
