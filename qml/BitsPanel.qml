import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The sixteen bits of one relay word (RS) or output word (YS): shown from the cached word,
// switched on the PLC by a click, re-read from the PLC by "Poll".
GroupBox {
    id: box
    title: qsTr("Relay and output bits")

    property string family: familyBox.currentText   // "RS" or "YS"
    property int word: wordBox.value

    function pad3(n) { return ("00" + n).slice(-3) }
    function bitName(b) { return family + pad3(word) + "_" + b.toString(16).toUpperCase() }

    ColumnLayout {
        RowLayout {
            ComboBox { id: familyBox; model: ["RS", "YS"] }
            Label { text: qsTr("word") }
            SpinBox { id: wordBox; from: 0; to: box.family === "RS" ? 99 : 9; value: 10 }
            Button {
                text: qsTr("Poll")
                onClicked: {
                    for (var b = 0; b < 16; ++b)
                        plc["update_" + box.bitName(b)]()
                }
            }
        }
        GridLayout {
            columns: 8
            Repeater {
                model: 16
                BitBox {
                    text: bitName
                    bitName: box.bitName(index)
                }
            }
        }
    }
}
