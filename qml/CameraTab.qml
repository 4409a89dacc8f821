import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The camera: the live picture with the template box and centre cross and the camera's state,
// the template, the box size, opening and closing the camera, saving a template, locating it
// in the live picture and calibrating the socket positions with it. The picture takes what
// height the page has, so that it and the calibration controls are seen together.
RowLayout {
    id: tab
    property MachineLink link
    // The height of the page showing the tab.
    property real viewHeight: 560
    // The camera's picture in pixels, as Init sets it up; empty when not known.
    property size frameSize: Qt.size(0, 0)
    spacing: 14

    // What the screen did and refused, for the message list.
    signal report(string text, string severity)

    // The live picture is asked for anew this often while the tab is shown.
    property int refreshMs: 250
    property int frameCount: 0
    property int templCount: 0

    // "closed" (not initialised), "opening", "live" or "failed". The camera is live once its
    // first frame since Init has come, however long that takes.
    property string cameraState: "closed"
    property string failure: ""
    readonly property bool live: cameraState === "live"
    // A vision request (Locate or a calibration's) has answered since the start.
    property bool located: false
    // The calibration takes a located template only with a quality below this.
    readonly property real usableQuality: 0.05
    readonly property bool usable: vision.r && vision.q < usableQuality
    readonly property bool boxTooLarge: frameSize.width > 0
                                        && (boxWidth.value > frameSize.width || boxHeight.value > frameSize.height)

    function initCamera() {
        failure = ""
        cameraState = "opening"
        eye.init()
    }

    function uninitCamera() {
        eye.uninit()
        cameraState = "closed"
        report(qsTr("Camera closed: no live picture until Init camera."), "info")
    }

    function saveTemplate() {
        // Before the first frame the picture is the blank one (or the last session's).
        if (cameraState === "opening") {
            report(qsTr("Template not saved: the camera is still opening; wait for the live picture."), "warning")
            return
        }
        if (!live) {
            report(qsTr("Template not saved: the camera is not live; press Init camera first."), "warning")
            return
        }
        if (boxTooLarge) {
            report(qsTr("Template not saved: %1.").arg(boxReason.text), "warning")
            return
        }
        if (!vision.save()) {
            report(qsTr("Template not saved: the picture could not be stored as a template (the log says why); the template before stays."), "error")
            return
        }
        report(qsTr("Template saved: %1 x %2 pixels from the middle of the live picture.")
               .arg(vision.width).arg(vision.height), "info")
    }

    // A request that failed measured nothing: its numbers are no result.
    readonly property bool measured: located && !vision.failed
    function shownNumber(v, digits, unit) { return measured ? v.toFixed(digits) + (unit ? " " + unit : "") : "\u2014" }

    Timer {
        interval: tab.refreshMs
        running: tab.visible && (tab.live || tab.cameraState === "opening")
        repeat: true
        onTriggered: tab.frameCount++
    }

    Connections {
        target: vision
        function onTChanged() { tab.templCount++ }
        function onRChanged() { tab.located = true }
    }

    Connections {
        target: eye
        function onLive() {
            if (tab.cameraState !== "opening")
                return
            tab.cameraState = "live"
            tab.report(qsTr("Camera initialised: the picture is live."), "info")
        }
        function onErrorFound(text) {
            if (tab.cameraState === "opening" || tab.live) {
                tab.failure = text
                tab.cameraState = "failed"
            }
        }
    }

    GroupBox {
        title: qsTr("Live camera")
        Layout.alignment: Qt.AlignTop
        ColumnLayout {
            spacing: 6
            RowLayout {
                Button { objectName: "initCamera"; text: qsTr("Init camera"); onClicked: tab.initCamera() }
                Button { objectName: "uninitCamera"; text: qsTr("Uninit camera"); onClicked: tab.uninitCamera() }
            }
            // Below the buttons: a long failure takes more lines without moving them.
            RowLayout {
                Label { text: qsTr("Camera"); Layout.alignment: Qt.AlignTop }
                WholeText {
                    objectName: "cameraState"
                    text: tab.live ? qsTr("live")
                          : tab.cameraState === "opening" ? qsTr("opening\u2026")
                          : tab.cameraState === "failed" ? qsTr("failed: %1").arg(tab.failure)
                          : qsTr("not initialised")
                    font.bold: true
                    color: tab.live ? Palette.good : tab.cameraState === "failed" ? Palette.error : Palette.unknown
                    Layout.maximumWidth: picture.width - 60
                }
            }
            Item {
                id: picture
                // As tall as the page leaves, within what the picture has.
                readonly property real side: Math.max(240, Math.min(512, tab.viewHeight - 160, tab.width - 800))
                implicitWidth: side
                implicitHeight: side
                Image {
                    objectName: "liveImage"
                    anchors.fill: parent
                    sourceSize: Qt.size(512, 512)
                    asynchronous: true
                    cache: false
                    visible: tab.live
                    source: "image://capture/live/" + tab.frameCount
                }
                // No picture is shown as live that is not: the last frame stays hidden.
                Rectangle {
                    objectName: "liveBlank"
                    anchors.fill: parent
                    visible: !tab.live
                    color: Palette.pictureFrame
                    Label {
                        anchors.centerIn: parent
                        width: parent.width - 24
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: Palette.pictureFrameText
                        text: tab.cameraState === "opening" ? qsTr("Opening the camera\u2026")
                              : tab.cameraState === "failed" ? qsTr("No live picture: the camera failed.")
                              : qsTr("No live picture: the camera is not initialised. Press Init camera.")
                    }
                }
            }
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        spacing: 10

        GroupBox {
            title: qsTr("Template")
            Layout.fillWidth: true
            ColumnLayout {
                RowLayout {
                    Image {
                        objectName: "templImage"
                        Layout.preferredWidth: 96
                        Layout.preferredHeight: 96
                        Layout.alignment: Qt.AlignTop
                        sourceSize: Qt.size(96, 96)
                        cache: false
                        source: "image://templ/t/" + tab.templCount
                    }
                    GridLayout {
                        columns: 2
                        Label { text: qsTr("Box width") }
                        SpinBox {
                            id: boxWidth
                            objectName: "boxWidth"
                            from: 1; to: 4096; editable: true
                            value: vision.width
                            // A box beyond the picture is not taken: the one before stays.
                            onValueModified: if (!tab.boxTooLarge) { vision.width = value; vision.height = boxHeight.value }
                        }
                        Label { text: qsTr("Box height") }
                        SpinBox {
                            id: boxHeight
                            objectName: "boxHeight"
                            from: 1; to: 4096; editable: true
                            value: vision.height
                            onValueModified: if (!tab.boxTooLarge) { vision.width = boxWidth.value; vision.height = value }
                        }
                    }
                }
                // Keeps its room while there is nothing to say, so that Save template below it
                // stays where it is.
                WholeText {
                    id: boxReason
                    objectName: "boxReason"
                    opacity: tab.boxTooLarge ? 1 : 0
                    text: qsTr("the box %1 x %2 is larger than the camera picture (%3 x %4)")
                          .arg(boxWidth.value).arg(boxHeight.value).arg(tab.frameSize.width).arg(tab.frameSize.height)
                    color: Palette.refusal
                    Layout.fillWidth: true
                    Layout.maximumWidth: 300
                    Layout.preferredHeight: Math.max(2 * reasonMetrics.height, implicitHeight)
                    FontMetrics { id: reasonMetrics; font: boxReason.font }
                }
                Button { objectName: "saveTemplate"; text: qsTr("Save template"); onClicked: tab.saveTemplate() }
            }
        }

        GroupBox {
            title: qsTr("Locate")
            Layout.fillWidth: true
            ColumnLayout {
                // Waits for the vision service off the screen's thread; the result comes with its
                // change signals.
                Button { objectName: "locate"; text: qsTr("Locate"); onClicked: head.run([["vision.calc"]], text) }
                GridLayout {
                    columns: 2
                    Label { text: qsTr("Result") }
                    Label {
                        objectName: "locateResult"
                        text: !tab.located ? "\u2014" : vision.failed ? qsTr("request failed")
                              : !vision.r ? qsTr("not found") : tab.usable ? qsTr("found") : qsTr("found, not usable")
                        color: tab.located && !tab.usable ? Palette.error : palette.windowText
                    }
                    Label { text: qsTr("Offset x") }
                    // The vision service measures the offset in pixels of the camera's picture.
                    Label { objectName: "locateX"; text: tab.shownNumber(vision.x, 2, qsTr("px")) }
                    Label { text: qsTr("Offset y") }
                    Label { objectName: "locateY"; text: tab.shownNumber(vision.y, 2, qsTr("px")) }
                    Label { text: qsTr("Angle") }
                    Label { objectName: "locateAngle"; text: tab.shownNumber(vision.a, 2) }
                    Label { text: qsTr("Quality") }
                    Label {
                        objectName: "locateQuality"
                        text: !tab.measured ? "\u2014" : tab.usable || !vision.r ? vision.q.toFixed(3)
                              : qsTr("%1, not below %2").arg(vision.q.toFixed(3)).arg(tab.usableQuality)
                    }
                }
            }
        }
    }

    // The camera works without the PLC; calibrating moves the head.
    CalibrationPanel {
        machineReady: tab.link !== null && tab.link.open
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
    }
}
