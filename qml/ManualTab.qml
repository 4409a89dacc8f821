import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Manual operation: the machine in PLC counts, and the head in user units with its teach points.
ColumnLayout {
    id: tab
    spacing: 14
    property MachineLink link
    // What the tab shows of the PLC beside the header's words.
    readonly property var words: link.machineWords.concat(link.heightWords)

    // Jogs and moves are refused while a calibration run holds the head: say so before they are
    // tried. The line keeps its height when empty, so that nothing below it moves.
    WholeText {
        objectName: "calibrationHold"
        text: head.calibrating ? qsTr("A calibration run holds the head.") : ""
        color: Palette.refusal
        font.bold: true
        Layout.fillWidth: true
    }

    MachinePanel { link: tab.link; Layout.fillWidth: true }

    HeadPanel { link: tab.link; Layout.fillWidth: true }
}
