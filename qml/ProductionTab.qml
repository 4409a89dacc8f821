import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "register_names.js" as Names

// The production job: the four sites, the totals and the yield, the job quantity and count,
// the programming service's start and stop, and the PLC's error words.
ColumnLayout {
    id: tab
    property MachineLink link
    spacing: 14

    // Counters and job values are read at Open and then come with the refresh loop; one not
    // read since the port opened shows a dash (the cache holds what the settings file remembered).
    readonly property var counterWords: {
        var words = []
        for (var r = 12070; r <= 12101; ++r)
            words.push("DD" + r)
        return words
    }
    readonly property bool counted: link.readAll(counterWords)
    function shown(name, v) { return link.readSince(name) ? v : "\u2014" }

    // The header stays current by itself; the counters need the refresh loop.
    Label {
        objectName: "staleState"
        text: tab.link.noisy ? qsTr("The counters and job values are not current: the line to the PLC does not answer.")
                             : qsTr("The counters and job values are not refreshed: the refresh loop is not running. "
                                    + "Start the programming service to refresh them.")
        visible: tab.link.known && (!tab.link.refreshing || tab.link.noisy)
        color: Palette.stale
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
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
            title: qsTr("Programming service")
            Layout.fillHeight: true
            RowLayout {
                // Start writes the profile to the PLC; Stop only ends the program's loops.
                Button {
                    objectName: "startService"
                    text: qsTr("Start")
                    enabled: tab.link.open
                    // Writes the profile to the PLC off the screen's thread, the busy sign showing.
                    onClicked: if (enabled) tab.link.run("head.start_srv")
                }
                // After Start's push, in the order pressed.
                Button { objectName: "stopService"; text: qsTr("Stop"); onClicked: tab.link.run("head.stop_srv") }
            }
        }

        GroupBox {
            title: qsTr("Job")
            Layout.fillWidth: true
            Layout.fillHeight: true
            GridLayout {
                columns: 4
                columnSpacing: 14
                Label { text: qsTr("Passed") }     Value { objectName: "totalPass"; text: tab.counted ? head.pass : "\u2014" }
                Label { text: qsTr("Failed") }     Value { objectName: "totalFail"; text: tab.counted ? head.fail : "\u2014" }
                Label { text: qsTr("Yield") }
                // The ratio has no change signal of its own: it follows the totals. No device yet,
                // no yield.
                Value {
                    objectName: "yield"
                    text: tab.counted && head.pass + head.fail > 0 ? (head.ratio * 100).toFixed(1) + " %" : "\u2014"
                }
                Label { text: qsTr("Count") }      Value { objectName: "jobCount"; text: tab.shown("DD12067", head.job_cnt) }
                Label { text: qsTr("Quantity") }   Value { text: tab.shown("DD12066", head.job_qty) }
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
                    onClicked: if (enabled) tab.link.run("head.set_job_qty", [qtyField.count])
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
