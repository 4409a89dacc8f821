.pragma library

// Plain words for the texts that carry only a code or a name the operator cannot act on.
// Other texts are plain already and get no explanation.

// The serial port's error numbers as the link reports them.
const serialErrors = {
    1: "The serial port does not exist: check its name and the cable or adapter.",
    2: "The serial port is in use by another program, or access to it is denied.",
    3: "The serial port is already open.",
    4: "The line reported a parity error.",
    5: "The line reported a framing error: check the port's settings.",
    6: "The line reported a break condition.",
    7: "Writing to the serial port failed.",
    8: "Reading from the serial port failed.",
    9: "The serial port went away (cable or adapter unplugged).",
    10: "The serial port does not support this operation.",
    11: "The serial port failed for an unknown reason.",
    12: "The PLC did not answer in time; the port was closed.",
    13: "The serial port is not open."
}

const fixedTexts = {
    "axis is in action.": "The head is still moving: wait until it stops.",
    "Door is not in position.": "The door is open: close it first.",
    "System is busy.": "The machine is running: stop it first.",
    "System is busy!": "The machine is running: stop it first."
}

function explain(text) {
    const serial = /^Serial port (open|read) error: (\d+)$/.exec(text)
    if (serial) {
        const known = serialErrors[Number(serial[2])]
        return known !== undefined ? known : "The serial port failed."
    }
    const fixed = fixedTexts[text]
    return fixed !== undefined ? fixed : ""
}
