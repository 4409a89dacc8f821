.pragma library

// The interlocks a long jog of X or Y meets, as the head and the PLC object check them before
// it: the clamp and the nozzle out of the way, at most this many counts down.
var inPosition = 10

// Why a jog longer than `over` (its text, with unit) is refused at these clamp and nozzle
// positions in counts; empty when it is not.
function reason(clamp, nozzle, over) {
    if (clamp > inPosition)
        return qsTr("Clamp is not in position: jogs over %1 need it up.").arg(over)
    if (nozzle > inPosition)
        return qsTr("Nozzle is not in position: jogs over %1 need it up.").arg(over)
    return ""
}
