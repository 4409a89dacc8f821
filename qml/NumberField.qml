import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "units.js" as Units

// A number typed for a machine command, its unit beside it. The text stays as typed: a text
// that is no number of the field's form, or whose count lies outside minCount..maxCount, is
// refused (shown in red, the reason in `refusal` for the panel to show beside it), never turned
// into another number. The number turns into PLC counts as the head turns it (times `factor`,
// truncated toward zero; a factor of 1 takes whole counts), so a command never gets an empty
// field, a step that rounds to no move, or a value that does not fit a count.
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
    readonly property real value: Units.parse(input.text, decimals)
    readonly property int count: Units.count(value, factor)
    // Why the text is refused, naming the field by its placeholder where it has one.
    readonly property string refusal: {
        const why = Units.refusal(input.text, decimals, factor, minCount, maxCount, unit)
        return why !== "" && input.placeholderText !== "" ? input.placeholderText + ": " + why : why
    }
    readonly property bool acceptable: input.text.trim() !== "" && refusal === ""
    // Return pressed in the field, or the field left.
    signal editingFinished()
    spacing: 4

    TextField {
        id: input
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        onEditingFinished: box.editingFinished()
        color: box.refusal === "" ? palette.text : Palette.refusal
        Layout.preferredWidth: 96
        ToolTip.visible: hovered || activeFocus
        ToolTip.delay: 600
        ToolTip.text: qsTr("%1 to %2 %3").arg(box.lowest).arg(box.highest).arg(box.unit)
    }
    Label { text: box.unit; color: Palette.secondary }
}
