import QtQuick 2.15
import "plain_words.js" as Plain

// What the screen knows of the PLC link: open, closed by the operator, lost, or not opened at
// all; which of the machine's values have been read since the port opened (until then a value
// is unknown, the cache holding only what the settings file remembered); and whether the head's
// refresh loop still brings news. While that loop does not run (after Stop), the screen keeps the
// header's few words current itself, one word per tick, off its own thread, leaving the link to
// the operator's commands while one waits for the machine. Those run off the screen's thread too
// (run()).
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
    // Every value shown from the PLC counts as the machine's own only once it has been read
    // since the port opened (until then the cache holds what the settings file remembered), and
    // a value refreshed all the time counts as current only while its last read is recent. The
    // screen's own reads run off its thread (head.read_for_screen): it never waits on the line.
    property int tick: 0
    // Past this age a word that the refresh loop or the header's poll keeps current is not.
    readonly property int staleMs: 8000
    // The head's position and the outputs, read at Open and after every command.
    readonly property var positionWords: ["DD00500", "DD00501", "DD00502", "DD00503", "DD00504", "DD00505",
                                          "DD00506", "DD00507"]
    readonly property var machineWords: positionWords.concat(["YW0002", "RW0091"])
    readonly property bool known: open && readAll(machineWords)
    // The probed tray and socket heights: the settings file remembers older ones.
    readonly property bool heightsRead: open && readAll(["DD12010", "DD12011"])
    // The site words, the counters and the job values, read at Open so that the Production tab
    // is true before Start.
    readonly property var productionWords: {
        var words = ["RW0021", "RW0022", "RW0023", "RW0024", "RW0025", "RW0026", "RW0027", "RW0028",
                     "DD12066", "DD12067"]
        for (var r = 12070; r <= 12101; ++r)
            words.push("DD" + r)
        return words
    }
    // Everything read once after Open, the header's words first.
    readonly property var openWords: headerWords.concat(machineWords, ["DD12010", "DD12011"], productionWords)
    // The refresh loop has run within the last few seconds.
    property bool refreshing: false
    property double lastRefresh: 0
    // The line has not answered for a few seconds (said once in the list, and its end too).
    property bool noisy: false
    property int answering: 0   // ticks since the line last failed to answer
    readonly property int noisyAfterMs: 3000

    // The words the header shows (the status word holds the door and the axis, the system word
    // the run state).
    readonly property var headerWords: ["RW0010", "RW0020", "RW0011", "RW0012"]
    property int nextWord: 0
    // The screen's reads: one batch on its way at a time, the next one gathered meanwhile.
    property bool reading: false
    property var wanted: []
    // The first batch after Open has not ended yet.
    property bool openBatch: false
    // One of the operator's commands runs (or a command that moves or waits, started elsewhere):
    // the busy sign shows.
    readonly property bool busy: head.commanding || plc.busy
    // What each command still running does with its outcome, by the number head.run gave it.
    property var outcomes: ({})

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

    // Whether the register has been read from the PLC since the port opened (`tick` makes a
    // binding that calls this look again).
    function readSince(name) {
        return open && tick >= 0 && head.read_age(name) >= 0
    }

    function readAll(names) {
        for (var i = 0; i < names.length; ++i)
            if (!readSince(names[i]))
                return false
        return true
    }

    // Read since the port opened, and recently: the refresh loop or the header's poll keep it.
    function wordKnown(name) {
        if (!open || tick < 0)
            return false
        var age = head.read_age(name)
        return age >= 0 && age < staleMs
    }

    // Asks for the registers to be read off the screen's thread; their values show when read.
    function read(names) {
        if (reading) {
            wanted = wanted.concat(names.filter(function (n) { return wanted.indexOf(n) < 0 }))
            return
        }
        reading = true
        head.read_for_screen(names)
    }

    // The position of every axis, the nozzle included (pos() stops at the clamp): the
    // operator's own command.
    function readPositions() {
        runSteps([["plc.pos"], ["plc.update_DD00506"], ["plc.update_DD00507"]])
    }

    // After a command: the positions, read off the screen's thread.
    function readBack() {
        if (open)
            read(positionWords)
    }

    // Runs one of the operator's commands by name ("plc.start", "head.moveleft") with its
    // arguments, off the screen's thread, which only shows the busy sign meanwhile; `then`, when
    // given, takes the outcome (the member's result) when it comes. A second command that moves
    // or waits while one does is refused by the PLC object.
    function run(name, args, then) {
        runSteps([[name].concat(args || [])], then)
    }

    // A command of several steps, [[name, argument...], ...], run in turn until one returns false.
    function runSteps(steps, then) {
        var ticket = head.run(steps)
        if (ticket >= 0 && then)
            outcomes[ticket] = then
    }

    Connections {
        target: head
        function onCommand_done(ticket, result) {
            var then = link.outcomes[ticket]
            if (then === undefined)
                return
            delete link.outcomes[ticket]
            then(result)
        }
    }

    Connections {
        target: head
        function onScreen_read(unread) {
            link.reading = false
            if (link.openBatch && link.open) {
                link.openBatch = false
                var missed = unread.filter(function (n) { return link.machineWords.indexOf(n) >= 0
                                                                 || link.headerWords.indexOf(n) >= 0 })
                if (missed.length > 0)
                    link.report(qsTr("The machine's state could not be read after opening %1.").arg(link.portName), "error")
                else
                    link.report(qsTr("Port %1 open.").arg(link.portName), "info")
            }
            link.tick++
            if (link.wanted.length > 0 && link.open) {
                var next = link.wanted
                link.wanted = []
                link.read(next)
            }
        }
    }

    Connections {
        target: plc
        function onPortChanged() {
            link.opening = false
            link.wanted = []
            link.noisy = false
            link.tick++
            if (plc.port_ready) {
                link.openedSincePress = true
                // The refresh loop started below brings its first round two seconds later: not
                // a loop that stopped.
                link.lastRefresh = Date.now()
                link.refreshing = true
                link.openBatch = true
                link.read(link.openWords)
                head.start_refresh()
            } else {
                link.openBatch = false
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
        }
    }

    // Only looks at the clock: the refresh loop runs every two seconds. Values read long ago
    // turn not current, and a line that stops answering is said once, and its end too.
    Timer {
        interval: 500
        repeat: true
        running: link.open || link.refreshing
        onTriggered: {
            link.tick++
            link.refreshing = Date.now() - link.lastRefresh < 5000
            var failing = head.line_failing()
            link.answering = failing === 0 ? link.answering + 1 : 0
            if (!link.noisy && failing >= link.noisyAfterMs) {
                link.noisy = true
                link.report(qsTr("The line to the PLC is disturbed: no answer for %1 s. Values not read since "
                                 + "show as not current.").arg(Math.round(failing / 1000)), "error")
            } else if (link.noisy && link.answering >= 4) {
                // Answering for two seconds: one answer slipped through the noise is no end.
                link.noisy = false
                link.report(qsTr("The line to the PLC answers again."), "info")
            }
        }
    }

    // What Open could not read, and the header's words while the refresh loop does not bring
    // them: one batch (or one word) per tick, off the screen's thread, none while a command
    // waits.
    Timer {
        interval: 500
        repeat: true
        running: link.open
        onTriggered: {
            if (plc.busy || link.reading)
                return
            var missing = link.openWords.filter(function (n) { return !link.readSince(n) })
            if (missing.length > 0) {
                link.read(missing)
                return
            }
            if (link.refreshing)
                return
            link.read([link.headerWords[link.nextWord]])
            link.nextWord = (link.nextWord + 1) % link.headerWords.length
        }
    }
}
