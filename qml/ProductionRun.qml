import QtQuick 2.15

// Whether production runs: the sites' loops of the programming service, started by Start and
// ended by Stop once the cycles under way have ended. Its start and its end are said in the
// message list.
Item {
    id: run
    visible: false
    property MachineLink link

    // From Start's press until its outcome has come back: the profile is being written to the
    // PLC (or Start waits for its turn), and Start may not be pressed again.
    property bool starting: false
    // The head says whether its loops run and whether Stop was pressed (from here, or by a
    // close), but not when that changes: looked at again on the link's tick and whenever a
    // start, a Stop or an end comes.
    property int looked: 0
    readonly property string phase: starting ? "starting"
                                    : looked < 0 || link.tick < 0 || !head.loops_running() ? "stopped"
                                    : head.stop_pressed() ? "stopping" : "running"
    // What a site's cycle asks of the PLC: its command word read, its counters read before
    // its result, its status word written.
    readonly property var cycleKinds: ["RCCR", "RDD", "WCCR"]
    // Why the cycles of running loops wait: the PLC cannot be reached, or not for what they ask.
    // Empty while it can.
    readonly property string waiting: phase !== "running" && phase !== "stopping" ? ""
                                      : link.status === "closed" ? qsTr("the PLC port is closed")
                                      : !link.open ? qsTr("the link to the PLC is lost")
                                      : link.noisy ? link.noisyReason
                                      : link.reasonFor(link.noisyKinds.filter(function (k) {
                                            return cycleKinds.indexOf(k.kind) >= 0 }))
    readonly property string text: {
        if (phase === "starting")
            return qsTr("Production: starting: writing the profile to the PLC")
        if (phase === "stopped")
            return qsTr("Production: stopped")
        if (waiting !== "")
            return phase === "running" ? qsTr("Production: running, but %1: the cycles wait").arg(waiting)
                                       : qsTr("Production: stopping, but %1: the cycles under way wait").arg(waiting)
        return phase === "running" ? qsTr("Production: running")
                                   : qsTr("Production: stopping: waiting for the cycles under way to end")
    }

    // Writes the profile to the PLC off the screen's thread, then starts the loops; a start
    // refused says why itself.
    function start() {
        starting = true
        const ticket = link.run("head.start_srv", [], function (started) {
            run.starting = false
            run.looked++
            if (started)
                run.link.report(qsTr("Production started."), "info")
        }, qsTr("Start production"))
        if (ticket < 0)
            starting = false
    }

    function stop() {
        link.stopService()
        // In the daily log, as the machine's Stop is.
        console.info("Stop production pressed.")
        looked++
    }

    Connections {
        target: head
        function onLoops_ended() {
            run.looked++
            run.link.report(qsTr("Production stopped: the last cycle has ended."), "info")
        }
    }
}
