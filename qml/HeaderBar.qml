import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "plain_words.js" as Plain

// Shown above every tab: the link, the machine's run state and its Stop, axis and door, the
// profile and mode, and the count of unread errors. Values read from the PLC show as unknown
// until the port is open and the machine has been read. Why the port could not be opened shows
// whole on a line of its own below them.
ToolBar {
    id: bar
    property MachineLink link
    property Messages messages
    signal showMessages()

    // The bar's own height. Each item of its row stands where it would stand centred in it.
    readonly property real rowHeight: background.implicitHeight
    function topOf(height) { return Math.max(0, (rowHeight - height) / 2) }

    // The link's reason as a line of its own: a capital first, a full stop last.
    function sentence(text) {
        if (text === "")
            return ""
        const capital = text.charAt(0).toUpperCase() + text.slice(1)
        return /[.!?]$/.test(capital) ? capital : capital + "."
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 0

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            // As high as the bar alone, or as its port's lines: nothing in it moves when the
            // reason's line comes or goes, nor when the port's name takes more lines.
            Layout.minimumHeight: bar.rowHeight

            // Each as wide as it asks, whatever the words right of it take: the machine's Stop
            // at its end never moves.
            RowLayout {
                Layout.alignment: Qt.AlignTop
                Layout.minimumWidth: implicitWidth
                spacing: 6
                // The link's lamp, ringed by a spinner while a command moves the machine or waits for
                // it, or a calibration runs (Stop and Reset still work meanwhile).
                Item {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: bar.topOf(implicitHeight)
                    implicitWidth: 28
                    implicitHeight: 28
                    Rectangle {
                        objectName: "linkLamp"
                        anchors.centerIn: parent
                        width: 14; height: 14; radius: 7
                        color: bar.link.status === "open" ? Palette.lampRunning
                               : bar.link.status === "lost" || bar.link.status === "failed" ? Palette.lampAlarm : Palette.lampIdle
                    }
                    BusyIndicator {
                        objectName: "busyIndicator"
                        anchors.fill: parent
                        running: bar.link.busy
                    }
                }
                // Before the words that change, so that it stays under the operator's pointer.
                FramedButton {
                    id: openButton
                    objectName: "openButton"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: bar.topOf(implicitHeight)
                    text: bar.link.open ? qsTr("Close") : qsTr("Open")
                    // As wide for either word.
                    Layout.preferredWidth: Math.max(openMetrics.advanceWidth, closeMetrics.advanceWidth)
                                           + leftPadding + rightPadding
                    TextMetrics { id: openMetrics; font: openButton.font; text: qsTr("Open") }
                    TextMetrics { id: closeMetrics; font: openButton.font; text: qsTr("Close") }
                    onClicked: bar.link.open ? bar.link.closePort() : bar.link.openPort()
                }
                // The link's state over its port, as wide as the longest state, so that nothing
                // beside them moves; a long port name takes more lines.
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: bar.topOf(implicitHeight)
                    spacing: 0
                    Layout.preferredWidth: Math.max(lostMetrics.advanceWidth, failedMetrics.advanceWidth) + 4
                    Layout.fillWidth: false
                    TextMetrics { id: lostMetrics; font.bold: true; text: qsTr("PLC link lost \u2014 press Open") }
                    TextMetrics { id: failedMetrics; font.bold: true; text: qsTr("PLC port could not be opened") }
                    WholeText {
                        objectName: "linkState"
                        text: bar.link.status === "open" ? qsTr("PLC open")
                              : bar.link.status === "lost" ? qsTr("PLC link lost \u2014 press Open")
                              : bar.link.status === "failed" ? qsTr("PLC port could not be opened")
                              : bar.link.status === "opening" ? qsTr("PLC opening\u2026") : qsTr("PLC closed")
                        color: bar.link.status === "lost" || bar.link.status === "failed" ? Palette.error : palette.windowText
                        font.bold: true
                        Layout.fillWidth: true
                    }
                    WholeText {
                        objectName: "linkPort"
                        text: bar.link.portName
                        color: Palette.secondary
                        Layout.fillWidth: true
                    }
                }
                StateLamp {
                    objectName: "runState"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: bar.topOf(implicitHeight)
                    caption: qsTr("Machine")
                    known: bar.link.wordKnown("RW0020")
                    on: plc.RS020_0
                    onText: qsTr("running")
                    offText: qsTr("stopped")
                    onColour: Palette.lampRunning
                    offColour: Palette.lampIdle
                }
                // The machine's Stop, in sight on every tab. It runs off the screen's thread, its
                // frame the next one on the link, whatever else runs or waits.
                FramedButton {
                    objectName: "stopButton"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: bar.topOf(implicitHeight)
                    text: qsTr("Stop machine")
                    enabled: bar.link.open
                    onClicked: if (enabled) bar.link.run("plc.stop", [], undefined, text)
                }
            }
            StateLamp {
                objectName: "axisState"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: bar.topOf(implicitHeight)
                caption: qsTr("Axis")
                known: bar.link.wordKnown("RW0010")
                on: plc.RS010_0
                onText: qsTr("moving")
                offText: qsTr("still")
            }
            StateLamp {
                objectName: "doorState"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: bar.topOf(implicitHeight)
                caption: qsTr("Door")
                known: bar.link.wordKnown("RW0010")
                on: plc.RS010_5
                onText: qsTr("open")
                offText: qsTr("closed")
                onColour: Palette.lampAlarm
            }
            WholeText {
                objectName: "profileState"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: bar.topOf(implicitHeight)
                text: qsTr("Profile %1 \u00B7 %2").arg(meat.meat).arg(meat.mode)
                horizontalAlignment: Text.AlignRight
                Layout.fillWidth: true
                // Whole at the smallest window: the profile and mode say what the machine runs.
                Layout.minimumWidth: Math.min(implicitWidth, 260)
            }

            Button {
                objectName: "unreadErrors"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: bar.topOf(implicitHeight)
                text: qsTr("%n unread error(s)", "", bar.messages.unread)
                flat: bar.messages.unread === 0
                palette.buttonText: bar.messages.unread > 0 ? Palette.error : Palette.secondary
                onClicked: bar.showMessages()
            }
        }

        // The link's own words, plain: the reason is a text from outside, however long.
        WholeText {
            objectName: "linkReason"
            visible: bar.link.status === "failed"
            text: Plain.explain(bar.link.openError) || bar.sentence(bar.link.openError) || qsTr("No reason was given.")
            color: Palette.error
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.bottomMargin: 6
        }
    }
}
