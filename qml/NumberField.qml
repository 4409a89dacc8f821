import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "units.js" as Units

// A number typed for a machine command, its unit beside it. The number turns into PLC counts as
// the head turns it (times `factor`, truncated toward zero; a factor of 1 takes whole counts), and
// `acceptable` holds only while that count lies in minCount..maxCount: a command never gets an
// empty field, a step that rounds to no move, or a value that does not fit a count.
RowLayout {
    id: box
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property string unit
    property real factor: 1
    property int decimals: 0
    property int minCount: Units.countMin
    property int maxCount: Units.countMax

    readonly property real lowest: Units.lowest(minCount, factor, decimals)
    readonly property real highest: Units.highest(maxCount, factor, decimals)
    readonly property real value: Number(input.text)
    readonly property int count: Units.count(value, factor)
    readonly property bool acceptable: input.acceptableInput && input.text.trim() !== ""
                                       && isFinite(value) && count >= minCount && count <= maxCount
    spacing: 4

    IntValidator { id: whole; bottom: box.minCount; top: box.maxCount; locale: "C" }
    DoubleValidator {
        id: decimal
        bottom: box.lowest
        top: box.highest
        decimals: box.decimals
        notation: DoubleValidator.StandardNotation
        locale: "C"
    }

    TextField {
        id: input
        validator: box.decimals > 0 ? decimal : whole
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        color: box.acceptable || text === "" ? palette.text : "firebrick"
        Layout.preferredWidth: 96
        ToolTip.visible: hovered || activeFocus
        ToolTip.delay: 600
        ToolTip.text: qsTr("%1 to %2 %3").arg(box.lowest).arg(box.highest).arg(box.unit)
    }
    Label { text: box.unit; color: "gray" }
}
