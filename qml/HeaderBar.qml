import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "plain_words.js" as Plain

// Shown above every tab: the link, the machine's run state, axis and door, the profile and
// mode, and the count of unread errors. Values read from the PLC show as unknown until the
// port is open and the machine has been read.
ToolBar {
    id: bar
    property MachineLink link
    property Messages messages
    signal showMessages()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        RowLayout {
            spacing: 6
            // The link's lamp, ringed by a spinner while a command moves the machine or waits for
            // it (Stop and Reset still work meanwhile).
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
            Button {
                id: openButton
                objectName: "openButton"
                text: bar.link.open ? qsTr("Close") : qsTr("Open")
                // As wide for either word.
                Layout.preferredWidth: Math.max(openMetrics.advanceWidth, closeMetrics.advanceWidth)
                                       + leftPadding + rightPadding
                TextMetrics { id: openMetrics; font: openButton.font; text: qsTr("Open") }
                TextMetrics { id: closeMetrics; font: openButton.font; text: qsTr("Close") }
                onClicked: bar.link.open ? bar.link.closePort() : bar.link.openPort()
                // Framed and lighter than the bar, so that it reads as a button and not as a word.
                background: Rectangle {
                    implicitWidth: 64
                    implicitHeight: 32
                    radius: 3
                    color: openButton.down ? palette.midlight : palette.base
                    border.color: openButton.visualFocus ? palette.highlight : palette.mid
                    border.width: openButton.visualFocus ? 2 : 1
                }
            }
            Label {
                id: linkState
                objectName: "linkState"
                readonly property string why: Plain.explain(bar.link.openError) || bar.link.openError
                                               || qsTr("no reason given")
                text: bar.link.status === "open" ? qsTr("PLC open")
                      : bar.link.status === "lost" ? qsTr("PLC link lost \u2014 press Open")
                      : bar.link.status === "failed" ? qsTr("PLC port could not be opened: %1").arg(why)
                      : bar.link.status === "opening" ? qsTr("PLC opening\u2026") : qsTr("PLC closed")
                textFormat: Text.PlainText
                color: bar.link.status === "lost" || bar.link.status === "failed" ? Palette.error : palette.windowText
                font.bold: true
                elide: Text.ElideRight
                // As wide as the longest of its short texts, so that nothing beside it moves; a
                // reason cut short shows whole in its tool tip.
                Layout.preferredWidth: lostMetrics.advanceWidth + 4
                TextMetrics { id: lostMetrics; font.bold: true; text: qsTr("PLC link lost \u2014 press Open") }
                HoverHandler { id: stateHover }
                // Plain, and wrapped to the window: the reason is a text from outside, however long.
                PlainToolTip {
                    objectName: "linkStateTip"
                    visible: linkState.truncated && stateHover.hovered
                    text: linkState.text
                }
            }
            Label {
                objectName: "linkPort"
                text: bar.link.portName
                textFormat: Text.PlainText
                color: Palette.secondary
                elide: Text.ElideMiddle
                // Cut first when the window is narrow.
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                Layout.maximumWidth: 120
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
        }
        StateLamp {
            objectName: "axisState"
            caption: qsTr("Axis")
            known: bar.link.wordKnown("RW0010")
            on: plc.RS010_0
            onText: qsTr("moving")
            offText: qsTr("still")
        }
        StateLamp {
            objectName: "doorState"
            caption: qsTr("Door")
            known: bar.link.wordKnown("RW0010")
            on: plc.RS010_5
            onText: qsTr("open")
            offText: qsTr("closed")
            onColour: Palette.lampAlarm
        }
        Label {
            objectName: "profileState"
            text: qsTr("Profile %1 \u00B7 %2").arg(meat.meat).arg(meat.mode)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            // Whole at the smallest window: the profile and mode say what the machine runs.
            Layout.minimumWidth: Math.min(implicitWidth, 260)
        }

        Button {
            objectName: "unreadErrors"
            text: qsTr("%n unread error(s)", "", bar.messages.unread)
            flat: bar.messages.unread === 0
            palette.buttonText: bar.messages.unread > 0 ? Palette.error : Palette.secondary
            onClicked: bar.showMessages()
        }
    }
}
