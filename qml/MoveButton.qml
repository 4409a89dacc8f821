import QtQuick 2.15
import QtQuick.Controls 2.15

// A button for a command that moves the head or runs one of the PLC's sequences. It acts only
// while enabled (its input acceptable, the port open), however the click comes; afterwards it
// reads the positions back, so that the screen shows where the machine is.
Button {
    id: button
    property MachineLink link
    property var command: function () {}

    // The command waits for the machine: run it after the click has been handled, so that this
    // button lets go of the mouse and the operator's next click (Stop, Reset) goes where it is
    // aimed.
    onClicked: if (enabled) Qt.callLater(run)

    function run() {
        if (!enabled)
            return
        command()
        link.readBack()
    }
}
