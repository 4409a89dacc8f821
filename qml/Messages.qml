import QtQuick 2.15
import QtQml 2.15
import "plain_words.js" as PlainWords

// The screen's messages, newest first: errors, warnings and information, each with its time.
// A message repeated straight after itself is folded into one entry with a count, the time it
// first came and the time it came last. Every message is also written to the daily log at its
// severity, unless its maker wrote it there already.
QtObject {
    id: messages

    // Older entries beyond this are dropped: the daily log keeps them all.
    readonly property int capacity: 500
    readonly property ListModel model: ListModel {}
    // Errors reported since the operator last marked the list read or cleared it.
    property int unread: 0

    readonly property LoggingCategory category: LoggingCategory { name: "screen" }

    // severity: "error", "warning" or "info"; logged: the text is in the daily log already;
    // plain: what happened in plain words, when the text's maker knows it (a code or a fixed text
    // of the system's own is explained here otherwise).
    function report(text, severity, logged, plain) {
        const when = new Date().toLocaleTimeString(Qt.locale(), "HH:mm:ss")
        const level = severity || "error"
        const words = plain || PlainWords.explain(text)
        if (model.count > 0 && model.get(0).message === text && model.get(0).severity === level
                && model.get(0).plain === words) {
            model.setProperty(0, "repeats", model.get(0).repeats + 1)
            model.setProperty(0, "when", when)
        } else {
            model.insert(0, { "when": when, "first": when, "message": text, "plain": words,
                              "severity": level, "repeats": 1 })
            if (model.count > capacity)
                model.remove(capacity, model.count - capacity)
        }
        if (level === "error")
            unread++
        if (!logged)
            log(text, level)
    }

    function log(text, level) {
        if (level === "error")
            console.error(category, text)
        else if (level === "warning")
            console.warn(category, text)
        else
            console.info(category, text)
    }

    function markRead() { unread = 0 }

    function clear() {
        model.clear()
        unread = 0
    }
}
