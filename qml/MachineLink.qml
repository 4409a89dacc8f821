import QtQuick 2.15
import "plain_words.js" as Plain

// What the screen knows of the PLC link: open, closed by the operator, lost, or not opened at
// all; which of the machine's values have been read since the port opened (until then a value
// is unknown, the cache holding only what the settings file remembered); and whether the head's
// refresh loop still brings news. While that loop does not run (after Stop), the screen keeps the
// header's few words current itself, one word per tick, leaving the link to the operator's
// commands while one waits for the machine.
Item {
    id: link
    objectName: "machineLink"
    visible: false

    property string portName: wd.serial_port
    readonly property bool open: plc.port_ready
    // False once the operator pressed Open: a close after that is a lost link.
    property bool closedByOperator: true
    // Open was pressed and the link has not answered yet.
    property bool opening: false
    // The port has been open since Open was last pressed: only then can the link be lost.
    property bool openedSincePress: false
    // Why the port could not be opened: the link's error after Open was pressed.
    property string openError: ""
    readonly property string status: open ? "open" : closedByOperator ? "closed" : opening ? "opening"
                                     : openedSincePress ? "lost" : "failed"
    // The machine's own values are on the screen: read since the port opened.
    property bool known: false
    // The probed tray and socket heights have been read since the port opened: the settings file
    // remembers older ones.
    property bool heightsRead: false
    // The refresh loop has read the counters and job values since the port opened.
    property bool refreshed: false
    // The refresh loop has run within the last few seconds.
    property bool refreshing: false
    property double lastRefresh: 0

    // The words the header shows (the status word holds the door and the axis, the system word
    // the run state), and those of them read since the port opened.
    readonly property var headerWords: ["RW0010", "RW0020", "RW0011", "RW0012"]
    property var wordsRead: ({})
    property int nextWord: 0

    signal report(string text, string severity)

    function openPort() {
        closedByOperator = false
        openedSincePress = false
        openError = ""
        opening = true
        // A port with no name is not tried: the link would fail without a reason.
        if (portName.trim() === "")
            failed(qsTr("no port name is set; type the PLC's port on the Settings tab"))
        else
            plc.openPort(portName)
    }

    // Open did not open the port: the header says why, and the list says it whole.
    function failed(why) {
        opening = false
        openError = why
        report(qsTr("PLC port %1 could not be opened: %2").arg(portName.trim() === "" ? qsTr("(none)") : portName)
               .arg(Plain.explain(why) || why), "error")
    }

    function closePort() {
        closedByOperator = true
        plc.closePort()
    }

    // Whether the word has been read from the PLC since the port opened.
    function wordKnown(name) {
        return open && wordsRead[name] === true
    }

    function readWord(name) {
        if (!plc["update_" + name]())
            return false
        if (wordsRead[name] !== true) {
            var read = Object.assign({}, wordsRead)
            read[name] = true
            wordsRead = read
        }
        return true
    }

    // The position of every axis, the nozzle included (pos() stops at the clamp).
    function readPositions() {
        return plc.pos() && plc.update_DD00506() && plc.update_DD00507()
    }

    // Everything the header and the outputs show, once: later the refresh loop, or the screen
    // itself, keeps the header's words current. Each header word is tried, whatever the others
    // gave, so that the header shows what could be read.
    function readMachine() {
        var words = true
        for (var i = 0; i < headerWords.length; ++i)
            words = readWord(headerWords[i]) && words
        return words && readPositions() && plc.update_YW0002() && plc.update_RW0091()
    }

    // After a command: one refused inside another command's wait leaves the read to that
    // command's end.
    function readBack() {
        if (!plc.busy && open)
            readPositions()
    }

    Connections {
        target: plc
        function onPortChanged() {
            link.refreshed = false
            link.wordsRead = ({})
            link.opening = false
            if (plc.port_ready) {
                link.openedSincePress = true
                // The refresh loop started below brings its first round two seconds later: not
                // a loop that stopped.
                link.lastRefresh = Date.now()
                link.refreshing = true
                link.known = link.readMachine()
                link.heightsRead = link.known && plc.update_DD12010() && plc.update_DD12011()
                if (!link.known)
                    link.report(qsTr("The machine's state could not be read after opening %1.").arg(link.portName), "error")
                else
                    link.report(qsTr("Port %1 open.").arg(link.portName), "info")
                head.start_refresh()
            } else {
                link.known = false
                link.heightsRead = false
                if (!link.closedByOperator)
                    link.report(qsTr("The link to the PLC was lost; press Open."), "error")
            }
        }
        function onErrorFound(text) {
            if (link.opening && !link.open)
                link.failed(text)
        }
    }

    Connections {
        target: head
        function onIndexChanged() {
            link.lastRefresh = Date.now()
            link.refreshing = true
            link.refreshed = link.open
        }
    }

    // Only looks at the clock: the refresh loop runs every two seconds.
    Timer {
        interval: 1000
        repeat: true
        running: link.refreshing
        onTriggered: link.refreshing = Date.now() - link.lastRefresh < 5000
    }

    // The header's words while the refresh loop does not bring them, and the machine's state
    // while it could not be read: one word (or one attempt) per tick, none while a command waits.
    Timer {
        interval: 500
        repeat: true
        running: link.open && (!link.refreshing || !link.known)
        onTriggered: {
            if (plc.busy)
                return
            if (!link.known) {
                link.known = link.readMachine()
                link.heightsRead = link.known && plc.update_DD12010() && plc.update_DD12011()
                return
            }
            link.readWord(link.headerWords[link.nextWord])
            link.nextWord = (link.nextWord + 1) % link.headerWords.length
        }
    }
}
