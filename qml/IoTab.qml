import QtQuick 2.15
import QtQuick.Layouts 1.15

// The relay and output bits of any word, read from and switched on the PLC.
ColumnLayout {
    id: tab
    property MachineLink link

    BitsPanel {
        Layout.fillWidth: true
        enabled: tab.link.open
        link: tab.link
    }
}
