import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The head in user units: its position, jogs and moves, and the teach points taken from the
// head's current position.
ColumnLayout {
    id: panel
    property MachineLink link
    spacing: 14

    function val(field) { return Number(field.text) }
    function fixed(v) { return Number(v).toFixed(2) }

    GroupBox {
        title: qsTr("Head in user units")
        GridLayout {
            columns: 8
            Label { text: qsTr("X") }      Label { text: panel.fixed(head.x); Layout.preferredWidth: 70 }
            Label { text: qsTr("Y") }      Label { text: panel.fixed(head.y); Layout.preferredWidth: 70 }
            Label { text: qsTr("Clamp") }  Label { text: panel.fixed(head.c); Layout.preferredWidth: 70 }
            Label { text: qsTr("Nozzle") } Label { text: panel.fixed(head.n) }
        }
    }

    GroupBox {
        title: qsTr("Jog in user units (clamp in travel units, nozzle in degrees)")
        GridLayout {
            columns: 5
            Label { text: qsTr("Step") }
            TextField { id: step; objectName: "headStep"; text: "1.0"; validator: DoubleValidator {} }
            Item { width: 1 } Item { width: 1 } Item { width: 1 }
            Button { objectName: "headLeft"; text: qsTr("Left"); onClicked: head.moveleft(panel.val(step)) }
            Button { text: qsTr("Right"); onClicked: head.moveright(panel.val(step)) }
            Button { text: qsTr("Front"); onClicked: head.movefront(panel.val(step)) }
            Button { text: qsTr("Rear"); onClicked: head.moverear(panel.val(step)) }
            Item { width: 1 }
            Button { text: qsTr("Clamp up"); onClicked: head.clamp_ascend(panel.val(step)) }
            Button { text: qsTr("Clamp down"); onClicked: head.clamp_descend(panel.val(step)) }
            Button { text: qsTr("Nozzle up"); onClicked: head.nozzle_ascend(panel.val(step)) }
            Button { text: qsTr("Nozzle down"); onClicked: head.nozzle_descend(panel.val(step)) }
        }
    }

    GroupBox {
        title: qsTr("Move to a point (user units)")
        RowLayout {
            Label { text: qsTr("X") }
            TextField { id: px; text: "0"; Layout.preferredWidth: 90; validator: DoubleValidator {} }
            Label { text: qsTr("Y") }
            TextField { id: py; text: "0"; Layout.preferredWidth: 90; validator: DoubleValidator {} }
            Button { text: qsTr("Camera to"); onClicked: head.camerato(panel.val(px), panel.val(py)) }
            Button { text: qsTr("Nozzle to"); onClicked: head.nozzleto(panel.val(px), panel.val(py)) }
        }
    }

    GroupBox {
        title: qsTr("Teach socket positions (from the head's position)")
        GridLayout {
            columns: 6
            ComboBox { id: siteBox; model: ["A1", "A2", "B1", "B2"] }
            ComboBox { id: socketBox; model: ["S1", "S2", "S3", "S4"] }
            readonly property string key: siteBox.currentText.toLowerCase() + "_" + socketBox.currentText.toLowerCase()
            Button { text: qsTr("Teach X"); onClicked: head["set_" + parent.key + "_x"]() }
            Button { text: qsTr("Teach Y"); onClicked: head["set_" + parent.key + "_y"]() }
            Label { text: "X " + panel.fixed(head[parent.key + "_x"]) }
            Label { text: "Y " + panel.fixed(head[parent.key + "_y"]) }
        }
    }

    GroupBox {
        title: qsTr("Teach points")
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
                    Button { text: qsTr("Teach X"); onClicked: head["set_" + modelData.key + "_x"]() }
                    Button { text: qsTr("Teach Y"); onClicked: head["set_" + modelData.key + "_y"]() }
                    Label { text: "X " + panel.fixed(head[modelData.key + "_x"]); Layout.preferredWidth: 90 }
                    Label { text: "Y " + panel.fixed(head[modelData.key + "_y"]) }
                }
            }
        }
    }
}
