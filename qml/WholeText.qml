import QtQuick 2.15
import QtQuick.Controls 2.15

// A text the operator must read (a reason, an error, a name from outside), shown whole: plain,
// wrapped onto as many lines as it needs, inside a word too long for its line too. Its height
// follows its lines, so that what stands below it makes room rather than lies under it.
Label {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
