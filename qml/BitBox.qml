import QtQuick 2.15
import QtQuick.Controls 2.15

// A check box that shows a PLC bit and, when clicked, asks `write` to switch it. The click
// would otherwise replace the binding with a local value: the binding is put back at once,
// so the box keeps showing the bit as the program caches it. While the bit is not known the
// box shows neither state; a write that reports failure (returns false) has the bit read back
// from the PLC, since the cache took the new value before the write.
CheckBox {
    id: bit
    property string bitName
    property bool known: true
    property var write: function (on) { plc[bit.bitName] = on }
    signal writeFailed(bool wanted)

    readonly property int shown: !known ? Qt.PartiallyChecked : plc[bitName] === true ? Qt.Checked : Qt.Unchecked
    checkState: shown
    nextCheckState: function () { return checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked }
    onClicked: {
        var wanted = checkState === Qt.Checked
        checkState = Qt.binding(function () { return bit.shown })
        if (!enabled)
            return
        if (write(wanted) === false) {
            plc["update_" + bit.bitName]()
            writeFailed(wanted)
        }
    }
}
