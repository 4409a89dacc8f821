import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import about 1.0

ApplicationWindow {
    id: root
    visible: true
    // Within the screen's free area: a panel PC's display may be smaller than the usual size.
    width: fitted(1280, Screen.desktopAvailableWidth)
    height: fitted(800, Screen.desktopAvailableHeight)
    minimumWidth: fitted(1024, Screen.desktopAvailableWidth)
    minimumHeight: fitted(640, Screen.desktopAvailableHeight)
    title: about.product + " — " + about.model

    // A screen that tells no size (0) leaves the size as wanted.
    function fitted(wanted, room) { return room > 0 ? Math.min(wanted, room) : wanted }

    // Asks the programming service for its configuration and switches the profile.
    signal submitContact()

    Aix { id: about }

    Messages { id: messages }

    MachineLink {
        id: link
        programCloses: root.programCloses
        // What the shown tab shows of the PLC: kept current as the header's words are.
        shownWords: [productionTab.words, manualTab.words, [], ioTab.words, []][tabs.currentIndex] || []
        onReport: messages.report(text, severity)
        onReportInto: messages.report(text, severity, false, undefined, topic)
    }

    // "Profile reloaded" follows every contact; after a failed one the profile stayed as it was.
    property bool contactFailed: false

    function contact() {
        contactFailed = false
        submitContact()
    }

    Connections {
        target: meat
        function onErrorFound(text) { root.contactFailed = true }
        // Its kind comes with the text: the profile object logs its refusals of a name itself.
        function onMessageRaised(text, severity, logged, plain) { messages.report(text, severity, logged, plain) }
        function onReloaded() {
            if (!root.contactFailed)
                messages.report(qsTr("Profile reloaded: ") + meat.meat + " / " + meat.mode, "info")
        }
    }

    // The PLC's errors and refusals arrive through the head, which relays them with the head's
    // own, each with its kind: an exception caught in the head's loops is logged where it is
    // caught, a calibration run's early end is a fault or the operator's own stop.
    Connections {
        target: head
        function onMessageRaised(text, severity, logged, plain) { messages.report(text, severity, logged, plain) }
    }

    // A failed vision request (Locate, a calibration's), logged with its reason where it failed.
    Connections {
        target: vision
        function onMessageRaised(text, severity, logged, plain) { messages.report(text, severity, logged, plain) }
    }

    // The camera logs each of its failures itself.
    Connections {
        target: eye
        function onErrorFound(text) { messages.report(text, "error", true) }
    }

    // Set by the program as it closes: the port it closes at the end is no lost link.
    property bool programCloses: false

    // Set by the program while closing waits for the sites to write their status words; shown
    // above the message list.
    property string closingWait: ""

    header: HeaderBar {
        link: link
        messages: messages
        onShowMessages: messages.markRead()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.fillWidth: true
            TabButton { text: qsTr("Production") }
            TabButton { text: qsTr("Manual") }
            TabButton { text: qsTr("Camera") }
            TabButton { text: qsTr("I/O") }
            TabButton { text: qsTr("Settings") }
        }

        // Above the pages of the tabs with a control that can move the head (the Manual tab's
        // jogs and sequences, the Camera tab's calibration, the I/O tab's request bits): what
        // ends a move stays in sight there, in one place, while the page scrolls.
        MachineBar {
            link: link
            visible: [manualPage, cameraPage, ioPage].indexOf(pages.children[tabs.currentIndex]) >= 0
            Layout.fillWidth: true
        }

        SplitView {
            orientation: Qt.Vertical
            Layout.fillWidth: true
            Layout.fillHeight: true

            StackLayout {
                id: pages
                currentIndex: tabs.currentIndex
                SplitView.fillHeight: true
                SplitView.minimumHeight: 200

                TabPage { ProductionTab { id: productionTab; width: parent.width; link: link } }
                TabPage { id: manualPage; ManualTab { id: manualTab; width: parent.width; link: link } }
                TabPage {
                    id: cameraPage
                    CameraTab {
                        width: parent.width
                        viewHeight: cameraPage.availableHeight
                        frameSize: Qt.size(wd.cam_width, wd.cam_height)
                        link: link
                        onReport: messages.report(text, severity)
                    }
                }
                TabPage { id: ioPage; IoTab { id: ioTab; width: parent.width; link: link } }
                TabPage { SettingsTab { width: parent.width; link: link; onSubmitContact: root.contact() } }
            }

            MessageList {
                messages: messages
                notice: root.closingWait
                SplitView.preferredHeight: 180
                SplitView.minimumHeight: 90
            }
        }
    }
}
