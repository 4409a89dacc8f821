import QtQuick 2.15
import QtQuick.Controls 2.15

// A check box that shows a PLC bit as the program caches it and, when clicked, runs `command`
// to switch it, off the screen's thread. The click's next state is whatever the cache then holds,
// so the box never shows a local value. While the bit is not known the box shows neither state;
// a write that reports failure (returns false) has the bit read back from the PLC, since the
// cache took the new value before the write.
CheckBox {
    id: bit
    property MachineLink link
    property string bitName
    property bool known: true
    // The command that switches the bit, by name; it takes the state wanted.
    property string command: "plc.set_" + bitName
    signal writeFailed(bool wanted)

    readonly property int shown: !known ? Qt.PartiallyChecked : plc[bitName] === true ? Qt.Checked : Qt.Unchecked
    checkState: shown
    nextCheckState: function () {
        const wanted = shown !== Qt.Checked
        const name = bitName
        const label = bit.text
        link.run(command, [wanted], function (written) {
            if (written === false)
                link.run("plc.update_" + name, [], function () { bit.writeFailed(wanted) },
                         qsTr("%1 read back").arg(label))
        }, (wanted ? qsTr("%1 on") : qsTr("%1 off")).arg(label))
        return shown
    }
}
