import QtQuick 2.15
import QtQuick.Controls 2.15

// A check box that shows a PLC bit and, when clicked, asks `write` to switch it. The click
// would otherwise replace the binding with a local value: the binding is put back at once,
// so the box keeps showing the bit as the program caches it.
CheckBox {
    id: bit
    property string bitName
    property var write: function (on) { plc[bit.bitName] = on }

    checked: plc[bitName] === true
    onClicked: {
        var wanted = checked
        checked = Qt.binding(function () { return plc[bit.bitName] === true })
        write(wanted)
    }
}
