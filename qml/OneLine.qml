import QtQuick 2.15
import QtQuick.Controls 2.15

// A text kept to one line, so that what lies below it never moves: cut short, it shows whole
// in its tool tip.
Label {
    id: line
    property string whole: text
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    ToolTip.visible: truncated && hover.hovered
    ToolTip.text: whole
    HoverHandler { id: hover }
}
