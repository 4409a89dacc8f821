import QtQuick 2.15

// What the screen knows of the PLC link: open, closed by the operator, lost, or not opened at
// all; which of the machine's values have been read since the port opened (until then a value
// is unknown, the cache holding only what the settings file remembered); and whether the head's
// refresh loop still brings news. What the header and the shown tab show and no loop of the head
// keeps current, the screen reads again itself, off its own thread, leaving the link to the
// operator's commands while one waits for the machine. The operator's commands run off the
// screen's thread too (run()).
Item {
    id: link
    objectName: "machineLink"
    visible: false

    property string portName: wd.serial_port
    readonly property bool open: plc.port_ready
    // False once the operator pressed Open: a close after that is a lost link.
    property bool closedByOperator: true
    // The program closes: it closes the port at its end, as Close does.
    property bool programCloses: false
    // Open was pressed and the link has not answered yet.
    property bool opening: false
    // The port has been open since Open was last pressed: only then can the link be lost.
    property bool openedSincePress: false
    // A port has been open in this run: the machine's Stop opens it again when it is closed.
    property bool wasOpen: false
    // Why the port could not be opened: the link's error after Open was pressed.
    property string openError: ""
    readonly property string status: open ? "open" : closedByOperator ? "closed" : opening ? "opening"
                                     : openedSincePress ? "lost" : "failed"
    // Every value shown from the PLC counts as the machine's own only once it has been read
    // since the port opened (until then the cache holds what the settings file remembered), and
    // a value refreshed all the time counts as current only while its last read is recent. The
    // screen's own reads run off its thread (head.read_for_screen): it never waits on the line.
    property int tick: 0
    // One rule for every value the screen shows: past this age a value is not current, and
    // shows as such (a dash), whoever keeps it current (the refresh loop, the site loops or the
    // screen's own poll below).
    readonly property int staleMs: 8000
    // The screen's poll reads again what it shows once it is this old, the header's words
    // sooner: on a line where each read takes long they are read again well within their time.
    readonly property int pollAfterMs: staleMs / 2
    readonly property int headerPollAfterMs: staleMs / 4
    // At most this many words a poll, and no read begun this long after its first, so that a
    // command waits behind no long batch (on a line where each read takes long).
    readonly property int pollBatch: 12
    readonly property int pollBoundMs: 1000
    // The words the shown tab shows: the poll keeps them current with the header's.
    property var shownWords: []
    // The head's position and the outputs, read at Open and after every command.
    readonly property var positionWords: ["DD00500", "DD00501", "DD00502", "DD00503", "DD00504", "DD00505",
                                          "DD00506", "DD00507"]
    readonly property var machineWords: positionWords.concat(["YW0002", "RW0091"])
    // Read since the port opened: the moves can be worked out from them.
    readonly property bool known: open && readAll(machineWords)
    // The probed tray and socket heights: the settings file remembers older ones.
    readonly property var heightWords: ["DD12010", "DD12011"]
    // The counters and the job quantity and count.
    readonly property var jobWords: {
        var words = ["DD12066", "DD12067"]
        for (var r = 12070; r <= 12101; ++r)
            words.push("DD" + r)
        return words
    }
    // The site words and the job's, read at Open so that the Production tab is true before Start.
    readonly property var productionWords: ["RW0021", "RW0022", "RW0023", "RW0024", "RW0025", "RW0026", "RW0027",
                                            "RW0028"].concat(jobWords)
    // Everything read once after Open, the header's words first.
    readonly property var openWords: headerWords.concat(errorWords, machineWords, heightWords, productionWords)
    // The refresh loop has run within the last few seconds.
    property bool refreshing: false
    property double lastRefresh: 0
    // The line has not answered for a few seconds, or nothing it brought was the PLC's own
    // answer (said once in the list, with what came, and its end too).
    property bool noisy: false
    // What the line brought while noisy, in words ("garbled answers"); empty when nothing came.
    property string noisyAnswers: ""
    // Why the values and the cycles wait while it is noisy.
    readonly property string noisyReason: noisyAnswers === "" ? qsTr("the line to the PLC does not answer")
                                                              : qsTr("the PLC's answers are not understood")
    property int answering: 0   // ticks since the line last failed to answer
    // The line's bounds: failing this long is a disturbance, and one that comes back within
    // foldWithinMs of its end folds into its entries in the list (how often, since when).
    property int noisyAfterMs: 3000
    property int foldWithinMs: 60000
    // Kinds of request (head.line_failing_kinds()) that got nothing understood for as long while
    // others were answered: said as the line's disturbance is, by kind, each with what came
    // ({kind, words, answers, answering}).
    property var noisyKinds: []
    // Why the values wait while some kinds of request are disturbed; empty when none is.
    readonly property string kindsReason: reasonFor(noisyKinds)
    // Each disturbance's topic in the list ("line", "line RDD"): {n, endedAt}, n counting the
    // entries of the topic that did not fold.
    property var episodes: ({})

    // The words the header shows (the status word holds the door and the axis, the system word
    // the run state): read on a lane of their own, ahead of every other read waiting for the
    // link, so that they stay current whatever the other reads do (on a line where each of
    // those fails and holds the line a while).
    readonly property var headerWords: ["RW0010", "RW0020"]
    // The header's batch is on its way; when the last one was asked.
    property bool readingHeader: false
    property double headerAskedAt: 0
    // The PLC's further error words, shown beside the status word on the Production tab.
    readonly property var errorWords: ["RW0011", "RW0012"]
    // The screen's reads: one batch on its way at a time, the next one gathered meanwhile. A
    // batch ends at its first failed read.
    property bool reading: false
    property var wanted: []
    property var asked: []   // the batch on its way
    // The words whose last read failed, the latest at the end: the poll asks them after every
    // other, so that a word that keeps failing (each failure holding the line) never keeps the
    // header's words or any other from being read, and each is tried again in its turn.
    property var failing: []
    // The first batch after Open has not ended yet.
    property bool openBatch: false
    // From a Stop until the counters and job values have been read after the last cycle ended:
    // the cycles under way at the Stop still change them on the PLC, and nothing refreshes them.
    property bool settling: false
    // When the last site loop returned after that Stop; 0 while one still runs.
    property double settleFrom: 0
    // One of the operator's commands runs (or a command that moves or waits, started elsewhere),
    // or a calibration runs: the busy sign shows.
    readonly property bool busy: head.commanding || plc.busy || head.calibrating
    // What each command still running does with its outcome, by the number head.run gave it.
    property var outcomes: ({})
    // The last Stop pressed ended with the machine reading running: the header says that the
    // machine did not stop, until it reads stopped or Stop or Start is pressed again.
    property bool notStopped: false
    // The number of the last Stop or Start pressed: an earlier one's outcome is not the latest word.
    property int lastRunWord: -1
    readonly property bool runBit: plc.RS020_0
    onRunBitChanged: if (!runBit) notStopped = false

    signal report(string text, string severity)
    // A report that folds into the entry of its topic, where the list has one.
    signal reportInto(string topic, string text, string severity)

    function openPort() {
        closedByOperator = false
        openedSincePress = false
        openError = ""
        opening = true
        // A port with no name is not tried: the link would fail without a reason. The link says
        // every other failure to open in the list itself.
        if (portName.trim() === "") {
            var why = qsTr("no port name is set; type the PLC's port on the Settings tab")
            failed(why)
            report(qsTr("PLC port (none) could not be opened: %1").arg(why), "error")
        } else {
            plc.openPort(portName)
        }
    }

    // Open did not open the port: the header says why.
    function failed(why) {
        opening = false
        openError = why
    }

    function closePort() {
        closedByOperator = true
        plc.closePort()
    }

    // Why the values of these disturbed kinds wait, in words.
    function reasonFor(kinds) {
        var garbled = kinds.filter(function (k) { return k.answers !== "" }).map(function (k) { return k.words })
        var silent = kinds.filter(function (k) { return k.answers === "" }).map(function (k) { return k.words })
        var why = []
        if (garbled.length > 0)
            why.push(qsTr("the PLC's answers to %1 are not understood").arg(garbled.join(qsTr(" and "))))
        if (silent.length > 0)
            why.push(qsTr("the line to the PLC does not answer %1").arg(silent.join(qsTr(" and "))))
        return why.join(qsTr(", and "))
    }

    // The topic of a disturbance beginning now: its last one's, when that ended within
    // foldWithinMs, so that its entries fold; a new one's otherwise.
    function disturbance(about) {
        var e = episodes[about]
        if (!e || e.endedAt === 0 || Date.now() - e.endedAt > foldWithinMs)
            e = { "n": e ? e.n + 1 : 1, "endedAt": 0 }
        e.endedAt = 0
        episodes[about] = e
        return about + " #" + e.n
    }

    function disturbanceEnded(about) {
        var e = episodes[about]
        e.endedAt = Date.now()
        return about + " #" + e.n
    }

    // Says the line's disturbances by kind of request, and their ends; none begins while the
    // whole line fails (said as such once it is disturbed). A kind ends once understood for two
    // seconds.
    function watchKinds(lineFailing) {
        var failing = {}
        head.line_failing_kinds().forEach(function (k) { failing[k.kind] = k })
        var kinds = []
        noisyKinds.forEach(function (k) {
            var answering = failing[k.kind] === undefined ? k.answering + 1 : 0
            if (answering >= 4)
                link.reportInto(disturbanceEnded("line " + k.kind) + " end",
                                qsTr("The line to the PLC answers %1 again.").arg(k.words), "info")
            else
                kinds.push({ "kind": k.kind, "words": k.words, "answers": k.answers, "answering": answering })
        })
        for (var kind in failing) {
            var k = failing[kind]
            if (noisy || lineFailing > 0 || k.span < noisyAfterMs || kinds.some(function (s) { return s.kind === kind }))
                continue
            kinds.push({ "kind": kind, "words": k.words, "answers": k.answers, "answering": 0 })
            var seconds = Math.round(k.span / 1000)
            var topic = disturbance("line " + kind)
            if (k.answers === "")
                link.reportInto(topic, qsTr("The line to the PLC is disturbed for %1: no answer for %2 s, while other "
                                            + "requests are answered. Values not read since show as not current.")
                                       .arg(k.words).arg(seconds), "error")
            else
                link.reportInto(topic, qsTr("The line to the PLC is disturbed for %1: no answer understood for %2 s "
                                            + "(%3), while other requests are answered. Values not read since "
                                            + "show as not current.").arg(k.words).arg(seconds).arg(k.answers),
                                "error")
        }
        noisyKinds = kinds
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

    // Read since the port opened, and again within its time: current. Looked at again as the
    // word changes too: a value put in place of the one read (a switch's load) is no reading.
    function wordKnown(name) {
        if (!open || tick < 0)
            return false
        var age = head.read_age(name)
        return age >= 0 && age < staleMs && plc[name] !== undefined
    }

    // A counter or job value: current, and not waiting for the last cycles after a Stop.
    function jobKnown(name) {
        return wordKnown(name) && !(settling && jobWords.indexOf(name) >= 0)
    }

    // The totals and the job count (head.tally): current by the age of the one read that gave
    // them, as a counter is by its own.
    function tallyKnown() {
        if (!open || tick < 0 || settling)
            return false
        var age = head.tally_age()
        return age >= 0 && age < staleMs
    }

    // Whether the poll reads the word now: not read since the port opened, or getting old. The
    // job's words wait while the last cycles after a Stop run: read then, they would not agree.
    function due(name) {
        if (settling && settleFrom === 0 && jobWords.indexOf(name) >= 0)
            return false
        // A word of the profile's whose answer the profile's hold drops (the PLC holds another
        // profile): asked once, and again only when the hold changes.
        if (head.read_dropped(name))
            return false
        return old(name, pollAfterMs)
    }

    // Whether the header's words are read now: together, once one of them gets old, and on a
    // line that fails them too, tried again only a while after the last try began.
    function headerDue() {
        return headerWords.some(function (n) { return old(n, headerPollAfterMs) })
               && Date.now() - headerAskedAt >= headerPollAfterMs
    }

    function old(name, afterMs) {
        var age = head.read_age(name)
        return age < 0 || age >= afterMs
    }

    // Ends the programming service's loops; each ends at its next step, a cycle under way
    // first writes its result.
    function stopService() {
        settling = head.loops_running()
        settleFrom = 0
        head.stop_srv()
    }

    // The job's words all read since the last loop returned: they agree with the PLC again.
    function settled() {
        var since = Date.now() - settleFrom
        for (var i = 0; i < jobWords.length; ++i) {
            var age = head.read_age(jobWords[i])
            if (age < 0 || age > since)
                return false
        }
        return true
    }

    // What the poll asks for now (the header's words have their own lane), in this order: the
    // words shown and those not read since Open, the least recently read first, so that on a
    // slow line each has its turn; last those whose last read failed, in turn.
    function pollWords() {
        var asking = openWords.filter(function (n) { return !readSince(n) }).concat(shownWords)
                     .filter(function (n) { return headerWords.indexOf(n) < 0 })
        var ages = {}
        var others = asking.filter(function (n, i) {
            return asking.indexOf(n) === i && failing.indexOf(n) < 0
        })
        others.forEach(function (n) {
            var age = head.read_age(n)
            ages[n] = age < 0 ? Infinity : age
        })
        others.sort(function (a, b) { return ages[b] - ages[a] })
        var look = others.concat(failing.filter(function (n) { return asking.indexOf(n) >= 0 }))
        var picked = []
        for (var i = 0; i < look.length && picked.length < pollBatch; ++i)
            if (due(look[i]))
                picked.push(look[i])
        return picked
    }

    // Asks for the registers to be read off the screen's thread; their values show when read.
    // boundMs, when given: no read begins this long after the first one.
    function read(names, boundMs) {
        if (reading) {
            wanted = wanted.concat(names.filter(function (n) { return wanted.indexOf(n) < 0 }))
            return
        }
        reading = true
        asked = names
        head.read_for_screen(names, boundMs || 0)
    }

    // The position of every axis, the nozzle included (pos() stops at the clamp): the
    // operator's own command.
    function readPositions() {
        run("plc.read_positions", [], undefined, qsTr("Read positions"))
    }

    // After a command: the positions, read off the screen's thread.
    function readBack() {
        if (open)
            read(positionWords)
    }

    // Runs one of the operator's commands by name ("plc.start", "head.moveleft") with its
    // arguments, off the screen's thread, which only shows the busy sign meanwhile; `then`, when
    // given, takes the outcome (the member's result) when it comes. A second command that moves
    // or waits while one does is refused by the PLC object. `label`, when given, names the command
    // as its button does in what the head says of it. Returns the command's number, or -1 when the
    // head could not take it (`then` never comes then).
    function run(name, args, then, label) {
        return runSteps([[name].concat(args || [])], then, label)
    }

    // The machine's Stop and Start, as the operator presses them (label: the button's text).
    function stopMachine(label) {
        notStopped = false
        var ticket = -1
        ticket = run("plc.stop", [], function (stopped) {
            if (ticket === lastRunWord && stopped === false && wordKnown("RW0020") && plc.RS020_0)
                notStopped = true
        }, label)
        lastRunWord = ticket
    }

    function startMachine(label) {
        notStopped = false
        lastRunWord = run("plc.start", [], undefined, label)
    }

    // A command of several steps, [[name, argument...], ...], run in turn until one returns false.
    function runSteps(steps, then, label) {
        var ticket = head.run(steps, label || "")
        if (ticket >= 0 && then)
            outcomes[ticket] = then
        return ticket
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
        function onScreen_read(unread, failed) {
            link.reading = false
            var failing = link.failing.filter(function (n) { return n !== failed && (unread.indexOf(n) >= 0
                                                                                     || link.asked.indexOf(n) < 0) })
            link.failing = failed === "" ? failing : failing.concat([failed])
            if (link.openBatch && link.open) {
                link.openBatch = false
                var missed = unread.filter(function (n) { return link.machineWords.indexOf(n) >= 0
                                                                 || link.headerWords.indexOf(n) >= 0
                                                                 || link.errorWords.indexOf(n) >= 0 })
                if (missed.length > 0)
                    link.report(qsTr("The machine's state could not be read after opening %1.").arg(plc.port_name), "error")
            }
            if (link.settling && link.settleFrom > 0 && link.settled())
                link.settling = false
            link.tick++
            if (link.wanted.length > 0 && link.open) {
                var next = link.wanted
                link.wanted = []
                link.read(next)
            }
        }
    }

    Connections {
        target: head
        function onHeader_read() {
            link.readingHeader = false
            link.tick++
        }
    }

    Connections {
        target: plc
        function onPortChanged() {
            link.opening = false
            link.wanted = []
            link.failing = []
            link.headerAskedAt = 0
            link.noisy = false
            link.noisyKinds = []
            link.tick++
            if (plc.port_ready) {
                link.openedSincePress = true
                link.wasOpen = true
                // Opened again by the machine's Stop after a Close: a close from now on is a loss.
                link.closedByOperator = false
                // The refresh loop started below brings its first round two seconds later: not
                // a loop that stopped.
                link.lastRefresh = Date.now()
                link.refreshing = true
                link.openBatch = true
                // Said as the port opens: the state's reads take seconds at the line's pace, and
                // what they miss is said when they end.
                link.report(qsTr("Port %1 open.").arg(plc.port_name), "info")
                link.read(link.openWords)
                head.start_refresh()
            } else {
                link.openBatch = false
                // Close pressed after a Stop closes the port once the Stop's frame is out, also
                // when the port was opened again for it.
                if (plc.port_closed_by_close)
                    link.closedByOperator = true
                if (!link.closedByOperator && !link.programCloses)
                    link.report(qsTr("The link to the PLC was lost; press Open."), "error")
                else
                    link.report(qsTr("Port %1 closed.").arg(plc.port_name), "info")
            }
        }
        // The link's message is whole in the list already; the header takes its reason.
        function onErrorFound(text) {
            if (link.opening && !link.open) {
                var marker = " could not be opened: "
                var at = text.indexOf(marker)
                link.failed(at < 0 ? text : text.slice(at + marker.length))
            }
        }
    }

    Connections {
        target: head
        function onIndexChanged() {
            link.lastRefresh = Date.now()
            link.refreshing = true
        }
        // The last cycle after a Stop has ended: the counters and job values once more.
        function onLoops_ended() {
            if (!link.settling)
                return
            link.settleFrom = Date.now()
            link.read(link.jobWords)
        }
        // Started again (or the port opened anew) before the loops had ended: the refresh
        // loop brings the values again.
        function onNeed_refresh() {
            link.settling = false
            link.settleFrom = 0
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
                link.noisyAnswers = head.line_answers()
                link.noisy = true
                var seconds = Math.round(failing / 1000)
                var topic = link.disturbance("line")
                if (link.noisyAnswers === "")
                    link.reportInto(topic, qsTr("The line to the PLC is disturbed: no answer for %1 s. Values not "
                                                + "read since show as not current.").arg(seconds), "error")
                else
                    link.reportInto(topic, qsTr("The line to the PLC is disturbed: no answer understood for %1 s "
                                                + "(%2). Values not read since show as not current.")
                                           .arg(seconds).arg(link.noisyAnswers), "error")
            } else if (link.noisy && link.answering >= 4) {
                // Answering for two seconds: one answer slipped through the noise is no end.
                link.noisy = false
                link.reportInto(link.disturbanceEnded("line") + " end", qsTr("The line to the PLC answers again."),
                                "info")
            }
            link.watchKinds(failing)
        }
    }

    // What Open could not read, and what the header and the shown tab show once it gets old
    // (what the head's loops keep current never does): at most one batch of each lane on its
    // way, off the screen's thread, none while the PLC object's command waits for the machine.
    Timer {
        interval: 500
        repeat: true
        running: link.open
        onTriggered: {
            if (plc.busy)
                return
            // After the first batch, which reads them first.
            if (!link.readingHeader && !link.openBatch && link.headerDue()) {
                link.readingHeader = true
                link.headerAskedAt = Date.now()
                head.read_header(link.headerWords)
            }
            if (link.reading)
                return
            var due = link.pollWords()
            if (due.length > 0)
                link.read(due, link.pollBoundMs)
        }
    }
}
