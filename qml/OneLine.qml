import QtQuick 2.15
import QtQuick.Controls 2.15

// A text kept to one line, so that what lies below it never moves: cut short, it shows whole
// in a tool tip under it (over nothing the pointer is on its way to), as plain text.
Label {
    id: line
    property string whole: text
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    HoverHandler { id: hover }
    PlainToolTip {
        visible: line.truncated && hover.hovered
        text: line.whole
        x: 0
        y: line.height + 2
    }
}
