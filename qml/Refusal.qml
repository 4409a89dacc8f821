import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "units.js" as Units

// Why the commands that take a field are refused, on a row of its own that asks its layout for
// no width, so that no button beside or above it moves when the reasons change. The text
// reaches to `reach` (its group's width), past the columns it sits in, and wraps onto more
// lines when the reasons need them. While the operator points at one of its fields (or types
// into it), the values that field takes come first on the row. Of kind "note", it says the
// buttons' plain notes instead: what cannot go though nothing was done wrong. It keeps the room
// of the longest notes of `roomFor` whether they show or not, so that nothing below it moves
// when notes come and go with the head's position or the port.
Item {
    id: row
    property var buttons: []
    property var roomFor: []
    property real reach: width
    property string kind: "refusal"
    readonly property string reasons: Units.reasons(buttons, kind)
    // The whole text, one reason a line, and its colour, as a label's.
    readonly property alias text: row.reasons
    readonly property alias color: line.color
    // The values the field pointed at takes; empty while none is.
    readonly property string range: {
        for (var i = 0; i < buttons.length; ++i)
            if (buttons[i].pointed === true && buttons[i].range)
                return buttons[i].range
        return ""
    }
    implicitHeight: Math.max(line.implicitHeight, room.implicitHeight)
    Layout.fillWidth: true
    Layout.preferredWidth: 0

    WholeText {
        id: line
        x: rangeLine.visible ? rangeLine.width + 14 : 0
        width: Math.max(row.width, row.reach - row.x) - x
        text: row.reasons.replace(/\n/g, "  ")
        color: row.kind === "note" ? Palette.note : Palette.refusal
    }
    // Laid out as the line is, never shown.
    WholeText {
        id: room
        x: line.x
        width: line.width
        visible: false
        text: Units.reasons(row.roomFor, "widestNote").replace(/\n/g, "  ")
    }
    Label {
        id: rangeLine
        objectName: row.objectName + "Range"
        text: row.range
        textFormat: Text.PlainText
        color: Palette.secondary
        visible: text !== ""
    }
}
