import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The camera: the live picture with the template box and centre cross, the template, the box
// size, opening and closing the camera, saving a template, locating it in the live picture and
// calibrating the socket positions with it.
RowLayout {
    id: tab
    property MachineLink link
    spacing: 14

    // The live picture is asked for anew this often while the tab is shown.
    property int refreshMs: 250
    property int frameCount: 0
    property int templCount: 0

    Timer {
        interval: tab.refreshMs
        running: tab.visible
        repeat: true
        onTriggered: tab.frameCount++
    }

    Connections {
        target: vision
        function onTChanged() { tab.templCount++ }
    }

    GroupBox {
        title: qsTr("Live camera")
        Layout.alignment: Qt.AlignTop
        Image {
            objectName: "liveImage"
            width: 512
            height: 512
            sourceSize: Qt.size(512, 512)
            asynchronous: true
            cache: false
            source: "image://capture/live/" + tab.frameCount
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 10

        GroupBox {
            title: qsTr("Camera")
            Layout.fillWidth: true
            RowLayout {
                Button { objectName: "initCamera"; text: qsTr("Init camera"); onClicked: eye.init() }
                Button { objectName: "uninitCamera"; text: qsTr("Uninit camera"); onClicked: eye.uninit() }
            }
        }

        GroupBox {
            title: qsTr("Template")
            Layout.fillWidth: true
            ColumnLayout {
                Image {
                    objectName: "templImage"
                    width: 160
                    height: 160
                    sourceSize: Qt.size(160, 160)
                    cache: false
                    source: "image://templ/t/" + tab.templCount
                }
                GridLayout {
                    columns: 2
                    Label { text: qsTr("Box width") }
                    SpinBox {
                        objectName: "boxWidth"
                        from: 1; to: 4096; editable: true
                        value: vision.width
                        onValueModified: vision.width = value
                    }
                    Label { text: qsTr("Box height") }
                    SpinBox {
                        objectName: "boxHeight"
                        from: 1; to: 4096; editable: true
                        value: vision.height
                        onValueModified: vision.height = value
                    }
                }
                Button { objectName: "saveTemplate"; text: qsTr("Save template"); onClicked: vision.save() }
            }
        }

        GroupBox {
            title: qsTr("Locate")
            Layout.fillWidth: true
            ColumnLayout {
                Button { objectName: "locate"; text: qsTr("Locate"); onClicked: vision.calc() }
                GridLayout {
                    columns: 2
                    Label { text: qsTr("Result") }
                    Label { objectName: "locateResult"; text: vision.r ? qsTr("found") : qsTr("not found") }
                    Label { text: qsTr("Offset x") }
                    Label { objectName: "locateX"; text: vision.x.toFixed(2) }
                    Label { text: qsTr("Offset y") }
                    Label { objectName: "locateY"; text: vision.y.toFixed(2) }
                    Label { text: qsTr("Angle") }
                    Label { objectName: "locateAngle"; text: vision.a.toFixed(2) }
                    Label { text: qsTr("Quality") }
                    Label { objectName: "locateQuality"; text: vision.q.toFixed(3) }
                }
            }
        }

        // The camera works without the PLC; calibrating moves the head.
        CalibrationPanel { machineReady: tab.link !== null && tab.link.open; Layout.fillWidth: true }
    }
}
