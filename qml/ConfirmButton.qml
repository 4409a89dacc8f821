import QtQuick 2.15
import QtQuick.Controls 2.15

// A button whose command asks first: a dialog says in plain words what will happen, and only its
// button named after the action runs the command. The dialog also works while another command
// waits for the machine.
Button {
    id: button
    property string question
    property string consequence
    property var command: function () {}
    // What the dialog's accepting button says: the action itself, not a bare OK.
    property string actionName: text
    // The dialog's objectName, for a test to accept or reject it.
    property alias dialogName: dialog.objectName

    onClicked: if (enabled) dialog.open()

    QuestionDialog {
        id: dialog
        width: 520
        title: button.question
        footer: DialogButtonBox {
            Button {
                objectName: dialog.objectName + "Accept"
                text: button.actionName
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: dialog.objectName + "Cancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        // Run after the dialog has let go of the mouse: the command may wait for the machine.
        onAccepted: Qt.callLater(button.command)

        Label {
            text: button.consequence
            wrapMode: Text.WordWrap
            width: dialog.availableWidth
        }
    }
}
