import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "register_names.js" as Names

// The sixteen bits of one relay word (RS) or output word (YS). The whole word comes from the PLC
// in one read: when it is chosen or the panel is shown, and at "Poll"; the boxes follow the
// cached word. The word number is typed, and taken at Return. A click switches one bit on the PLC.
// Reads and writes run off the screen's thread (link.run); their outcomes come later.
GroupBox {
    id: box
    objectName: "bitsPanel"
    title: qsTr("Relay and output bits")

    property MachineLink link

    // Set together with the word when the family changes (see chooseFamily), so that no name
    // of the new family with the old word's number is ever formed.
    property string family: "RS"
    readonly property int lastWord: family === "RS" ? 99 : 9
    // The word last taken from the word field (at Return or when the field is left).
    property int word: 0
    readonly property string wordName: Names.wordName(family === "RS" ? "RW" : "YW", word)
    // The word as the cached bits make it up: a bit write announces only its bit, a word read
    // announces every bit.
    readonly property int value: {
        let v = 0
        for (let b = 0; b < 16; ++b)
            if (plc[bitName(b)] === true)
                v |= 1 << b
        return v
    }
    property bool switching: false
    // The word last read from the PLC since the port opened.
    property string readWord: ""
    // The word's bits as the PLC holds them: read, and again within the time every value of the
    // screen is current for (the screen's poll keeps the shown word so).
    readonly property bool known: link.wordKnown(wordName)
    readonly property bool shown: visible && link.open
    // A word number typed that is no word of the family: the text stays as typed, the panel
    // keeps its word, and neither Poll nor a bit acts until the text is mended.
    readonly property string wordRefusal: wordBox.refusal !== "" ? wordBox.refusal
                                          : wordBox.text.trim() === "" ? qsTr("Word: type a word number.") : ""

    function takeWord() {
        if (wordBox.acceptable)
            word = wordBox.count
    }

    function pad(n, digits) { return ("000" + n).slice(-digits) }
    function bitName(b) { return family + pad(word, 3) + "_" + b.toString(16).toUpperCase() }

    function read() {
        const name = wordName
        link.run("plc.update_" + name, [], function (read) {
            if (read) {
                box.readWord = name
                box.link.tick++   // read just now: current
                return
            }
            box.readWord = ""
            if (read !== undefined)
                box.link.report(qsTr("%1 could not be read from the PLC.").arg(name), "error")
        }, qsTr("Poll %1").arg(name))
    }

    // The word read back after a failed write shows what the PLC holds. A write that a Stop or
    // Reset dropped (no outcome) has been said as dropped.
    function writeBit(name, on) {
        link.run("plc.set_" + name, [on], function (written) {
            if (written)
                return
            if (written !== undefined)
                box.link.report(qsTr("%1 could not be switched on the PLC; its word is read back.").arg(name), "error")
            box.read()
        }, (on ? qsTr("%1 on") : qsTr("%1 off")).arg(name))
    }

    // A new family starts on its word 0; the word is read once, when both have changed.
    function chooseFamily(name) {
        if (name === family)
            return
        switching = true
        wordBox.text = "0"
        word = 0
        family = name
        switching = false
        if (shown)
            read()
    }

    onWordNameChanged: if (shown && !switching) read()
    onShownChanged: if (shown && readWord !== wordName) read()

    Connections {
        target: box.link
        function onOpenChanged() {
            if (!box.link.open)
                box.readWord = ""
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            spacing: 10
            Label { text: qsTr("Family") }
            ComboBox {
                id: familyBox
                objectName: "bitsFamily"
                model: [qsTr("RS relays"), qsTr("YS outputs")]
                onCurrentIndexChanged: box.chooseFamily(currentIndex === 1 ? "YS" : "RS")
            }
            Label { text: qsTr("Word") }
            NumberField {
                id: wordBox
                objectName: "bitsWord"
                text: "0"
                placeholderText: qsTr("Word")
                minCount: 0
                maxCount: box.lastWord
                onEditingFinished: box.takeWord()
            }
            Button {
                objectName: "bitsPoll"
                text: qsTr("Poll")
                enabled: box.wordRefusal === ""
                // A word typed and not yet taken is taken, and read as it is taken.
                onClicked: {
                    const before = box.wordName
                    box.takeWord()
                    if (box.wordName === before)
                        box.read()
                }
            }
            Label {
                objectName: "bitsWordValue"
                text: box.wordName + " = " + (box.known ? Names.hex4(box.value) : "\u2014")
                // Wider than any value ("W" outruns every digit), so that nothing beside it moves.
                Layout.preferredWidth: valueMetrics.advanceWidth
                TextMetrics { id: valueMetrics; text: "RW0000 = 0xWWWW" }
            }
            Label {
                objectName: "bitsWordMeaning"
                text: Names.wordMeaning(box.wordName)
                color: Palette.secondary
                textFormat: Text.PlainText
                Layout.fillWidth: true
            }
        }

        WholeText {
            objectName: "bitsWordRefusal"
            // Keeps its room when hidden, so that the bits do not move. While the operator
            // points at the word field, the words it takes.
            readonly property bool ranged: box.wordRefusal === "" && wordBox.pointed
            opacity: box.wordRefusal !== "" || ranged || box.link.open && !box.known ? 1 : 0
            text: box.wordRefusal !== "" ? box.wordRefusal
                  : ranged ? qsTr("Word: %1").arg(wordBox.range)
                  : box.link.readSince(box.wordName) ? qsTr("Not current: not read again within %1 s.").arg(box.link.staleMs / 1000)
                  : qsTr("Not read since the port opened: press Poll.")
            color: box.wordRefusal !== "" ? Palette.refusal : ranged ? Palette.secondary : Palette.unknown
            Layout.fillWidth: true
        }

        // Bits 0 to 7 down the left column, 8 to F down the right one.
        GridLayout {
            flow: GridLayout.TopToBottom
            rows: 8
            columnSpacing: 24
            Layout.fillWidth: true
            Repeater {
                model: 16
                WordBit {
                    bit: box.bitName(index)
                    meaning: Names.bitMeaning(bit)
                    known: box.known && box.wordRefusal === ""
                    write: function (on) { box.writeBit(bit, on) }
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1   // both columns share the width alike
                }
            }
        }
    }
}
