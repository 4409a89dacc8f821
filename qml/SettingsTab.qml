import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import about 1.0

// Settings: the PLC port, the profile and mode, the program's identity and its folders.
ColumnLayout {
    id: tab
    spacing: 14
    property MachineLink link

    // Asks the programming service for its configuration and switches the profile.
    signal submitContact()

    Aix { id: about }

    GroupBox {
        title: qsTr("PLC port")
        Layout.fillWidth: true
        RowLayout {
            // As wide as the frame, so that the saved setting is cut at its edge.
            width: parent.width
            Label { text: qsTr("Serial port") }
            TextField {
                id: portField
                objectName: "portField"
                text: tab.link.portName
                onTextChanged: tab.link.portName = text
                Layout.preferredWidth: 260
                hoverEnabled: true   // the tip shows on hover wherever the style's default is off
                PlainToolTip {
                    objectName: "portToolTip"
                    visible: portField.hovered
                    text: qsTr("Used by Open in the header; Save keeps it for the next start; the saved setting is %1").arg(wd.serial_port)
                }
            }
            // Kept for the next start, as the setting shown beside it.
            Button {
                objectName: "savePort"
                text: qsTr("Save")
                enabled: portField.text.trim() !== "" && portField.text !== wd.serial_port
                onClicked: if (enabled) wd.serial_port = portField.text
            }
            // A long port name is cut with an ellipsis at the frame's edge, whole while pointed at.
            CutText {
                objectName: "savedPort"
                text: qsTr("saved setting: %1").arg(wd.serial_port)
                color: Palette.secondary
                Layout.fillWidth: true
                Layout.preferredWidth: 0
            }
        }
    }

    ProfileBox {
        Layout.fillWidth: true
        onSubmitContact: tab.submitContact()
    }

    GroupBox {
        title: qsTr("About")
        Layout.fillWidth: true
        GridLayout {
            columns: 2
            Label { text: qsTr("Product") } Label { text: about.product; textFormat: Text.PlainText }
            Label { text: qsTr("Model") } Label { text: about.model; textFormat: Text.PlainText }
            Label { text: qsTr("Company") } Label { text: about.company; textFormat: Text.PlainText }
            Label { text: qsTr("Version") } Label { text: about.version }
            Label { text: qsTr("Built") } Label { text: about.date + " " + about.time }
            Label { text: qsTr("Started") } Label { text: wd.start_time; textFormat: Text.PlainText }
            Label { text: qsTr("Machine") } Label { text: wd.machine_id; textFormat: Text.PlainText }
        }
    }

    GroupBox {
        title: qsTr("Folders and settings")
        Layout.fillWidth: true
        GridLayout {
            columns: 2
            Label { text: qsTr("Installation") } Label { text: wd.dirInst; textFormat: Text.PlainText }
            Label { text: qsTr("Programs") } Label { text: wd.dirBin; textFormat: Text.PlainText }
            Label { text: qsTr("Screen") } Label { text: wd.dirRes; textFormat: Text.PlainText }
            Label { text: qsTr("Data") } Label { text: wd.dirData; textFormat: Text.PlainText }
            Label { text: qsTr("Temporary") } Label { text: wd.dirTemp; textFormat: Text.PlainText }
            Label { text: qsTr("Serial port") } Label { text: wd.serial_port; textFormat: Text.PlainText }
            Label { text: qsTr("Camera region") } Label { text: wd.cam_width + " x " + wd.cam_height }
            Label { text: qsTr("Machine port") } Label { text: wd.machine_port }
            Label { text: qsTr("Machine correction") } Label { text: wd.machine_correct }
            Label { text: qsTr("Start cell") } Label { text: wd.start_cell }
        }
    }
}
