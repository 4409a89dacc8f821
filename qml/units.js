.pragma library

// How the head turns a typed value into PLC counts: the value times the axis's counts per unit,
// truncated toward zero. The factors are the head's own and never change.
var xy = 25.0              // counts per user unit, X and Y
var clamp = 318.0          // counts per travel unit of the clamp
var nozzle = 11.111111111  // counts per degree of the nozzle (as written, not 100/9)

var countMin = -32768      // a PLC count is a signed 16-bit number
var countMax = 32767

// How a count is shown: as it is, or turned into an axis's own unit.
var counts = { "factor": 1, "decimals": 0, "unit": "" }
var userUnit = { "factor": xy, "decimals": 2, "unit": qsTr("user units") }
var travelUnit = { "factor": clamp, "decimals": 3, "unit": qsTr("travel units") }
var degree = { "factor": nozzle, "decimals": 2, "unit": qsTr("degrees") }

// The scale of an axis as the head's commands name it ("X", "Y", "the clamp", "the nozzle").
function scaleOf(axis) {
    return axis === qsTr("the clamp") ? travelUnit : axis === qsTr("the nozzle") ? degree : userUnit
}

// A count in the scale's unit, the unit named when `named`; the travel's far end (`last`) shows
// as the largest value whose count stays inside it.
function shown(n, scale, named, last) {
    var value = n === last ? highest(n, scale.factor, scale.decimals).toFixed(scale.decimals)
              : (n / scale.factor).toFixed(scale.decimals)
    return named && scale.unit !== "" ? value + " " + scale.unit : value
}

function fits(count) {
    return count >= countMin && count <= countMax
}

// The texts of one kind among `buttons` (each with a text by that name: "refusal" or "note"),
// one line each, every text once.
function reasons(buttons, kind) {
    var lines = []
    for (var i = 0; i < buttons.length; ++i) {
        var text = buttons[i][kind]
        if (text && lines.indexOf(text) < 0)
            lines.push(text)
    }
    return lines.join("\n")
}

function count(value, factor) {
    return Math.trunc(value * factor)
}

// The smallest and largest values with `decimals` places whose count lies in first..last. No
// negative value stands for a range that starts at 0 or above, though a small one truncates to
// a count of 0 (-0.03 user units): the range reads as it is meant, "0.00 to ...".
function lowest(first, factor, decimals) {
    var scale = Math.pow(10, decimals)
    var k = Math.floor((first - 1) / factor * scale)
    while (count(k / scale, factor) < first)
        ++k
    return first >= 0 ? Math.max(k, 0) / scale : k / scale
}

function highest(last, factor, decimals) {
    var scale = Math.pow(10, decimals)
    var k = Math.ceil((last + 1) / factor * scale)
    while (count(k / scale, factor) > last)
        --k
    return k / scale
}

// A number as typed: digits with an optional sign and, where `decimals` allows, a point and at
// most that many places; anything else is no number (NaN). Nothing typed is dropped or changed.
function parse(text, decimals) {
    var typed = String(text).trim()
    var form = decimals > 0
            ? new RegExp("^[+-]?(\\d+(\\.\\d{0," + decimals + "})?|\\.\\d{1," + decimals + "})$")
            : /^[+-]?\d+$/
    return form.test(typed) ? Number(typed) : NaN
}

// Why a typed text is refused (empty when it is taken, and while nothing is typed): it is no
// number of the form `parse` takes, or its count (see `count`) lies outside first..last.
function refusal(text, decimals, factor, first, last, unit) {
    var typed = String(text).trim()
    if (typed === "")
        return ""
    var value = parse(typed, decimals)
    if (isNaN(value))
        return decimals > 0 ? qsTr("\"%1\" is not a number with at most %2 decimals.").arg(typed).arg(decimals)
                            : qsTr("\"%1\" is not a whole number.").arg(typed)
    if (value < lowest(first, factor, decimals) || value > highest(last, factor, decimals))
        return qsTr("%1 is outside %2.").arg(typed).arg(span(first, last, factor, decimals, unit))
    return ""
}

// The values whose count lies in first..last, as a field's hint and its refusal both say them:
// "0.00 to 1310.71 user units", each end with the field's decimals.
function span(first, last, factor, decimals, unit) {
    return [lowest(first, factor, decimals).toFixed(decimals), qsTr("to"),
            highest(last, factor, decimals).toFixed(decimals), unit].join(" ").trim()
}
