import QtQuick 2.15
import QtQml 2.15
import "plain_words.js" as PlainWords

// The screen's messages, newest first: errors, warnings and information, each with its time.
// A message repeated straight after itself is folded into one entry with a count, the time it
// first came and the time it came last; so is a message of a topic that has an entry already
// (the line's disturbance coming back, and its end), which then moves up as the newest. Every
// message is also written to the daily log at its severity, unless its maker wrote it there
// already.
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
    // of the system's own is explained here otherwise); topic: the entry it folds into, its
    // text the newest, when one of that topic is in the list.
    function report(text, severity, logged, plain, topic) {
        const when = new Date().toLocaleTimeString(Qt.locale(), "HH:mm:ss")
        const level = severity || "error"
        const words = plain || PlainWords.explain(text)
        const about = topic || ""
        const at = foldsInto(text, level, words, about)
        if (at >= 0) {
            if (at > 0)
                model.move(at, 0, 1)
            model.setProperty(0, "repeats", model.get(0).repeats + 1)
            model.setProperty(0, "when", when)
            model.setProperty(0, "message", text)
            model.setProperty(0, "plain", words)
        } else {
            model.insert(0, { "when": when, "first": when, "message": text, "plain": words,
                              "severity": level, "repeats": 1, "topic": about })
            if (model.count > capacity)
                model.remove(capacity, model.count - capacity)
        }
        if (level === "error")
            unread++
        if (!logged)
            log(text, level)
    }

    // The entry the message folds into, or -1: the topic's, or the newest when it says the same.
    function foldsInto(text, level, words, topic) {
        if (topic !== "") {
            for (var i = 0; i < model.count; ++i)
                if (model.get(i).topic === topic && model.get(i).severity === level)
                    return i
            return -1
        }
        const newest = model.count > 0 ? model.get(0) : null
        return newest && newest.topic === "" && newest.message === text && newest.severity === level
               && newest.plain === words ? 0 : -1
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
