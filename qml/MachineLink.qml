import QtQuick 2.15

// What the screen knows of the PLC link: open, closed by the operator, or lost; whether the
// machine's state has been read since the port opened (until then every value is unknown, the
// cache holding only what the settings file remembered); and whether the head's refresh loop
// still brings news. No timer here reads the PLC: the refresh loop does, in its own thread.
Item {
    id: link
    visible: false

    property string portName: wd.serial_port
    readonly property bool open: plc.port_ready
    // False once the operator pressed Open: a close after that is a lost link.
    property bool closedByOperator: true
    readonly property string status: open ? "open" : closedByOperator ? "closed" : "lost"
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

    signal report(string text, string severity)

    function openPort() {
        closedByOperator = false
        plc.openPort(portName)
    }

    function closePort() {
        closedByOperator = true
        plc.closePort()
    }

    // The position of every axis, the nozzle included (pos() stops at the clamp).
    function readPositions() {
        return plc.pos() && plc.update_DD00506() && plc.update_DD00507()
    }

    // Everything the header and the outputs show, once: later the refresh loop keeps the status
    // and system words current.
    function readMachine() {
        return readPositions() && plc.update_RW0010() && plc.update_RW0011() && plc.update_RW0012()
               && plc.update_RW0020() && plc.update_YW0002() && plc.update_RW0091()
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
            if (plc.port_ready) {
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
}
