import QtQuick 2.15
import QtQuick.Controls 2.15

// What the close still waits for, framed so that it stands out, whole however long. Not modal:
// a result the PLC has not taken needs the port opened from the header.
Frame {
    id: notice
    property alias text: words.text
    visible: text !== ""
    WholeText {
        id: words
        width: notice.availableWidth
        font.pixelSize: 18
    }
}
