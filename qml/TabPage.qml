import QtQuick 2.15
import QtQuick.Controls 2.15

// One tab's page: as wide as the window, scrolling up and down only. Its scroll bar shows
// whenever the content is taller than the page, not only while it is being scrolled.
ScrollView {
    id: page
    clip: true
    padding: 12
    contentWidth: availableWidth
    // As tall as the tab is laid out now, in the view that scrolls it too: the view keeps an
    // older height of its own when the window changes and the tab's sites stand side by side
    // (or two by two) again.
    contentHeight: contentChildren.length > 0 ? contentChildren[0].implicitHeight : 0
    onContentHeightChanged: fitView()
    Connections {
        target: page.contentItem
        function onContentHeightChanged() { page.fitView() }
    }
    function fitView() {
        if (contentItem && contentItem.contentHeight !== contentHeight)
            contentItem.contentHeight = contentHeight
    }
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

    // Never left scrolled past the end of the content, with the top cut off and room below.
    readonly property real scrollEnd: Math.max(0, contentHeight - availableHeight)
    onScrollEndChanged: if (contentItem.contentY > scrollEnd) contentItem.contentY = scrollEnd
}
