.pragma library

// What the program means by the relay and output bits and words it uses. Any other bit or word
// has no name here: the PLC's program alone knows what it does.

const bits = {
    "RS001_0": "probe tray height request",
    "RS001_1": "probe socket height request",
    "RS002_0": "pick from tray request",
    "RS002_1": "pick from socket request",
    "RS003_0": "place to tray request",
    "RS003_1": "place to socket request",
    "RS010_0": "axis in action",
    "RS010_1": "last operation failed",
    "RS010_5": "door not in position",
    "RS010_6": "ends a wait early",
    "RS020_0": "system running",
    "RS020_1": "clear request",
    "RS020_2": "reset request",
    "RS050_0": "home request",
    "RS091_1": "buzzer",
    "YS002_1": "suction",
    "YS002_3": "light"
}

const words = {
    "RW0010": "machine status word",
    "RW0011": "further error word",
    "RW0012": "further error word",
    "RW0020": "system word",
    "RW0021": "site A1 status word",
    "RW0022": "site A2 status word",
    "RW0023": "site B1 status word",
    "RW0024": "site B2 status word",
    "RW0025": "site A1 command word",
    "RW0026": "site A2 command word",
    "RW0027": "site B1 command word",
    "RW0028": "site B2 command word"
}

// Words the PLC writes: a bit switched from the screen would only fight the PLC's program.
const plcWritten = ["RW0010", "RW0011", "RW0012", "RW0025", "RW0026", "RW0027", "RW0028"]

// "RS010_5" -> "RW0010", "YS002_3" -> "YW0002".
function wordOf(bit) { return bit.charAt(0) + "W0" + bit.substr(2, 3) }

function switchable(bit) { return plcWritten.indexOf(wordOf(bit)) < 0 }

// wordName("RW", 25) -> "RW0025".
function wordName(area, n) { return area + ("000" + n).slice(-4) }

// A word as the PLC holds it: "0x002A".
function hex4(v) { return "0x" + ("000" + (v & 0xFFFF).toString(16).toUpperCase()).slice(-4) }

function bitMeaning(name) { return bits[name] || "" }

function wordMeaning(name) { return words[name] || "" }
