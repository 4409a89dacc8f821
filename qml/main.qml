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

    // The PLC's errors and refusals arrive through the head, which relays them.
    Connections {
        target: head
        function onErrorFound(text) { root.report(text) }
    }

    Connections {
        target: eye
        function onErrorFound(text) { root.report(text) }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        GroupBox {
            title: qsTr("Messages (newest first)")
            Layout.fillWidth: true
            ListView {
                objectName: "messages"
                implicitWidth: 820
                implicitHeight: 100
                clip: true
                model: errors
                delegate: Label { text: model.when + "  " + model.message; color: "firebrick"; textFormat: Text.PlainText }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            TabBar {
                id: tabs
                Layout.fillWidth: true
                TabButton { text: qsTr("Production") }
                TabButton { text: qsTr("Manual") }
                TabButton { text: qsTr("Camera") }
            }
            // A command is moving the machine or waiting for it; Stop and Reset still work.
            BusyIndicator {
                objectName: "busyIndicator"
                running: plc.busy
                Layout.preferredHeight: tabs.height
                Layout.preferredWidth: tabs.height
                ToolTip.visible: running && hovered
                ToolTip.text: qsTr("The machine is running a command")
            }
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            ScrollView {
                clip: true
                ProductionTab {}
            }

            ScrollView {
                clip: true
                ManualTab { onSubmitContact: root.submitContact() }
            }

            ScrollView {
                clip: true
                CameraTab {}
            }
        }
    }
}
