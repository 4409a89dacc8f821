import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The machine: the PLC link, the head's position, jogs and moves, the PLC's sequences,
// the run state and the outputs. Distances and points are PLC counts.
ColumnLayout {
    id: panel
    property MachineLink link
    spacing: 14

    function num(field) { return parseInt(field.text, 10) || 0 }

    GroupBox {
        title: qsTr("Head")
        GridLayout {
            columns: 6
            Label { text: qsTr("X") }      Label { text: plc.DD00500; Layout.preferredWidth: 70 }
            Label { text: qsTr("Y") }      Label { text: plc.DD00502; Layout.preferredWidth: 70 }
            Label { text: qsTr("Clamp") }  Label { text: plc.DD00504; Layout.preferredWidth: 70 }
            Label { text: qsTr("Nozzle") } Label { text: plc.DD00506 }
            Label { text: qsTr("Axis moving") } Label { text: plc.RS010_0 ? qsTr("yes") : qsTr("no") }
            Label { text: qsTr("Door open") } Label { text: plc.RS010_5 ? qsTr("yes") : qsTr("no") }
        }
    }

    GroupBox {
        title: qsTr("Jog")
        GridLayout {
            columns: 5
            Label { text: qsTr("Step") }
            TextField { id: step; text: "100"; validator: IntValidator { bottom: 0; top: 32767 } }
            Item { width: 1 } Item { width: 1 } Item { width: 1 }
            Button { text: qsTr("Left"); onClicked: plc.moveleft(num(step)) }
            Button { text: qsTr("Right"); onClicked: plc.moveright(num(step)) }
            Button { text: qsTr("Front"); onClicked: plc.movefront(num(step)) }
            Button { text: qsTr("Rear"); onClicked: plc.moverear(num(step)) }
            Item { width: 1 }
            Button { text: qsTr("Clamp up"); onClicked: plc.clamp_ascend(num(step)) }
            Button { text: qsTr("Clamp down"); onClicked: plc.clamp_descend(num(step)) }
            Button { text: qsTr("Nozzle up"); onClicked: plc.nozzle_ascend(num(step)) }
            Button { text: qsTr("Nozzle down"); onClicked: plc.nozzle_descend(num(step)) }
        }
    }

    GroupBox {
        title: qsTr("Move to a point")
        RowLayout {
            Label { text: qsTr("X") }
            TextField { id: pointX; text: "0"; validator: IntValidator { bottom: -32768; top: 32767 } }
            Label { text: qsTr("Y") }
            TextField { id: pointY; text: "0"; validator: IntValidator { bottom: -32768; top: 32767 } }
            Button { text: qsTr("Camera to"); onClicked: plc.camerato(num(pointX), num(pointY)) }
            Button { text: qsTr("Nozzle to"); onClicked: plc.nozzleto(num(pointX), num(pointY)) }
        }
    }

    GroupBox {
        title: qsTr("Machine")
        GridLayout {
            columns: 6
            Button { text: qsTr("Start"); onClicked: plc.start() }
            Button { text: qsTr("Stop"); onClicked: plc.stop() }
            Button { text: qsTr("Clear"); onClicked: plc.clear() }
            Button { objectName: "resetButton"; text: qsTr("Reset"); onClicked: plc.reset() }
            Button { text: qsTr("Home"); onClicked: plc.probe_home() }
            Label { text: plc.RS020_0 ? qsTr("running") : qsTr("stopped") }

            Button { text: qsTr("Pick from tray"); onClicked: plc.pick_from_tray() }
            Button { text: qsTr("Pick from socket"); onClicked: plc.pick_from_socket() }
            Button { text: qsTr("Place to tray"); onClicked: plc.place_to_tray() }
            Button { text: qsTr("Place to socket"); onClicked: plc.place_to_socket() }
            Button { text: qsTr("Probe tray"); onClicked: plc.probe_tray_height() }
            Button { text: qsTr("Probe socket"); onClicked: plc.probe_socket_height() }

            BitBox { text: qsTr("Light"); bitName: "YS002_3"; write: function (on) { plc.light(on) } }
            BitBox { text: qsTr("Suction"); bitName: "YS002_1"; write: function (on) { plc.suction(on) } }
            BitBox { text: qsTr("Buzzer"); bitName: "RS091_1"; write: function (on) { plc.buzz(on) } }
            Label { text: qsTr("Tray height ") + plc.DD12010 }
            Label { text: qsTr("Socket height ") + plc.DD12011 }
            Label { text: plc.RS010_1 ? qsTr("last operation failed") : "" ; color: "firebrick" }
        }
    }
}
