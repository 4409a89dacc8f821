import QtQuick 2.15
import QtQuick.Controls 2.15

// One tab's page: as wide as the window, scrolling up and down only. Its scroll bar shows
// whenever the content is taller than the page, not only while it is being scrolled.
ScrollView {
    clip: true
    padding: 12
    contentWidth: availableWidth
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
}
