import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import about 1.0

ApplicationWindow {
    id: root
    visible: true
    width: 900
    height: 640
    title: about.product + " — " + about.model

    // Asks the programming service for its configuration and switches the profile.
    signal submitContact()

    Aix { id: about }

    ListModel { id: errors }

    function report(text) {
        errors.insert(0, { "when": new Date().toLocaleTimeString(), "message": text })
    }

    Connections {
        target: meat
        function onErrorFound(text) { root.report(text) }
        function onReloaded() { root.report(qsTr("Profile reloaded: ") + meat.meat + " / " + meat.mode) }
    }

    Connections {
        target: plc
        function onErrorFound(text) { root.report(text) }
    }

    Connections {
        target: eye
        function onErrorFound(text) { root.report(text) }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 12

        ColumnLayout {
            spacing: 14

            GroupBox {
                title: qsTr("Messages (newest first)")
                Layout.fillWidth: true
                ListView {
                    objectName: "messages"
                    implicitWidth: 820
                    implicitHeight: 120
                    clip: true
                    model: errors
                    delegate: Label { text: model.when + "  " + model.message; color: "firebrick"; textFormat: Text.PlainText }
                }
            }

            MachinePanel {}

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
                        onClicked: root.submitContact()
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
    }
}
