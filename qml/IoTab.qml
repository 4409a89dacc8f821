import QtQuick 2.15
import QtQuick.Layouts 1.15

// The relay and output bits of any word, read from and switched on the PLC.
ColumnLayout {
    id: tab
    property MachineLink link
    // What the tab shows of the PLC beside the header's words.
    readonly property var words: bits.wordRefusal === "" ? [bits.wordName] : []

    BitsPanel {
        id: bits
        Layout.fillWidth: true
        enabled: tab.link.open
        link: tab.link
    }
}
