import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "units.js" as Units

// A number typed for a machine command, its unit beside it. The text stays as typed: a text
// that is no number of the field's form, or whose count lies outside minCount..maxCount, is
// refused (shown in red, the reason in `refusal` for the panel to show beside it), never turned
// into another number. The number turns into PLC counts as the head turns it (times `factor`,
// truncated toward zero; a factor of 1 takes whole counts), so a command never gets an empty
// field, a step that rounds to no move, or a value that does not fit a count. The values the
// field takes show on its line of refusals while it is pointed at: a tool tip would cover its
// neighbours, and stay drawn over the header when the page scrolls the field away.
RowLayout {
    id: box
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property string unit
    property real factor: 1
    property int decimals: 0
    property int minCount: Units.countMin
    property int maxCount: Units.countMax
    // Why the field may not be left empty (a step the commands cannot go without); empty for a
    // field that stays empty until it is needed.
    property string whenEmpty: ""

    readonly property real lowest: Units.lowest(minCount, factor, decimals)
    readonly property real highest: Units.highest(maxCount, factor, decimals)
    readonly property real value: Units.parse(input.text, decimals)
    readonly property int count: Units.count(value, factor)
    // Why the text is refused, naming the field by its placeholder where it has one.
    readonly property string refusal: {
        const why = input.text.trim() === "" ? whenEmpty
                                             : Units.refusal(input.text, decimals, factor, minCount, maxCount, unit)
        return why !== "" && input.placeholderText !== "" ? input.placeholderText + ": " + why : why
    }
    readonly property bool acceptable: input.text.trim() !== "" && refusal === ""
    // The values the field takes, and whether the operator points at it (or types into it).
    readonly property string range: Units.span(minCount, maxCount, factor, decimals, unit)
    readonly property bool pointed: input.hovered || input.activeFocus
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
    }
    Label { text: box.unit; color: Palette.secondary }
}
