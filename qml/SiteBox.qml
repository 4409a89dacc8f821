import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "register_names.js" as Names

// One programmer site on the production tab: busy, the PLC's request and its sockets, the
// last result per socket from the status word (only a programmed socket has one, and a result
// the PLC has not taken yet shows as not written), and the pass and fail counters.
GroupBox {
    id: box
    property string site: "A1"      // "A1" .. "B2"
    property int siteIndex: 0       // 0 .. 3
    readonly property string key: site.toLowerCase()
    readonly property int command: plc[Names.wordName("RW", 25 + siteIndex)] & 0xFFFF
    readonly property int status: plc[Names.wordName("RW", 21 + siteIndex)] & 0xFFFF
    property bool busy: false
    // The site holds a result the PLC has not taken: the status word in the cache is that
    // result, not the PLC's own value.
    property bool kept: false
    property MachineLink link
    // The PLC's values are current; until they are read (again) they show as unknown. A status
    // word the site holds as its result is not the PLC's: it shows as not written.
    readonly property bool commandKnown: link.wordKnown(Names.wordName("RW", 25 + siteIndex))
    readonly property bool statusKnown: link.wordKnown(Names.wordName("RW", 21 + siteIndex)) && !kept
    // The socket's counters: pass at DD12070 + 8 * site + 2 * socket, fail in the next one.
    function counterName(socket, fail) { return "DD" + (12070 + 8 * siteIndex + 2 * socket + (fail ? 1 : 0)) }
    // A request is pending: only then do its sockets count as asked.
    readonly property bool pending: (command & 1) === 1

    title: site
    // The busy flag and the kept result have no change signal: look at them twice a second.
    Timer {
        interval: 500; running: true; repeat: true; triggeredOnStart: true
        onTriggered: {
            box.busy = head[box.key + "_busy"]()
            box.kept = head.result_kept(box.siteIndex)
        }
    }

    function mark(known, on) { return !known ? "\u2014" : on ? "\u25CF" : "\u25CB" }
    function count(socket, fail, v) { return link.jobKnown(counterName(socket, fail)) ? v : "\u2014" }

    TextMetrics { id: longestName; text: qsTr("Programmed") }
    TextMetrics { id: widestCount; text: "32767" }
    TextMetrics { id: passWidth; font.bold: true; text: qsTr("pass") }
    TextMetrics { id: failWidth; font.bold: true; text: qsTr("fail") }
    readonly property real valueWidth: Math.max(widestCount.advanceWidth, passWidth.advanceWidth, failWidth.advanceWidth)

    GridLayout {
        columns: 5
        columnSpacing: 6
        Label { text: qsTr("Busy") }
        Label { text: box.busy ? qsTr("programming") : qsTr("idle"); color: box.busy ? Palette.busy : Palette.secondary; Layout.columnSpan: 4 }
        Label { text: qsTr("Request") }
        Label {
            objectName: "siteRequest_" + box.site
            text: !box.commandKnown ? "\u2014" : box.pending ? qsTr("yes, mask %1").arg((box.command >> 4) & 0xF) : qsTr("none")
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
        Repeater {
            model: 4
            Label {
                objectName: "siteAsked_" + box.site + "_S" + (index + 1)
                text: box.mark(box.commandKnown, box.pending && ((box.command >> (4 + index)) & 1))
            }
        }
        Label { text: qsTr("Programmed") }
        Repeater {
            model: 4
            Label {
                objectName: "siteProgrammed_" + box.site + "_S" + (index + 1)
                text: box.mark(box.statusKnown, (box.status >> (8 + index)) & 1)
            }
        }
        Label { text: qsTr("Result") }
        Label {
            objectName: "siteKept_" + box.site
            visible: box.kept
            text: qsTr("result not written yet")
            color: Palette.warning
            Layout.columnSpan: 4
        }
        Repeater {
            model: 4
            Label {
                visible: !box.kept
                readonly property bool programmed: ((box.status >> (8 + index)) & 1) === 1
                readonly property bool passed: ((box.status >> (12 + index)) & 1) === 1
                objectName: "siteResult_" + box.site + "_S" + (index + 1)
                text: !box.statusKnown || !programmed ? "\u2014" : passed ? qsTr("pass") : qsTr("fail")
                color: !box.statusKnown || !programmed ? Palette.unknown : passed ? Palette.good : Palette.error
                font.bold: box.statusKnown && programmed
            }
        }
        Label { text: qsTr("Pass") }
        Repeater {
            model: 4
            Label {
                objectName: "sitePass_" + box.site + "_S" + (index + 1)
                text: box.count(index, false, head[box.key + "_s" + (index + 1) + "_pass"])
            }
        }
        Label { text: qsTr("Fail") }
        Repeater {
            model: 4
            // Red only when it counts fails.
            Label {
                readonly property int fails: head[box.key + "_s" + (index + 1) + "_fail"]
                objectName: "siteFail_" + box.site + "_S" + (index + 1)
                text: box.count(index, true, fails)
                color: text !== "\u2014" && fails > 0 ? Palette.error : palette.windowText
            }
        }
    }
}
