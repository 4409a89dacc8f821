import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "interlocks.js" as Interlocks

// The machine: the PLC's sequences and the outputs, and the head's position, jogs and moves. Distances and points are PLC counts. Every group waits for the open port; values
// read from the machine show as unknown until they have been read since the port opened.
ColumnLayout {
    id: panel
    property MachineLink link
    readonly property bool known: link.known
    // The PLC object checks the clamp and the nozzle before a jog of X or Y longer than this.
    readonly property int longJog: 125
    readonly property string xyBlocked: Math.abs(step.count) > longJog
                                        ? Interlocks.reason(plc.DD00504, plc.DD00506, qsTr("%1 counts").arg(longJog)) : ""
    spacing: 14

    // The PLC's own sequences and the outputs. What ends a sequence (Reset) stands above the
    // page, in the machine bar.
    GroupBox {
        objectName: "machineSequences"
        title: qsTr("Sequences and outputs")
        enabled: panel.link.open
        Layout.fillWidth: true
        GridLayout {
            columns: 6
            MoveButton { text: qsTr("Pick from tray"); link: panel.link; command: ["plc.pick_from_tray"] }
            MoveButton { text: qsTr("Pick from socket"); link: panel.link; command: ["plc.pick_from_socket"] }
            MoveButton { text: qsTr("Place to tray"); link: panel.link; command: ["plc.place_to_tray"] }
            MoveButton { text: qsTr("Place to socket"); link: panel.link; command: ["plc.place_to_socket"] }
            MoveButton { text: qsTr("Probe tray"); link: panel.link; command: ["plc.probe_tray_height"] }
            MoveButton { text: qsTr("Probe socket"); link: panel.link; command: ["plc.probe_socket_height"] }

            OutputBox { text: qsTr("Light"); bitName: "YS002_3"; command: "plc.light" }
            OutputBox { text: qsTr("Suction"); bitName: "YS002_1"; command: "plc.suction" }
            OutputBox { text: qsTr("Buzzer"); bitName: "RS091_1"; command: "plc.buzz" }
            RowLayout {
                Label { text: qsTr("Tray height") }
                Reading { objectName: "trayHeight"; known: panel.link.wordKnown("DD12010"); value: plc.DD12010 }
            }
            RowLayout {
                Label { text: qsTr("Socket height") }
                Reading { objectName: "socketHeight"; known: panel.link.wordKnown("DD12011"); value: plc.DD12011 }
                Layout.columnSpan: 2
            }
        }
    }

    GroupBox {
        objectName: "machinePosition"
        title: qsTr("Head (PLC counts)")
        enabled: panel.link.open
        Layout.fillWidth: true
        GridLayout {
            columns: 13
            columnSpacing: 10
            Label { text: qsTr("X") }
            Reading { objectName: "machineX"; known: panel.link.wordKnown("DD00500"); value: plc.DD00500 }
            Label { text: qsTr("Y") }
            Reading { objectName: "machineY"; known: panel.link.wordKnown("DD00502"); value: plc.DD00502 }
            Label { text: qsTr("Clamp") }
            Reading { objectName: "machineClamp"; known: panel.link.wordKnown("DD00504"); value: plc.DD00504 }
            Label { text: qsTr("Nozzle") }
            Reading { objectName: "machineNozzle"; known: panel.link.wordKnown("DD00506"); value: plc.DD00506 }
            Label { text: qsTr("Axis moving") }
            Reading {
                objectName: "machineAxis"
                known: panel.link.wordKnown("RW0010")
                value: plc.RS010_0 ? qsTr("yes") : qsTr("no")
                longest: qsTr("yes")
            }
            Label { text: qsTr("Door open") }
            Reading {
                objectName: "machineDoor"
                known: panel.link.wordKnown("RW0010")
                value: plc.RS010_5 ? qsTr("yes") : qsTr("no")
                longest: qsTr("yes")
            }
            Button {
                objectName: "readPositions"
                text: qsTr("Read positions")
                onClicked: if (enabled) panel.link.readPositions()
            }
        }
    }

    GroupBox {
        id: machineJogGroup
        objectName: "machineJog"
        title: qsTr("Jog (PLC counts)")
        enabled: panel.link.open
        Layout.fillWidth: true
        GridLayout {
            columns: 5
            Label { text: qsTr("Step") }
            NumberField {
                id: step
                objectName: "machineStep"
                text: "100"
                unit: qsTr("counts")
                minCount: 1
                whenEmpty: qsTr("Step: type the step the jogs take.")
            }

            Label { text: qsTr("Head"); Layout.row: 1; Layout.column: 0 }
            Jog {
                id: left; objectName: "machineLeft"; text: qsTr("\u25C0 Left (+X)")
                targets: [{ "axis": "X", "count": plc.DD00500 + step.count }]
                blocked: panel.xyBlocked
                command: ["plc.moveleft", step.count]
            }
            Jog {
                id: right; objectName: "machineRight"; text: qsTr("\u25B6 Right (\u2212X)")
                targets: [{ "axis": "X", "count": plc.DD00500 - step.count }]
                blocked: panel.xyBlocked
                command: ["plc.moveright", step.count]
            }
            Jog {
                id: rear; objectName: "machineRear"; text: qsTr("\u25B2 Rear (\u2212Y)")
                targets: [{ "axis": "Y", "count": plc.DD00502 - step.count }]
                blocked: panel.xyBlocked
                command: ["plc.moverear", step.count]
            }
            Jog {
                id: front; objectName: "machineFront"; text: qsTr("\u25BC Front (+Y)")
                targets: [{ "axis": "Y", "count": plc.DD00502 + step.count }]
                blocked: panel.xyBlocked
                command: ["plc.movefront", step.count]
            }

            Label { text: qsTr("Clamp, nozzle") }
            Jog {
                id: clampUp; objectName: "machineClampUp"; text: qsTr("\u25B2 Clamp up (\u2212)")
                targets: [{ "axis": qsTr("the clamp"), "count": plc.DD00504 - step.count }]
                command: ["plc.clamp_ascend", step.count]
            }
            Jog {
                id: clampDown; objectName: "machineClampDown"; text: qsTr("\u25BC Clamp down (+)")
                targets: [{ "axis": qsTr("the clamp"), "count": plc.DD00504 + step.count }]
                command: ["plc.clamp_descend", step.count]
            }
            Jog {
                id: nozzleUp; objectName: "machineNozzleUp"; text: qsTr("\u25B2 Nozzle up (\u2212)")
                targets: [{ "axis": qsTr("the nozzle"), "count": plc.DD00506 - step.count }]
                command: ["plc.nozzle_ascend", step.count]
            }
            Jog {
                id: nozzleDown; objectName: "machineNozzleDown"; text: qsTr("\u25BC Nozzle down (+)")
                targets: [{ "axis": qsTr("the nozzle"), "count": plc.DD00506 + step.count }]
                command: ["plc.nozzle_descend", step.count]
            }

            // Below the buttons, on rows of their own: the buttons never move with their text.
            Refusal {
                objectName: "machineJogNote"
                kind: "note"
                // Room for one note of each pair, the longer: with a step up to half the travel
                // only one jog of a pair can be at the travel's end.
                roomFor: [right, front, clampDown, nozzleDown]
                reach: machineJogGroup.availableWidth
                buttons: [left, right, rear, front, clampUp, clampDown, nozzleUp, nozzleDown]
                Layout.columnSpan: 5
            }
            Refusal {
                objectName: "machineJogRefusal"
                reach: machineJogGroup.availableWidth
                buttons: [step, left, right, rear, front, clampUp, clampDown, nozzleUp, nozzleDown]
                Layout.columnSpan: 5
            }
        }
    }

    GroupBox {
        id: machinePointGroup
        objectName: "machinePoint"
        title: qsTr("Move to a point (PLC counts)")
        enabled: panel.link.open
        Layout.fillWidth: true
        // The reasons on a line of their own below: however many lines they take, the fields and
        // the buttons stay where they are under the pointer.
        ColumnLayout {
            spacing: 4
            RowLayout {
                spacing: 10
                Label { text: qsTr("X") }
                NumberField {
                    id: pointX; objectName: "machinePointX"; unit: qsTr("counts"); placeholderText: qsTr("X")
                    minCount: plc.travel_min; maxCount: plc.travel_max
                }
                Label { text: qsTr("Y") }
                NumberField {
                    id: pointY; objectName: "machinePointY"; unit: qsTr("counts"); placeholderText: qsTr("Y")
                    minCount: plc.travel_min; maxCount: plc.travel_max
                }
                MoveButton {
                    id: cameraTo
                    objectName: "machineCameraTo"
                    text: qsTr("Camera to")
                    link: panel.link
                    ready: pointX.acceptable && pointY.acceptable
                    targets: [{ "axis": "X", "count": pointX.count }, { "axis": "Y", "count": pointY.count }]
                    command: ["plc.camerato", pointX.count, pointY.count]
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Moves the camera over the point: the head goes to X, Y as typed.")
                }
                MoveButton {
                    id: nozzleTo
                    objectName: "machineNozzleTo"
                    text: qsTr("Nozzle to")
                    link: panel.link
                    ready: pointX.acceptable && pointY.acceptable
                    // The offset is added before the move.
                    targets: [{ "axis": "X", "count": pointX.count + plc.DD12000 },
                              { "axis": "Y", "count": pointY.count + plc.DD12001 }]
                    command: ["plc.nozzleto", pointX.count, pointY.count]
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Moves the nozzle over the point: adds the nozzle offset (X %1, Y %2 counts, "
                                       + "taught as \"Nozzle offset\" under Teach points) to X and Y, then moves "
                                       + "the head there as Camera to does.").arg(plc.DD12000).arg(plc.DD12001)
                }
            }
            Refusal { objectName: "machinePointRefusal"; reach: machinePointGroup.availableWidth; buttons: [pointX, pointY, cameraTo, nozzleTo] }
        }
    }

    // The outputs show the PLC's bits: unknown until read, and read back after a refused write.
    component OutputBox: BitBox {
        link: panel.link
        // The bit's word, current (YS002_3 is a bit of YW0002, RS091_1 of RW0091).
        known: panel.link.wordKnown(bitName.charAt(0) + "W0" + bitName.substr(2, 3))
        onWriteFailed: panel.link.report(qsTr("%1 could not be switched %2: the PLC did not take the write.")
                                         .arg(text).arg(wanted ? qsTr("on") : qsTr("off")), "error")
    }

    // A jog button: as wide as the others in its column; it takes the step and starts from the
    // position read. One that cannot go past the travel's end says so in a plain note.
    component Jog: MoveButton {
        link: panel.link
        ready: step.acceptable
        targetsKnown: panel.known
        travelIsNote: true
        Layout.fillWidth: true
    }
}
