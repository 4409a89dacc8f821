import QtQuick 2.15
import QtQuick.Controls 2.15

// A tool tip whose text is shown as it is: for a tip that quotes a text from outside the program
// (a setting, a name), which the style's own tip would take as markup and whose images it would
// fetch.
ToolTip {
    id: tip
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
