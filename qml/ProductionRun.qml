import QtQuick 2.15

// Whether production runs: the sites' loops of the programming service, started by Start and
// ended by Stop once the cycles under way have ended. Its start and its end are said in the
// message list.
Item {
    id: run
    visible: false
    property MachineLink link

    // The head says whether its loops run and whether Stop was pressed (from here, or by a
    // close), but not when that changes: looked at again on the link's tick and whenever a
    // start, a Stop or an end comes.
    property int looked: 0
    readonly property string phase: looked < 0 || link.tick < 0 || !head.loops_running() ? "stopped"
                                    : head.stop_pressed() ? "stopping" : "running"
    readonly property string text: phase === "running" ? qsTr("Production: running")
                                   : phase === "stopping" ? qsTr("Production: stopping: waiting for the cycles under way to end")
                                   : qsTr("Production: stopped")

    // Writes the profile to the PLC off the screen's thread, then starts the loops; a start
    // refused says why itself.
    function start() {
        link.run("head.start_srv", [], function (started) {
            run.looked++
            if (started)
                run.link.report(qsTr("Production started."), "info")
        })
    }

    function stop() {
        link.stopService()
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
