import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "plain_words.js" as Plain

// Shown above every tab: the link, the machine's run state and its Stop, axis and door, the
// profile and mode, and the count of unread errors. Values read from the PLC show as unknown
// until the port is open and the machine has been read. The bar keeps one height whatever it
// shows, so that nothing below it moves: a name or a reason longer than its room is cut, and
// shows whole while the pointer rests on it.
ToolBar {
    id: bar
    property MachineLink link
    property Messages messages
    signal showMessages()

    implicitHeight: background.implicitHeight

    // The link's reason as a line of its own: a capital first, a full stop last.
    function sentence(text) {
        if (text === "")
            return ""
        const capital = text.charAt(0).toUpperCase() + text.slice(1)
        return /[.!?]$/.test(capital) ? capital : capital + "."
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        // Each as wide as it asks, whatever the words right of it take: the machine's Stop
        // at its end never moves.
        RowLayout {
            Layout.minimumWidth: implicitWidth
            spacing: 6
            // The link's lamp, ringed by a spinner while a command moves the machine or waits for
            // it, or a calibration runs (Stop and Reset still work meanwhile).
            Item {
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
                text: bar.link.open ? qsTr("Close") : qsTr("Open")
                // As wide for either word.
                Layout.preferredWidth: Math.max(openMetrics.advanceWidth, closeMetrics.advanceWidth)
                                       + leftPadding + rightPadding
                TextMetrics { id: openMetrics; font: openButton.font; text: qsTr("Open") }
                TextMetrics { id: closeMetrics; font: openButton.font; text: qsTr("Close") }
                onClicked: bar.link.open ? bar.link.closePort() : bar.link.openPort()
            }
            // The link's state over the port the link has open or, when Open could not, over the reason,
            // as wide as the longest state, so that nothing beside them moves.
            ColumnLayout {
                spacing: 0
                Layout.preferredWidth: Math.max(lostMetrics.advanceWidth, failedMetrics.advanceWidth) + 4
                Layout.fillWidth: false
                TextMetrics { id: lostMetrics; font.bold: true; text: qsTr("PLC link lost \u2014 press Open") }
                TextMetrics { id: failedMetrics; font.bold: true; text: qsTr("PLC port could not be opened") }
                CutText {
                    objectName: "linkState"
                    text: bar.link.status === "open" ? qsTr("PLC open")
                          : bar.link.status === "lost" ? qsTr("PLC link lost \u2014 press Open")
                          : bar.link.status === "failed" ? qsTr("PLC port could not be opened")
                          : bar.link.status === "opening" ? qsTr("PLC opening\u2026") : qsTr("PLC closed")
                    color: bar.link.status === "lost" || bar.link.status === "failed" ? Palette.error : palette.windowText
                    font.bold: true
                    Layout.fillWidth: true
                }
                // The port the link has open (or lost), as the link says: not the one being typed
                // on the Settings tab, nor one that Open tried and could not open.
                CutText {
                    objectName: "linkPort"
                    visible: bar.link.status !== "failed"
                    text: bar.link.status === "open" || bar.link.status === "lost" ? plc.port_name : ""
                    color: Palette.secondary
                    Layout.fillWidth: true
                }
                // The link's own words, plain: the reason is a text from outside, however long. The
                // message list has it whole too.
                CutText {
                    objectName: "linkReason"
                    visible: bar.link.status === "failed"
                    text: Plain.explain(bar.link.openError) || bar.sentence(bar.link.openError) || qsTr("No reason was given.")
                    color: Palette.error
                    Layout.fillWidth: true
                }
            }
            StateLamp {
                objectName: "runState"
                caption: qsTr("Machine")
                known: bar.link.wordKnown("RW0020")
                on: plc.RS020_0
                onText: qsTr("running")
                offText: qsTr("stopped")
                onColour: Palette.lampRunning
                offColour: Palette.lampIdle
                // The one word that says a Stop did not stop the machine.
                alarm: bar.link.notStopped
                alarmText: qsTr("not stopped")
            }
            // The machine's Stop, in sight on every tab. It runs off the screen's thread, its
            // frame the next one on the link, whatever else runs or waits. Once a port has been
            // open it stays enabled: on a closed port it opens that port again first.
            FramedButton {
                id: stopMachine
                objectName: "stopButton"
                text: qsTr("Stop machine")
                enabled: bar.link.open || bar.link.wasOpen
                onClicked: if (enabled) bar.link.stopMachine(text)
                // Every press let go on it is a Stop: the button takes the second press of a double
                // click as no click, so its release clicks here.
                property bool secondPress: false
                onDoubleClicked: secondPress = true
                onCanceled: secondPress = false
                onReleased: if (secondPress) { secondPress = false; clicked() }
            }
            // What the Stop interrupts closes, once it has gone: a failed vision request's box too.
            Connections { target: stopMachine; function onClicked() { vision.close_failure_box() } }
        }
        // The axis over the door, so that the bar has room for a long profile name.
        ColumnLayout {
            spacing: 0
            Layout.minimumWidth: implicitWidth
            TextMetrics { id: axisCaption; text: qsTr("Axis") }
            TextMetrics { id: doorCaption; text: qsTr("Door") }
            StateLamp {
                objectName: "axisState"
                caption: qsTr("Axis")
                captionWidth: Math.max(axisCaption.advanceWidth, doorCaption.advanceWidth)
                known: bar.link.wordKnown("RW0010")
                on: plc.RS010_0
                onText: qsTr("moving")
                offText: qsTr("still")
            }
            StateLamp {
                objectName: "doorState"
                caption: qsTr("Door")
                captionWidth: Math.max(axisCaption.advanceWidth, doorCaption.advanceWidth)
                known: bar.link.wordKnown("RW0010")
                on: plc.RS010_5
                onText: qsTr("open")
                offText: qsTr("closed")
                onColour: Palette.lampAlarm
            }
        }
        // What the bar leaves: a long profile name is cut rather than push the errors away.
        CutText {
            objectName: "profileState"
            text: qsTr("Profile %1 \u00B7 %2").arg(meat.meat).arg(meat.mode)
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            Layout.minimumWidth: 40
        }

        Button {
            objectName: "unreadErrors"
            Layout.minimumWidth: implicitWidth
            text: qsTr("%n unread error(s)", "", bar.messages.unread)
            flat: bar.messages.unread === 0
            palette.buttonText: bar.messages.unread > 0 ? Palette.error : Palette.secondary
            onClicked: bar.showMessages()
        }
    }
}
