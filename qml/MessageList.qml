import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The message list under the tabs: newest first, coloured by severity, repeats folded, the
// plain words beside a raw code; its own scroll bar.
Pane {
    id: pane
    property Messages messages
    // What closing waits for: shown above the list, so that the newest messages stay in sight.
    property alias notice: closing.text
    padding: 6

    readonly property var colours: ({ "error": Palette.error, "warning": Palette.warning, "info": Palette.info })
    readonly property var severityWords: ({ "error": qsTr("Error"), "warning": qsTr("Warning"), "info": qsTr("Info") })

    // The fixed columns' widths: the widest text each can hold.
    readonly property font timeFont: Qt.font({ family: "monospace" })
    readonly property real timeWidth: timeMetrics.advanceWidth
    readonly property real severityWidth: Math.max(errorMetrics.advanceWidth, warningMetrics.advanceWidth,
                                                   infoMetrics.advanceWidth)
    readonly property real repeatsWidth: repeatsMetrics.advanceWidth
    TextMetrics { id: timeMetrics; font: pane.timeFont; text: "00:00:00" }
    TextMetrics { id: errorMetrics; font.bold: true; text: pane.severityWords.error }
    TextMetrics { id: warningMetrics; font.bold: true; text: pane.severityWords.warning }
    TextMetrics { id: infoMetrics; font.bold: true; text: pane.severityWords.info }
    // Up to the list's capacity.
    TextMetrics { id: repeatsMetrics; font.bold: true; text: "x 9999" }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Messages (newest first)"); font.bold: true; Layout.fillWidth: true }
            Label {
                text: qsTr("%n unread error(s)", "", pane.messages.unread)
                color: Palette.error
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

        ClosingNotice {
            id: closing
            objectName: "closingWait"
            Layout.fillWidth: true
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
                // Time, severity and count keep their columns whatever the text, so that the
                // texts start one under the other; a long text takes more lines, beside which
                // they stand at the top.
                Label {
                    objectName: "messageTime"
                    text: model.when
                    color: Palette.secondary
                    font: pane.timeFont
                    Layout.preferredWidth: pane.timeWidth
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    objectName: "messageSeverity"
                    text: pane.severityWords[model.severity]
                    color: pane.colours[model.severity]
                    font.bold: true
                    Layout.preferredWidth: pane.severityWidth
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    objectName: "messageRepeats"
                    text: model.repeats > 1 ? "x " + model.repeats : ""
                    font.bold: true
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: pane.repeatsWidth
                    Layout.alignment: Qt.AlignTop
                }
                WholeText {
                    objectName: "messageText"
                    text: model.message
                    color: pane.colours[model.severity]
                    Layout.maximumWidth: list.width * 0.55
                    Layout.alignment: Qt.AlignTop
                }
                // A folded message's first time: the time column shows its newest.
                Label {
                    objectName: "messageFirst"
                    text: qsTr("first at %1").arg(model.first)
                    visible: model.repeats > 1
                    color: Palette.secondary
                    Layout.alignment: Qt.AlignTop
                }
                WholeText {
                    objectName: "messagePlain"
                    text: model.plain
                    visible: model.plain !== ""
                    color: Palette.info
                    font.italic: true
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                }
                // Takes what the texts leave, so that they stay at the left.
                Item { Layout.fillWidth: true; visible: model.plain === "" }
            }
        }
    }
}
