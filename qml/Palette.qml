pragma Singleton
import QtQml 2.15

// Every colour of the operator screen, named after what it says, so that one meaning keeps one
// colour on every tab. The rest comes from the style's own palette.
QtObject {
    // Something failed or was refused: errors, failed results, refused commands and fields.
    readonly property color error: "firebrick"
    readonly property color refusal: error
    // Needs the operator's eye, but nothing failed: warnings, values that are not current.
    readonly property color warning: "darkorange"
    readonly property color stale: warning
    // Ordinary messages and their plain explanations.
    readonly property color info: "#404040"
    // What cannot go though nothing was done wrong: a jog at the end of the travel.
    readonly property color note: info
    // Words beside the values: captions, units, meanings, saved settings, times.
    readonly property color secondary: "gray"
    // A value not known yet, or nothing to report.
    readonly property color unknown: "gray"
    // Went well: a pass, a finished step, a live camera.
    readonly property color good: "darkgreen"
    // A site at work.
    readonly property color busy: "darkorange"

    // The header's lamps.
    readonly property color lampOn: "darkorange"
    readonly property color lampOff: "darkgreen"
    readonly property color lampUnknown: "lightgray"
    readonly property color lampIdle: "gray"
    readonly property color lampRunning: "limegreen"
    readonly property color lampAlarm: "red"

    // The shade over the screen while a dialog waits for an answer.
    readonly property color dimming: Qt.rgba(0, 0, 0, 0.5)

    // The frame that stands in for the camera's picture when there is none, and its words.
    readonly property color pictureFrame: "#3a3a3a"
    readonly property color pictureFrameText: "white"
}
