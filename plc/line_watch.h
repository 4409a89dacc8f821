#pragma once
// Whether the PLC's line answers, by kind of request (plc/request_kind.h) and as a whole: since
// when the exchanges on the open port have failed (no answer, no quiet to send in, or an answer
// that is not the PLC's own: garbled, cut short, with a wrong check code, another command's),
// and what the line brought meanwhile. A kind that keeps failing while others are understood
// fails on its own; the line fails as a whole while a kind fails that was not seen failing
// while another was understood, unless it is the only such kind and a request of another waits
// for the line meanwhile (held behind its failures: its answer decides). The screen says either,
// with what came, and marks its values as not current.
#include "plc/request_kind.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <mutex>
#include <vector>

// What one exchange brought back, as the line goes.
enum class LineAnswer {
    Understood = 0,        // the PLC's own answer to the request, or its error answer
    None = 1,              // nothing, or the request was not sent
    Garbled = 2,
    Cut = 4,
    WrongCheckCode = 8,
    OtherCommand = 16
};

// What the reply (empty when none came) to the request is, as the line goes.
LineAnswer line_answer(const QByteArray &request, const QByteArray &reply);

class LineWatch
{
public:
    // A kind of request whose requests fail.
    struct FailingKind
    {
        int kind;          // request_kind
        qint64 span_ms;    // how long it has failed with others understood meanwhile: from its
                           // first failure to its last, once it failed after another request was
                           // understood during its failing run; 0 until then
        QString answers;   // what came other than nothing, as answers() says it
        bool alone;        // another request was understood since its first failure
    };

    // A request waits for the line or is on it, from its asking to its end: while one of another
    // kind does, a kind failing on its own is not yet the whole line's failure (it may wait
    // behind that kind's holds, and be answered).
    class Asking
    {
    public:
        Asking(LineWatch &watch, const QByteArray &request);
        ~Asking();
        Asking(const Asking &) = delete;
        Asking &operator=(const Asking &) = delete;

    private:
        LineWatch &watch;
        const int kind;
    };

    // One exchange of the request on the open port ended.
    void exchanged(const QByteArray &request, LineAnswer answer);
    // The port opened or closed: no failing run.
    void restart();
    // Milliseconds since the line as a whole began to fail: since the first failure of a kind of
    // request that has not failed while another was understood, none understood since. 0 while
    // it answers, while only kinds known to fail on their own fail, or while one kind fails so
    // and a request of another waits for the line.
    qint64 failing_ms() const;
    // What came during the line's failing run other than nothing, in words ("garbled answers
    // and answers cut short"); empty when nothing did or while the line answers.
    QString answers() const;
    // The kinds whose requests fail (none understood since the first failure); one that fails
    // only along with the whole line has a span of 0.
    std::vector<FailingKind> failing_kinds() const;

private:
    struct KindRun
    {
        qint64 since = -1;         // its first failure since its last request understood
        qint64 others_since = -1;  // the first other request understood after that
        qint64 last_failed = -1;
        int seen = 0;              // the LineAnswer bits of its failing run
    };
    // Since when the line as a whole fails, or -1; with the mutex held.
    qint64 whole_since() const;

    mutable std::mutex mutex;
    // By request_kind, and last the frames of no known kind.
    std::array<KindRun, request_kind::count + 1> kinds;
    std::array<int, request_kind::count + 1> asking{};   // requests of each waiting or on the line
};
