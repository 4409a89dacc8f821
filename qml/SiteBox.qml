import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "register_names.js" as Names

// One programmer site on the production tab: busy, the PLC's request and its sockets, the
// last result per socket from the status word (only a programmed socket has one), and the pass
// and fail counters.
GroupBox {
    id: box
    property string site: "A1"      // "A1" .. "B2"
    property int siteIndex: 0       // 0 .. 3
    readonly property string key: site.toLowerCase()
    readonly property int command: plc[Names.wordName("RW", 25 + siteIndex)] & 0xFFFF
    readonly property int status: plc[Names.wordName("RW", 21 + siteIndex)] & 0xFFFF
    property bool busy: false
    // The PLC's values have been read since the port opened; until then they show as unknown.
    property bool known: false

    title: site
    // The busy flag has no change signal: look at it twice a second.
    Timer {
        interval: 500; running: true; repeat: true; triggeredOnStart: true
        onTriggered: box.busy = head[box.key + "_busy"]()
    }

    function mark(on) { return !known ? "\u2014" : on ? "\u25CF" : "\u25CB" }
    function count(v) { return known ? v : "\u2014" }

    TextMetrics { id: longestName; text: qsTr("Programmed") }
    TextMetrics { id: widestCount; text: "32767" }
    TextMetrics { id: passWidth; font.bold: true; text: qsTr("pass") }
    TextMetrics { id: failWidth; font.bold: true; text: qsTr("fail") }
    readonly property real valueWidth: Math.max(widestCount.advanceWidth, passWidth.advanceWidth, failWidth.advanceWidth)

    GridLayout {
        columns: 5
        columnSpacing: 6
        Label { text: qsTr("Busy") }
        Label { text: box.busy ? qsTr("programming") : qsTr("idle"); color: box.busy ? "darkorange" : "gray"; Layout.columnSpan: 4 }
        Label { text: qsTr("Request") }
        Label {
            text: !box.known ? "\u2014" : (box.command & 1) ? qsTr("yes, mask %1").arg((box.command >> 4) & 0xF) : qsTr("none")
            Layout.columnSpan: 4
        }
        // The socket row sets the columns: the names' column as wide as the longest name, each
        // socket's as wide as its widest value, in every box alike whatever the values are.
        Label { text: qsTr("Socket"); Layout.preferredWidth: longestName.advanceWidth }
        Repeater {
            model: 4
            Label { text: "S" + (index + 1); font.bold: true; Layout.preferredWidth: box.valueWidth }
        }
        Label { text: qsTr("Asked") }
        Repeater { model: 4; Label { text: box.mark((box.command >> (4 + index)) & 1) } }
        Label { text: qsTr("Programmed") }
        Repeater { model: 4; Label { text: box.mark((box.status >> (8 + index)) & 1) } }
        Label { text: qsTr("Result") }
        Repeater {
            model: 4
            Label {
                readonly property bool programmed: ((box.status >> (8 + index)) & 1) === 1
                readonly property bool passed: ((box.status >> (12 + index)) & 1) === 1
                objectName: "siteResult_" + box.site + "_S" + (index + 1)
                text: !box.known || !programmed ? "\u2014" : passed ? qsTr("pass") : qsTr("fail")
                color: !box.known || !programmed ? "gray" : passed ? "darkgreen" : "firebrick"
                font.bold: box.known && programmed
            }
        }
        Label { text: qsTr("Pass") }
        Repeater { model: 4; Label { text: box.count(head[box.key + "_s" + (index + 1) + "_pass"]) } }
        Label { text: qsTr("Fail") }
        Repeater { model: 4; Label { text: box.count(head[box.key + "_s" + (index + 1) + "_fail"]); color: "firebrick" } }
    }
}
