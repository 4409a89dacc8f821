import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The production job: the four sites, the totals and the yield, the job quantity and count,
// the programming service's start and stop, and the PLC's error words.
ColumnLayout {
    id: tab
    property MachineLink link
    spacing: 14

    property int error0: 0
    property int error1: 0
    property int error2: 0

    function hex(v) { return "0x" + ("0000" + (v & 0xFFFF).toString(16).toUpperCase()).slice(-4) }

    Connections {
        target: head
        function onErrorChanged() {
            tab.error0 = head.error()
            tab.error1 = head.error0()
            tab.error2 = head.error1()
        }
    }

    GroupBox {
        title: qsTr("Programming service")
        RowLayout {
            // Start writes the profile to the PLC; Stop only ends the program's loops.
            Button {
                objectName: "startService"
                text: qsTr("Start")
                enabled: tab.link.open
                onClicked: if (enabled) head.start_srv()
            }
            Button { objectName: "stopService"; text: qsTr("Stop"); onClicked: head.stop_srv() }
        }
    }

    GridLayout {
        columns: 2
        columnSpacing: 14
        rowSpacing: 14
        Repeater {
            model: ["A1", "A2", "B1", "B2"]
            SiteBox { site: modelData; siteIndex: index; enabled: tab.link.open }
        }
    }

    GroupBox {
        title: qsTr("Job")
        GridLayout {
            columns: 4
            Label { text: qsTr("Passed") }     Label { objectName: "totalPass"; text: head.pass }
            Label { text: qsTr("Failed") }     Label { objectName: "totalFail"; text: head.fail }
            Label { text: qsTr("Yield") }
            // The ratio has no change signal of its own: it follows the totals.
            Label { objectName: "yield"; text: (head.pass + head.fail, (head.ratio * 100).toFixed(1) + " %") }
            Label { text: qsTr("Count") }      Label { objectName: "jobCount"; text: head.job_cnt }
            Label { text: qsTr("Quantity") }   Label { text: head.job_qty }
            TextField {
                id: qtyField
                objectName: "jobQuantity"
                placeholderText: qsTr("new quantity")
                enabled: tab.link.open
                validator: IntValidator { bottom: 0; top: 32767 }
            }
            Button {
                objectName: "setJobQuantity"
                text: qsTr("Set (resets the count)")
                enabled: tab.link.open && qtyField.acceptableInput
                onClicked: if (enabled) head.set_job_qty(parseInt(qtyField.text, 10))
            }
        }
    }

    GroupBox {
        title: qsTr("PLC error words")
        RowLayout {
            spacing: 20
            Label { text: qsTr("Status %1").arg(tab.hex(tab.error0)) }
            Label { text: qsTr("Error 1 %1").arg(tab.hex(tab.error1)) }
            Label { text: qsTr("Error 2 %1").arg(tab.hex(tab.error2)) }
        }
    }
}
