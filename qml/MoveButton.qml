import QtQuick 2.15
import QtQuick.Controls 2.15
import "units.js" as Units

// A button for a command that moves the head or runs one of the PLC's sequences. It acts only
// while enabled (its input acceptable, the port open, every target inside the travel), however
// the click comes; when the command has ended it reads the positions back, so that the screen
// shows where the machine is.
Button {
    id: button
    property MachineLink link
    // The command by name and its arguments, as MachineLink.run takes them: ["plc.moveleft", 100].
    property var command: []
    // Whether the inputs the command takes are acceptable.
    property bool ready: true
    // Where the command takes each axis, in counts: [{ "axis": "X", "count": 42270 }]. The PLC
    // adds in 16 bits, so a target past the travel would wrap to the other end: refused here.
    property var targets: []
    // Whether the targets can be worked out: the positions they start from have been read.
    property bool targetsKnown: true
    // Why the machine would refuse the command as it stands (an interlock); empty when not.
    property string blocked: ""
    // Whether a refusal speaks in the head's units (X and Y in user units, the clamp in travel
    // units, the nozzle in degrees) rather than in PLC counts.
    property bool userUnits: false
    // Whether a target past the travel is a plain note (a jog at the travel's end: nothing was
    // typed wrong, and the other way still goes) rather than a refusal.
    property bool travelIsNote: false

    // What the button says of a target past the travel: the PLC object's reason, which refuses
    // such a target too, in the button's units.
    function outside(axis, count) {
        const last = plc.travel_max
        const scale = userUnits ? Units.scaleOf(axis) : Units.counts
        return plc.outside_travel(name, axis, Units.shown(count, scale, true, last),
                                  Units.shown(plc.travel_min, scale, false, last), Units.shown(last, scale, true, last))
    }
    // Where a target lies past the travel, once the inputs are acceptable and the positions read;
    // empty when none does.
    readonly property string pastTravel: {
        if (!ready || !targetsKnown)
            return ""
        for (var i = 0; i < targets.length; ++i)
            if (targets[i].count < plc.travel_min || targets[i].count > plc.travel_max)
                return outside(targets[i].axis, targets[i].count)
        return ""
    }
    readonly property string note: travelIsNote ? pastTravel : ""
    // The longest note the button can give: its first target as far past the travel as a count
    // goes. Empty for a button whose target past the travel is a refusal.
    readonly property string widestNote: travelIsNote && targets.length > 0 ? outside(targets[0].axis, Units.countMin) : ""
    // Why the command is refused though its inputs are acceptable; empty when it is not.
    readonly property string refusal: {
        if (!ready)
            return ""
        if (!targetsKnown)
            return link && link.open ? qsTr("The head's position has not been read since the port opened.") : ""
        return !travelIsNote && pastTravel !== "" ? pastTravel : blocked
    }
    // The command's name without its arrow.
    readonly property string name: text.replace(/^[\u25B2\u25B6\u25BC\u25C0]\s*/, "")

    enabled: ready && targetsKnown && refusal === "" && note === ""

    // The command waits for the machine off the screen's thread: this button lets go of the
    // mouse at once, and the operator's next click (Stop, Reset) goes where it is aimed.
    onClicked: if (enabled) link.run(command[0], command.slice(1), function () { link.readBack() }, name)
}
