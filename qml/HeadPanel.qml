import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "units.js" as Units
import "interlocks.js" as Interlocks

// The head in user units: its position, jogs and moves, and the teach points taken from the
// head's current position. X and Y are user units, the clamp travel units, the nozzle degrees;
// the head turns each into PLC counts with its own factor.
ColumnLayout {
    id: panel
    property MachineLink link
    spacing: 14

    function fixed(v) { return Number(v).toFixed(2) }
    // The head checks the clamp and the nozzle before a jog of X or Y longer than this.
    readonly property real longJog: 5.0
    readonly property string xyBlocked: step.value > longJog
                                        ? Interlocks.reason(plc.DD00504, plc.DD00506, qsTr("%1 user units").arg(fixed(longJog)))
                                        : ""

    GroupBox {
        objectName: "headPosition"
        title: qsTr("Head in user units")
        enabled: panel.link.open
        Layout.fillWidth: true
        GridLayout {
            columns: 12
            columnSpacing: 10
            Label { text: qsTr("X") }
            Reading { objectName: "headX"; known: panel.link.wordKnown("DD00500"); value: panel.fixed(head.x); longest: "-1310.72" }
            Label { text: qsTr("user units"); color: Palette.secondary }
            Label { text: qsTr("Y") }
            Reading { objectName: "headY"; known: panel.link.wordKnown("DD00502"); value: panel.fixed(head.y); longest: "-1310.72" }
            Label { text: qsTr("user units"); color: Palette.secondary }
            Label { text: qsTr("Clamp") }
            Reading {
                objectName: "headClamp"
                known: panel.link.wordKnown("DD00504")
                value: (plc.DD00504 / Units.clamp).toFixed(3)
                longest: "-103.044"
            }
            Label { text: qsTr("travel units"); color: Palette.secondary }
            Label { text: qsTr("Nozzle") }
            Reading {
                objectName: "headNozzle"
                known: panel.link.wordKnown("DD00506")
                value: panel.fixed(plc.DD00506 / Units.nozzle)
                longest: "-2949.12"
            }
            Label { text: qsTr("degrees"); color: Palette.secondary }
        }
    }

    GroupBox {
        id: headJogGroup
        objectName: "headJog"
        title: qsTr("Jog in user units (clamp in travel units, nozzle in degrees)")
        enabled: panel.link.open
        Layout.fillWidth: true
        GridLayout {
            columns: 6
            Label { text: qsTr("X, Y step") }
            NumberField {
                id: step
                objectName: "headStep"
                text: "1.00"
                unit: qsTr("user units")
                factor: Units.xy
                decimals: 2
                minCount: 1
                whenEmpty: qsTr("X, Y step: type the step the jogs take.")
            }
            Jog {
                id: left; objectName: "headLeft"; text: qsTr("\u25C0 Left (+X)")
                ready: step.acceptable; targets: [{ "axis": "X", "count": plc.DD00500 + step.count }]
                blocked: panel.xyBlocked
                command: ["head.moveleft", step.value]
            }
            Jog {
                id: right; objectName: "headRight"; text: qsTr("\u25B6 Right (\u2212X)")
                ready: step.acceptable; targets: [{ "axis": "X", "count": plc.DD00500 - step.count }]
                blocked: panel.xyBlocked
                command: ["head.moveright", step.value]
            }
            Jog {
                id: rear; objectName: "headRear"; text: qsTr("\u25B2 Rear (\u2212Y)")
                ready: step.acceptable; targets: [{ "axis": "Y", "count": plc.DD00502 - step.count }]
                blocked: panel.xyBlocked
                command: ["head.moverear", step.value]
            }
            Jog {
                id: front; objectName: "headFront"; text: qsTr("\u25BC Front (+Y)")
                ready: step.acceptable; targets: [{ "axis": "Y", "count": plc.DD00502 + step.count }]
                blocked: panel.xyBlocked
                command: ["head.movefront", step.value]
            }

            Label { text: qsTr("Clamp step") }
            NumberField {
                id: clampStep
                objectName: "clampStep"
                text: "0.100"
                unit: qsTr("travel units")
                factor: Units.clamp
                decimals: 3
                minCount: 1
                whenEmpty: qsTr("Clamp step: type the step the clamp jogs take.")
            }
            Jog {
                id: clampUp; objectName: "headClampUp"; text: qsTr("\u25B2 Clamp up (\u2212)")
                ready: clampStep.acceptable
                targets: [{ "axis": qsTr("the clamp"), "count": plc.DD00504 - clampStep.count }]
                command: ["head.clamp_ascend", clampStep.value]
            }
            Jog {
                id: clampDown; objectName: "headClampDown"; text: qsTr("\u25BC Clamp down (+)")
                ready: clampStep.acceptable
                targets: [{ "axis": qsTr("the clamp"), "count": plc.DD00504 + clampStep.count }]
                command: ["head.clamp_descend", clampStep.value]
                Layout.columnSpan: 3
                Layout.fillWidth: false
            }

            Label { text: qsTr("Nozzle step") }
            NumberField {
                id: nozzleStep
                objectName: "nozzleStep"
                text: "1.00"
                unit: qsTr("degrees")
                factor: Units.nozzle
                decimals: 2
                minCount: 1
                whenEmpty: qsTr("Nozzle step: type the step the nozzle jogs take.")
            }
            Jog {
                id: nozzleUp; objectName: "headNozzleUp"; text: qsTr("\u25B2 Nozzle up (\u2212)")
                ready: nozzleStep.acceptable
                targets: [{ "axis": qsTr("the nozzle"), "count": plc.DD00506 - nozzleStep.count }]
                command: ["head.nozzle_ascend", nozzleStep.value]
            }
            Jog {
                id: nozzleDown; objectName: "headNozzleDown"; text: qsTr("\u25BC Nozzle down (+)")
                ready: nozzleStep.acceptable
                targets: [{ "axis": qsTr("the nozzle"), "count": plc.DD00506 + nozzleStep.count }]
                command: ["head.nozzle_descend", nozzleStep.value]
                Layout.columnSpan: 3
                Layout.fillWidth: false
            }

            Refusal {
                objectName: "headJogNote"
                kind: "note"
                // Room for one note of each pair, the longer: with a step up to half the travel
                // only one jog of a pair can be at the travel's end.
                roomFor: [right, front, clampDown, nozzleDown]
                reach: headJogGroup.availableWidth
                buttons: [left, right, rear, front, clampUp, clampDown, nozzleUp, nozzleDown]
                Layout.columnSpan: 6
            }
            Refusal {
                objectName: "headJogRefusal"
                reach: headJogGroup.availableWidth
                buttons: [step, clampStep, nozzleStep, left, right, rear, front, clampUp, clampDown, nozzleUp, nozzleDown]
                Layout.columnSpan: 6
            }
        }
    }

    GroupBox {
        id: headPointGroup
        objectName: "headPoint"
        title: qsTr("Move to a point (user units)")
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
                    id: px; objectName: "headPointX"; placeholderText: qsTr("X")
                    unit: qsTr("user units"); factor: Units.xy; decimals: 2
                    // A point the head cannot reach is refused by the field, in the travel's words.
                    minCount: plc.travel_min; maxCount: plc.travel_max
                }
                Label { text: qsTr("Y") }
                NumberField {
                    id: py; objectName: "headPointY"; placeholderText: qsTr("Y")
                    unit: qsTr("user units"); factor: Units.xy; decimals: 2
                    minCount: plc.travel_min; maxCount: plc.travel_max
                }
                MoveButton {
                    id: cameraTo
                    objectName: "headCameraTo"
                    text: qsTr("Camera to")
                    link: panel.link
                    userUnits: true
                    ready: px.acceptable && py.acceptable
                    targets: [{ "axis": "X", "count": px.count }, { "axis": "Y", "count": py.count }]
                    command: ["head.camerato", px.value, py.value]
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Moves the camera over the point: the head goes to X, Y as typed.")
                }
                MoveButton {
                    id: nozzleTo
                    objectName: "headNozzleTo"
                    text: qsTr("Nozzle to")
                    link: panel.link
                    userUnits: true
                    ready: px.acceptable && py.acceptable
                    // The offset is added in counts before the move.
                    targets: [{ "axis": "X", "count": px.count + plc.DD12000 },
                              { "axis": "Y", "count": py.count + plc.DD12001 }]
                    command: ["head.nozzleto", px.value, py.value]
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Moves the nozzle over the point: adds the nozzle offset taught under Teach "
                                       + "points (X %1, Y %2 user units) to X and Y, then moves the head there as "
                                       + "Camera to does.").arg(panel.fixed(head.off_x)).arg(panel.fixed(head.off_y))
                }
            }
            Refusal { objectName: "headPointRefusal"; reach: headPointGroup.availableWidth; buttons: [px, py, cameraTo, nozzleTo] }
        }
    }

    // A teach stores the head's position as it reads it from the PLC; the panel waits, as the
    // moves do, until the positions have been read since Open.
    GroupBox {
        objectName: "teachSockets"
        title: qsTr("Teach socket positions (from the head's position)")
        enabled: panel.link.open && panel.link.known
        Layout.fillWidth: true
        GridLayout {
            columns: 6
            ComboBox { id: siteBox; objectName: "teachSite"; model: ["A1", "A2", "B1", "B2"] }
            ComboBox { id: socketBox; objectName: "teachSocket"; model: ["S1", "S2", "S3", "S4"] }
            readonly property string key: siteBox.currentText.toLowerCase() + "_" + socketBox.currentText.toLowerCase()
            Button {
                objectName: "teachSocketX"
                text: qsTr("Teach X")
                onClicked: if (enabled) panel.link.run("head.set_" + parent.key + "_x", [], undefined,
                                                       qsTr("%1 (%2/%3)").arg(text).arg(siteBox.currentText)
                                                       .arg(socketBox.currentText))
            }
            Button {
                objectName: "teachSocketY"
                text: qsTr("Teach Y")
                onClicked: if (enabled) panel.link.run("head.set_" + parent.key + "_y", [], undefined,
                                                       qsTr("%1 (%2/%3)").arg(text).arg(siteBox.currentText)
                                                       .arg(socketBox.currentText))
            }
            Label {
                objectName: "taughtSocketX"
                text: "X " + panel.fixed(head[parent.key + "_x"])
                Layout.preferredWidth: 90
            }
            Label {
                objectName: "taughtSocketY"
                text: "Y " + panel.fixed(head[parent.key + "_y"])
                Layout.preferredWidth: 90
            }
        }
    }

    GroupBox {
        objectName: "teachPoints"
        title: qsTr("Teach points")
        enabled: panel.link.open && panel.link.known
        Layout.fillWidth: true
        GridLayout {
            columns: 5
            Repeater {
                model: [
                    { "name": qsTr("Upper left"), "key": "ul" },
                    { "name": qsTr("Upper right"), "key": "ur" },
                    { "name": qsTr("Lower right"), "key": "lr" },
                    { "name": qsTr("Reference"), "key": "ref" },
                    { "name": qsTr("Nozzle offset"), "key": "off" }
                ]
                delegate: RowLayout {
                    Layout.columnSpan: 5
                    Label { text: modelData.name; Layout.preferredWidth: 110 }
                    Button {
                        objectName: "teach_" + modelData.key + "_x"
                        text: qsTr("Teach X")
                        onClicked: if (enabled) panel.link.run("head.set_" + modelData.key + "_x", [], undefined,
                                                               qsTr("%1 (%2)").arg(text).arg(modelData.name))
                    }
                    Button {
                        objectName: "teach_" + modelData.key + "_y"
                        text: qsTr("Teach Y")
                        onClicked: if (enabled) panel.link.run("head.set_" + modelData.key + "_y", [], undefined,
                                                               qsTr("%1 (%2)").arg(text).arg(modelData.name))
                    }
                    Label { text: "X " + panel.fixed(head[modelData.key + "_x"]); Layout.preferredWidth: 90 }
                    Label { text: "Y " + panel.fixed(head[modelData.key + "_y"]) }
                }
            }
        }
    }

    // A jog button: as wide as the others in its column; it starts from the position read. One
    // that cannot go past the travel's end says so in a plain note.
    component Jog: MoveButton {
        link: panel.link
        userUnits: true
        targetsKnown: panel.link.known
        travelIsNote: true
        Layout.fillWidth: true
    }
}
