import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One value of the machine in the header: a caption, a round lamp and a word. An unknown value
// shows a grey lamp and a dash; an alarm on a value that reads on, a red lamp and its own word.
RowLayout {
    id: lamp
    property string caption
    // At least this wide, so that lamps one under the other line up.
    property real captionWidth: 0
    property bool known: true
    property bool on: false
    property string onText
    property string offText
    property color onColour: Palette.lampOn
    property color offColour: Palette.lampOff
    property bool alarm: false
    property string alarmText
    readonly property bool alarmed: known && on && alarm
    readonly property string shown: !known ? "\u2014" : alarmed ? alarmText : on ? onText : offText
    spacing: 6

    Label { text: lamp.caption; color: Palette.secondary; Layout.preferredWidth: Math.max(lamp.captionWidth, implicitWidth) }
    Rectangle {
        objectName: lamp.objectName + "Lamp"
        width: 12; height: 12; radius: 6
        color: !lamp.known ? Palette.lampUnknown : lamp.alarmed ? Palette.lampAlarm : lamp.on ? lamp.onColour : lamp.offColour
    }
    Label {
        objectName: lamp.objectName + "Text"
        text: lamp.shown
        font.bold: lamp.known
        color: lamp.alarmed ? Palette.error : palette.windowText
        // Wide enough for every word, so that nothing beside it moves when it changes.
        Layout.preferredWidth: Math.max(onMetrics.advanceWidth, offMetrics.advanceWidth, alarmMetrics.advanceWidth, 16)
        TextMetrics { id: onMetrics; text: lamp.onText; font.bold: true }
        TextMetrics { id: offMetrics; text: lamp.offText; font.bold: true }
        TextMetrics { id: alarmMetrics; text: lamp.alarmText; font.bold: true }
    }
}
