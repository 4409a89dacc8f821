import QtQuick 2.15
import QtQuick.Controls 2.15

// A text on one line of a room that does not grow (a name, a reason, in the header bar): cut
// with an ellipsis where it is longer than its room, and shown whole in a tip, below it, while
// the pointer rests on it. Shown as the text it is.
Label {
    id: cut
    textFormat: Text.PlainText
    elide: Text.ElideRight
    // Whether the whole text shows in its tip now.
    readonly property bool showsWhole: tip.visible

    HoverHandler { id: hover }
    PlainToolTip {
        id: tip
        objectName: cut.objectName + "Whole"
        y: cut.height + 3
        visible: hover.hovered && cut.truncated
        text: cut.text
    }
}
