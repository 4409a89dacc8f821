import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "register_names.js" as RegisterNames

// One bit of the bits panel: its name, its state as the program caches it (partly checked while
// unknown) and, beside it, what the program means by it. A click asks `write` for the other
// state; the box then shows the cached bit again, whatever the write did to it. A bit that
// is not switched from here shows as a disabled box.
RowLayout {
    id: cell
    property string bit
    property string meaning
    property bool known: false
    property var write: function (on) {}
    // Only a bit the program can write, in a word the PLC does not write itself, is switched
    // from here.
    readonly property bool writable: typeof plc["set_" + bit] === "function" && RegisterNames.switchable(bit)
    readonly property bool on: plc[bit] === true
    spacing: 6

    CheckBox {
        objectName: "ioBit_" + cell.bit
        text: cell.bit
        tristate: true
        // A bit of a word the PLC writes is shown, not offered: its box cannot be clicked.
        enabled: cell.known && cell.writable
        checkState: !cell.known ? Qt.PartiallyChecked : cell.on ? Qt.Checked : Qt.Unchecked
        nextCheckState: function () {
            if (cell.writable)
                cell.write(!cell.on)
            return cell.on ? Qt.Checked : Qt.Unchecked
        }
    }
    Label {
        objectName: "ioMeaning_" + cell.bit
        text: cell.writable ? cell.meaning : [cell.meaning, qsTr("(read only)")].join(" ").trim()
        color: Palette.secondary
        textFormat: Text.PlainText
        Layout.fillWidth: true
    }
}
