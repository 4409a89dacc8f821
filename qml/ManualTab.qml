import QtQuick 2.15
import QtQuick.Layouts 1.15

// Manual operation: the machine in PLC counts, and the head in user units with its teach points.
ColumnLayout {
    id: tab
    spacing: 14
    property MachineLink link

    MachinePanel { link: tab.link; Layout.fillWidth: true }

    HeadPanel { link: tab.link; Layout.fillWidth: true }
}
