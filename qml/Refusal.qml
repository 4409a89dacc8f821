import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "units.js" as Units

// Beside a field: why its text, or the commands that take it, are refused, one line per reason.
Label {
    property var buttons: []
    text: Units.refusals(buttons)
    color: "firebrick"
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    Layout.fillWidth: true
    // Takes the width the row has, never more: a long reason wraps instead of widening the
    // columns and moving the buttons beside it.
    Layout.preferredWidth: 0
}
