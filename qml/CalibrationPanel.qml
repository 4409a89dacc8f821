import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Calibration of the socket positions with the camera: one socket, one site or all of them,
// the socket being worked on, each socket's outcome, and the stored positions of a site as they
// were when the run was asked for and as they are now. A template must be saved first. What
// the panel records of a run belongs to the profile it was taken in: a switch clears it.
GroupBox {
    id: panel
    title: qsTr("Calibrate socket positions")

    // Calibrating moves the head: it needs the PLC's port open.
    property bool machineReady: true
    readonly property var sites: ["A1", "A2", "B1", "B2"]
    property string working: ""     // the socket announced last
    property var before: ({})       // "a1_s1_x" -> the stored value when Calibrate was clicked
    // From Calibrate until the head says the run has ended (run to its end, or dropped by a
    // Stop): Calibrate stays disabled meanwhile, so that no second run queues behind it.
    readonly property bool running: head.calibrating
    // The profile the record was taken in: a run asked for in another says nothing here.
    property string recordProfile
    Component.onCompleted: recordProfile = meat.meat
    // From a Stop pressed during a run until the run has ended: a run with long moves takes a
    // while to stop.
    property bool stopPressed: false
    readonly property bool stopping: stopPressed && running
    onRunningChanged: if (!running) stopPressed = false
    // A Stop ends the run in progress and drops those not begun.
    function stop() {
        stopPressed = running
        head.vision_stop()
    }

    function clearRecord() {
        before = {}
        outcomes.clear()
        working = ""
    }

    // The site whose positions are shown: the chosen one, or for "all" the one being worked on.
    readonly property string shownSite: siteBox.currentIndex > 0 ? siteBox.currentText
                                        : (working ? working.split("/")[0] : "A1")

    function fixed(v) { return v === undefined ? "\u2014" : Number(v).toFixed(2) }

    function calibrate() {
        const snapshot = {}
        for (const s of sites)
            for (let k = 1; k <= 4; ++k)
                for (const axis of ["x", "y"]) {
                    const key = s.toLowerCase() + "_s" + k + "_" + axis
                    snapshot[key] = head[key]
                }
        clearRecord()
        before = snapshot
        recordProfile = meat.meat
        if (siteBox.currentIndex === 0)
            head.calc()
        else if (socketBox.currentIndex === 0)
            head["calc_" + siteBox.currentText.toLowerCase()]()
        else
            head["calc_" + siteBox.currentText.toLowerCase() + socketBox.currentText.toLowerCase()]()
    }

    // The last socket announced gets the outcome.
    function settle(text) {
        if (outcomes.count > 0 && outcomes.get(outcomes.count - 1).outcome === "")
            outcomes.setProperty(outcomes.count - 1, "outcome", text)
        else
            outcomes.append({ "label": panel.working, "outcome": text })
    }

    ListModel { id: outcomes }

    Connections {
        target: meat
        function onMeatChanged() { panel.clearRecord() }
    }

    // What a run begun in another profile still says does not belong to this profile's record.
    Connections {
        target: head
        enabled: panel.recordProfile === meat.meat
        function onVision_with(text) {
            panel.working = text
            outcomes.append({ "label": text, "outcome": "" })
        }
        function onVision_done() {
            panel.settle(qsTr("done"))
        }
        function onVision_error(text) {
            panel.settle(text)
        }
    }

    ColumnLayout {
        RowLayout {
            ComboBox { id: siteBox; objectName: "calibrationSite"; model: [qsTr("All sites")].concat(panel.sites) }
            ComboBox {
                id: socketBox
                objectName: "calibrationSocket"
                enabled: siteBox.currentIndex > 0
                model: [qsTr("All sockets"), "S1", "S2", "S3", "S4"]
            }
        }

        RowLayout {
            Button {
                objectName: "calibrate"
                text: qsTr("Calibrate")
                enabled: panel.machineReady && !panel.running
                onClicked: if (enabled) panel.calibrate()
            }
            Button {
                id: stopButton
                objectName: "stopCalibration"
                text: panel.stopping ? qsTr("Stopping\u2026") : qsTr("Stop")
                onClicked: panel.stop()
                // As wide for either word, so that nothing beside it moves.
                Layout.preferredWidth: Math.max(stopMetrics.advanceWidth, stoppingMetrics.advanceWidth)
                                       + leftPadding + rightPadding
                TextMetrics { id: stopMetrics; font: stopButton.font; text: qsTr("Stop") }
                TextMetrics { id: stoppingMetrics; font: stopButton.font; text: qsTr("Stopping\u2026") }
            }
        }

        RowLayout {
            Label { text: qsTr("Socket") }
            Label { objectName: "calibrationWorking"; text: panel.working || "\u2014"; textFormat: Text.PlainText }
        }

        // An outcome may be long (why a store was not confirmed): each wraps to the list's width,
        // and the newest stays in sight as the list grows.
        ListView {
            id: outcomeList
            objectName: "calibrationOutcomes"
            implicitWidth: 360
            implicitHeight: 110
            Layout.fillWidth: true
            clip: true
            model: outcomes
            onContentHeightChanged: positionViewAtEnd()
            delegate: WholeText {
                width: outcomeList.width
                text: model.label + "  " + (model.outcome || qsTr("..."))
                color: model.outcome === "" ? Palette.unknown : model.outcome === qsTr("done") ? Palette.good : Palette.error
            }
        }

        GridLayout {
            columns: 5
            Label { text: panel.shownSite; font.bold: true }
            Label { text: qsTr("X before") }
            Label { text: qsTr("Y before") }
            Label { text: qsTr("X now") }
            Label { text: qsTr("Y now") }
            Repeater {
                model: 4
                delegate: Label { text: "S" + (index + 1); Layout.row: index + 1; Layout.column: 0 }
            }
            Repeater {
                model: 16
                delegate: Label {
                    readonly property string key: panel.shownSite.toLowerCase() + "_s" + (Math.floor(index / 4) + 1)
                                                  + ((index % 2) === 0 ? "_x" : "_y")
                    objectName: ((index % 4) < 2 ? "calibrationBefore_" : "calibrationNow_") + key
                    Layout.row: Math.floor(index / 4) + 1
                    Layout.column: (index % 4) + 1
                    Layout.preferredWidth: 70
                    text: (index % 4) < 2 ? panel.fixed(panel.before[key]) : panel.fixed(head[key])
                }
            }
        }
    }
}
