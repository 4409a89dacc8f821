import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The message list under the tabs: newest first, coloured by severity, repeats folded, the
// plain words beside a raw code; its own scroll bar.
Pane {
    id: pane
    property Messages messages
    padding: 6

    readonly property var colours: ({ "error": "firebrick", "warning": "darkorange", "info": "#404040" })

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Messages (newest first)"); font.bold: true; Layout.fillWidth: true }
            Label {
                text: qsTr("%n unread error(s)", "", pane.messages.unread)
                color: "firebrick"
                visible: pane.messages.unread > 0
            }
            Button {
                objectName: "markMessagesRead"
                text: qsTr("Mark read")
                enabled: pane.messages.unread > 0
                onClicked: pane.messages.markRead()
            }
            Button {
                objectName: "clearMessages"
                text: qsTr("Clear")
                enabled: list.count > 0
                onClicked: pane.messages.clear()
            }
        }

        ListView {
            id: list
            objectName: "messages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: pane.messages.model
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: RowLayout {
                width: ListView.view.width - 12
                spacing: 10
                Label { text: model.when; color: "gray"; font.family: "monospace" }
                Label {
                    text: model.severity === "error" ? qsTr("Error") : model.severity === "warning" ? qsTr("Warning") : qsTr("Info")
                    color: pane.colours[model.severity]
                    font.bold: model.severity === "error"
                    Layout.preferredWidth: 60
                }
                Label {
                    text: model.message
                    textFormat: Text.PlainText
                    color: pane.colours[model.severity]
                    elide: Text.ElideRight
                    Layout.maximumWidth: list.width * 0.55
                }
                Label {
                    objectName: "messageRepeats"
                    text: "x " + model.repeats
                    visible: model.repeats > 1
                    font.bold: true
                }
                Label {
                    text: model.plain
                    textFormat: Text.PlainText
                    visible: model.plain !== ""
                    color: "#404040"
                    font.italic: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
