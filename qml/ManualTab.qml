import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import about 1.0

// Manual operation: the PLC link and the machine in counts, the head in user units with its
// teach points, the relay and output bits, and the program's identity, profile and folders.
ColumnLayout {
    id: tab
    spacing: 14

    // Asks the programming service for its configuration and switches the profile.
    signal submitContact()

    Aix { id: about }

    MachinePanel {}

    HeadPanel {}

    BitsPanel {}

    GroupBox {
        title: qsTr("About")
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
        title: qsTr("Profile")
        GridLayout {
            columns: 3
            Label { text: qsTr("Profile") }
            TextField { id: meatField; objectName: "profileField"; text: meat.meat; Layout.preferredWidth: 220 }
            Button { objectName: "switchButton"; text: qsTr("Switch"); onClicked: meat.meat = meatField.text }
            Label { text: qsTr("Mode") }
            ComboBox {
                id: modeBox
                model: ["S4", "S1"]
                currentIndex: Math.max(0, model.indexOf(meat.mode))
                onActivated: meat.mode = currentText
            }
            Item { width: 1 }
            Button {
                text: qsTr("Contact programming service")
                Layout.columnSpan: 3
                onClicked: tab.submitContact()
            }
        }
    }

    GroupBox {
        title: qsTr("Folders and settings")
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
