import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.folderlistmodel 2.12

// The job profile: chosen from the profiles that exist (each a folder of the settings folder)
// or typed, a new name only once the operator confirmed it; the profile's mode; and the
// programming service's configuration.
GroupBox {
    id: box
    title: qsTr("Profile")

    // Asks the programming service for its configuration and switches the profile.
    signal submitContact()

    // The folder's URL, each part of the path escaped ("#" or "%" in a name stay part of it).
    function folderUrl(path) {
        const parts = path.split("/").map(encodeURIComponent).join("/")
        return "file://" + (path.charAt(0) === "/" ? "" : "/") + parts
    }

    function exists(name) {
        if (name === meat.meat)   // its folder may not be written yet
            return true
        for (let i = 0; i < profiles.count; ++i)
            if (profiles.get(i, "fileName") === name)
                return true
        return false
    }

    // The profile object refuses a bad name and reports it itself.
    function switchTo(name) {
        meat.meat = name
        if (meat.meat === name)
            nameField.clear()
    }

    // A new name is checked by the profile object's own rule before anyone is asked to create it.
    function submit(name) {
        if (exists(name)) {
            switchTo(name)
            return
        }
        refusal.text = meat.nameRefusal(name)
        if (refusal.text !== "")
            return
        confirmNew.name = name
        confirmNew.open()
    }

    FolderListModel {
        id: profiles
        folder: box.folderUrl(wd.dirData + "/vantora-kr71")
        showFiles: false
        showDirs: true
        showDotAndDotDot: false
    }

    GridLayout {
        columns: 3
        columnSpacing: 10

        Label { text: qsTr("Profile") }
        ComboBox {
            id: profileList
            objectName: "profileList"
            model: profiles
            textRole: "fileName"
            displayText: meat.meat
            Layout.preferredWidth: 260
            onActivated: box.switchTo(textAt(index))
            delegate: ItemDelegate {
                width: profileList.width
                highlighted: profileList.highlightedIndex === index
                contentItem: WholeText { text: model.fileName }
            }
        }
        Label { text: qsTr("switches at once"); color: Palette.secondary }

        Label { text: qsTr("Or type a name") }
        TextField {
            id: nameField
            objectName: "profileField"
            placeholderText: qsTr("existing or new profile")
            Layout.preferredWidth: 260
            onAccepted: if (text.length > 0) box.submit(text)
            onTextChanged: refusal.text = ""
        }
        Button {
            objectName: "switchButton"
            text: qsTr("Switch")
            enabled: nameField.text.length > 0
            onClicked: box.submit(nameField.text)
        }

        // The refusal's row is kept one line high when empty, so that the Mode row below does
        // not move when a refusal of one line comes; the text reaches to the frame.
        Item {
            Layout.row: 2
            Layout.column: 1
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            implicitHeight: refusal.implicitHeight
            WholeText {
                id: refusal
                objectName: "profileRefusal"
                width: box.availableWidth - parent.x
                color: Palette.refusal
                visible: text !== ""
            }
        }

        Label { text: qsTr("Mode") }
        ComboBox {
            objectName: "profileMode"
            model: ["S4", "S1"]
            currentIndex: Math.max(0, model.indexOf(meat.mode))
            // A refused switch leaves the mode as it was: shown again as it is.
            onActivated: {
                meat.mode = currentText
                currentIndex = Qt.binding(function () { return Math.max(0, model.indexOf(meat.mode)) })
            }
        }
        Button {
            objectName: "contactButton"
            text: qsTr("Contact programming service")
            onClicked: box.submitContact()
        }
    }

    QuestionDialog {
        id: confirmNew
        objectName: "newProfileDialog"
        property string name
        title: qsTr("New profile")
        // Not elided, unlike the style's title: that one loops on the dialog's width.
        header: Label {
            text: confirmNew.title
            font.bold: true
            padding: 12
        }
        // Buttons that say what they do.
        footer: DialogButtonBox {
            Button {
                objectName: "createProfile"
                text: qsTr("Create")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "cancelProfile"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        Label {
            objectName: "newProfileQuestion"
            text: qsTr("Create the new profile %1?").arg(confirmNew.name)
            textFormat: Text.PlainText
        }
        onAccepted: box.switchTo(name)
    }
}
