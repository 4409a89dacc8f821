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
                    implicitWidth: 820
                    implicitHeight: 120
                    clip: true
                    model: errors
                    delegate: Label { text: model.when + "  " + model.message; color: "firebrick" }
                }
            }

            MachinePanel {}

            BitsPanel {}

            GroupBox {
                title: qsTr("About")
                GridLayout {
                    columns: 2
                    Label { text: qsTr("Product") } Label { text: about.product }
                    Label { text: qsTr("Model") } Label { text: about.model }
                    Label { text: qsTr("Company") } Label { text: about.company }
                    Label { text: qsTr("Version") } Label { text: about.version }
                    Label { text: qsTr("Built") } Label { text: about.date + " " + about.time }
                    Label { text: qsTr("Started") } Label { text: wd.start_time }
                    Label { text: qsTr("Machine") } Label { text: wd.machine_id }
                }
            }

            GroupBox {
                title: qsTr("Profile")
                GridLayout {
                    columns: 3
                    Label { text: qsTr("Profile") }
                    TextField { id: meatField; text: meat.meat; Layout.preferredWidth: 220 }
                    Button { text: qsTr("Switch"); onClicked: meat.meat = meatField.text }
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
                    Label { text: qsTr("Installation") } Label { text: wd.dirInst }
                    Label { text: qsTr("Programs") } Label { text: wd.dirBin }
                    Label { text: qsTr("Screen") } Label { text: wd.dirRes }
                    Label { text: qsTr("Data") } Label { text: wd.dirData }
                    Label { text: qsTr("Temporary") } Label { text: wd.dirTemp }
                    Label { text: qsTr("Serial port") } Label { text: wd.serial_port }
                    Label { text: qsTr("Camera region") } Label { text: wd.cam_width + " x " + wd.cam_height }
                    Label { text: qsTr("Machine port") } Label { text: wd.machine_port }
                    Label { text: qsTr("Machine correction") } Label { text: wd.machine_correct }
                    Label { text: qsTr("Start cell") } Label { text: wd.start_cell }
                }
            }
        }
    }
}
