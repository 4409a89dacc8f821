import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The machine's run state and what ends a move: Start, Clear, Reset and Home, the run state and
// how the last operation went. It stands above the page of every tab with a control that can
// move the head, where the page scrolls under it: Reset is in sight whenever such a control is,
// and never moves. Each command runs off the screen's thread, the busy sign showing meanwhile.
// The machine's Stop is in the header bar, in sight on every tab.
Frame {
    id: bar
    objectName: "machineRun"
    property MachineLink link
    enabled: link.open
    padding: 6
    // In line with the pages' own edges.
    leftPadding: 12
    rightPadding: 12

    RowLayout {
        spacing: 10
        Label { text: qsTr("Machine"); font.bold: true }
        Button { objectName: "startButton"; text: qsTr("Start"); onClicked: if (enabled) bar.link.startMachine(text) }
        // Clear and Reset change the status word: read it back rather than wait for the refresh.
        Button {
            objectName: "clearButton"
            text: qsTr("Clear")
            onClicked: if (enabled) bar.link.runSteps([["plc.clear"], ["plc.update_RW0010"]], undefined, text)
        }
        ConfirmButton {
            objectName: "resetButton"
            dialogName: "resetConfirm"
            text: qsTr("Reset")
            question: qsTr("Reset the machine?")
            consequence: qsTr("The PLC aborts any move or sequence in progress and clears the failure "
                              + "flag. A running machine refuses the reset: Stop it first.")
            // Said once it has gone; a reset refused or not taken says why itself. It goes
            // alone, ahead of everything else: the status word is read back by the screen.
            command: function () {
                bar.link.run("plc.reset", [], function (done) {
                    bar.link.read(["RW0010"])
                    if (done !== false)
                        bar.link.report(qsTr("Reset done: the PLC aborts any move or sequence in progress "
                                             + "and clears the failure flag."), "info")
                }, text)
            }
        }
        ConfirmButton {
            objectName: "homeButton"
            dialogName: "homeConfirm"
            text: qsTr("Home")
            question: qsTr("Home the head?")
            consequence: qsTr("The head moves on its own to its home position: keep hands out of the "
                              + "machine. A running machine refuses it: Stop it first.")
            command: function () { bar.link.run("plc.probe_home", [], function () { bar.link.readBack() }, text) }
        }
        Label { text: qsTr("Run state"); Layout.leftMargin: 10 }
        Reading {
            objectName: "machineRunState"
            known: bar.link.wordKnown("RW0020")
            value: plc.RS020_0 ? qsTr("running") : qsTr("stopped")
            longest: qsTr("stopped")
        }
        Label { text: qsTr("Last operation"); Layout.leftMargin: 10 }
        Reading {
            objectName: "lastOperation"
            known: bar.link.wordKnown("RW0010")
            value: plc.RS010_1 ? qsTr("failed") : qsTr("ok")
            longest: qsTr("failed")
            color: known && plc.RS010_1 ? Palette.error : palette.windowText
        }
    }
}
