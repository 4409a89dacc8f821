import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "register_names.js" as Names

// The production job: the programming service's start and stop, the four sites, the totals and
// the yield, the job quantity and count, and the PLC's error words.
ColumnLayout {
    id: tab
    property MachineLink link
    spacing: 14
    // What the tab shows of the PLC beside the header's words.
    readonly property var words: link.errorWords.concat(link.productionWords)

    // Counters and job values are read at Open and then come with the refresh loop (or the
    // screen's poll); one not current shows a dash, as every value of the screen does.
    function shown(name, v) { return link.jobKnown(name) ? v : "\u2014" }
    // Passed, Failed and the count as one read of the PLC gave them, so that Passed + Failed is
    // the count whenever they show, current by that read's own age (the sockets' own counters
    // come from reads of their own, by theirs).
    readonly property var tally: head.tally
    readonly property bool tallied: tally.length === 3 && link.tallyKnown()
    readonly property int passed: tallied ? tally[0] : 0
    readonly property int failed: tallied ? tally[1] : 0

    // Hidden: layouts leave it out.
    ProductionRun { id: production; link: tab.link }

    // First, in sight without scrolling at the smallest window: Start writes the profile to the
    // PLC, Stop only ends the program's loops. What production does stands beside them, its
    // lines never moving them.
    RowLayout {
        spacing: 14
        Layout.fillWidth: true
        Button {
            objectName: "startService"
            text: qsTr("Start")
            // Once at a time: from its press until production stands again.
            enabled: tab.link.open && production.phase === "stopped"
            onClicked: if (enabled) production.start()
            Layout.alignment: Qt.AlignTop
        }
        Button {
            objectName: "stopService"
            text: qsTr("Stop production")
            // While there is production to stop: its loops end whether the port is open or not.
            enabled: production.phase === "starting" || production.phase === "running"
            onClicked: if (enabled) production.stop()
            Layout.alignment: Qt.AlignTop
        }
        WholeText {
            objectName: "productionState"
            text: production.text
            font.bold: production.phase !== "stopped"
            color: production.waiting !== "" ? Palette.error
                   : production.phase === "running" ? Palette.good
                   : production.phase === "stopped" ? Palette.unknown : Palette.busy
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }
    }

    // Why the values below are not current. The line keeps its room when empty, so that
    // nothing below it moves when it comes or goes.
    WholeText {
        objectName: "staleState"
        text: !tab.link.open ? ""
              : tab.link.settling ? qsTr("The counters and job values are not refreshed until the last cycle after Stop "
                                         + "has ended; then they are read once more.")
              : tab.link.noisy ? qsTr("The counters and job values are not current: %1.").arg(tab.link.noisyReason)
              : tab.link.kindsReason !== ""
                && (!tab.tallied || !tab.link.jobWords.every(function (n) { return tab.link.wordKnown(n) }))
                ? qsTr("The counters and job values are not current: %1.").arg(tab.link.kindsReason)
              : !tab.tallied && head.tally_why !== ""
                ? qsTr("The totals, the yield and the job count are not current: %1.").arg(head.tally_why)
              : ""
        color: Palette.stale
        Layout.fillWidth: true
        Layout.preferredWidth: 0
    }

    // The four sites side by side where the page is wide enough for them, else two by two.
    GridLayout {
        readonly property real siteWidth: sites.count > 0 ? sites.itemAt(0).implicitWidth : 0
        columns: tab.width >= 4 * siteWidth + 3 * columnSpacing ? 4 : 2
        columnSpacing: 14
        rowSpacing: 14
        Layout.fillWidth: true
        Repeater {
            id: sites
            model: ["A1", "A2", "B1", "B2"]
            SiteBox { site: modelData; siteIndex: index; link: tab.link; enabled: tab.link.open; Layout.fillWidth: true }
        }
    }

    RowLayout {
        spacing: 14
        Layout.fillWidth: true

        GroupBox {
            title: qsTr("Job")
            Layout.fillWidth: true
            Layout.fillHeight: true
            GridLayout {
                columns: 4
                columnSpacing: 14
                Label { text: qsTr("Passed") }     Value { objectName: "totalPass"; text: tab.tallied ? tab.passed : "\u2014" }
                Label { text: qsTr("Failed") }     Value { objectName: "totalFail"; text: tab.tallied ? tab.failed : "\u2014" }
                Label { text: qsTr("Yield") }
                // No device yet, no yield.
                Value {
                    objectName: "yield"
                    text: tab.tallied && tab.passed + tab.failed > 0
                          ? (tab.passed / (tab.passed + tab.failed) * 100).toFixed(1) + " %" : "\u2014"
                }
                Label { text: qsTr("Count") }      Value { objectName: "jobCount"; text: tab.tallied ? tab.tally[2] : "\u2014" }
                Label { text: qsTr("Quantity") }   Value { objectName: "jobQuantityShown"; text: tab.shown("DD12066", head.job_qty) }
                NumberField {
                    id: qtyField
                    objectName: "jobQuantity"
                    placeholderText: qsTr("quantity")
                    unit: qsTr("parts")
                    minCount: 0
                    enabled: tab.link.open
                }
                Button {
                    objectName: "setJobQuantity"
                    text: qsTr("Set (resets the count)")
                    enabled: tab.link.open && qtyField.acceptable
                    onClicked: if (enabled) tab.link.run("head.set_job_qty", [qtyField.count], undefined,
                                                         qsTr("Job quantity"))
                }
                Refusal { objectName: "jobQuantityRefusal"; buttons: [qtyField]; Layout.columnSpan: 4 }
            }
        }

        GroupBox {
            title: qsTr("PLC error words")
            Layout.fillHeight: true
            ColumnLayout {
                // The words themselves: RW0011 and RW0012 change without a change of RW0010.
                Repeater {
                    model: [{ "name": qsTr("Status"), "word": "RW0010" },
                            { "name": qsTr("Error 1"), "word": "RW0011" },
                            { "name": qsTr("Error 2"), "word": "RW0012" }]
                    delegate: RowLayout {
                        Label { text: modelData.name; Layout.preferredWidth: 60 }
                        Reading {
                            objectName: "plcWord_" + modelData.word
                            known: tab.link.wordKnown(modelData.word)
                            value: Names.hex4(plc[modelData.word])
                            longest: "0xWWWW"
                            font.family: "monospace"
                        }
                    }
                }
            }
        }
    }

    // A job value: as wide as the widest it can show, so that the field and Set beside the
    // values stay where they are when the numbers come.
    component Value: Label {
        id: value
        Layout.preferredWidth: widest.advanceWidth
        TextMetrics { id: widest; font: value.font; text: "0000000 %" }
    }
}
