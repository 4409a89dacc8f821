import QtQuick 2.15
import QtQuick.Controls 2.15

// One tab's page: as wide as the window, scrolling up and down only.
ScrollView {
    clip: true
    padding: 12
    contentWidth: availableWidth
}
