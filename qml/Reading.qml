import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A value read from the machine: a dash while it is not known, and as wide as its longest text
// so that nothing beside it moves when it changes.
Label {
    id: reading
    property bool known: true
    property string value
    property string longest: "-32768"
    text: known ? value : "\u2014"
    Layout.preferredWidth: Math.max(metrics.advanceWidth, 16)
    TextMetrics { id: metrics; font: reading.font; text: reading.longest }
}
