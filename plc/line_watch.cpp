/*
 * Judges from the outcome of exchanges whether the whole line fails or only some kinds of request.
 * exchanged() keeps a run of failures per kind; an understood answer clears its own kind's run and
 * marks the other open runs as failing while the line works. Asking counts the requests in
 * progress per kind, for as long as it lives. The queries combine these under the same mutex,
 * which whole_since() expects its caller to hold already.
 */
#include "plc/line_watch.h"

#include "plc/registers/read_stamps.h"
#include "plc/reply_check.h"

#include <QStringList>

LineAnswer line_answer(const QByteArray &request, const QByteArray &reply)
{
    if (reply.isEmpty())
        return LineAnswer::None;
    switch (check_reply(request, reply).kind) {
    // An error answer counts as understood, because it shows that the line carried both request
    // and reply.
    case ReplyKind::Positive:
    case ReplyKind::ErrorAnswer:
        return LineAnswer::Understood;
    case ReplyKind::WrongCheckCode:
        return LineAnswer::WrongCheckCode;
    case ReplyKind::OtherCommand:
        return LineAnswer::OtherCommand;
    case ReplyKind::Cut:
        return LineAnswer::Cut;
    case ReplyKind::Garbage:
        break;
    }
    return LineAnswer::Garbled;
}

namespace {
QString in_words(int bits)
{
    const std::pair<LineAnswer, const char *> words[] = {
        {LineAnswer::Garbled, "garbled answers"},
        {LineAnswer::Cut, "answers cut short"},
        {LineAnswer::WrongCheckCode, "answers with a wrong check code"},
        {LineAnswer::OtherCommand, "answers to another command"},
    };
    QStringList came;
    for (const auto &[kind, word] : words)
        if (bits & int(kind))
            came << QString::fromLatin1(word);
    if (came.size() < 2)
        return came.join(QString());
    const QString last = came.takeLast();
    return came.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}
}

namespace {
int kind_of(const QByteArray &request)
{
    // A request without a kind of its own (negative) uses the slot at index count, which
    // whole_since() weighs but failing_kinds() does not list.
    const int of = request_kind::of(request);
    return of < 0 ? request_kind::count : of;
}
}

LineWatch::Asking::Asking(LineWatch &watch, const QByteArray &request) : watch(watch), kind(kind_of(request))
{
    const std::lock_guard<std::mutex> hold(watch.mutex);
    ++watch.asking[kind];
}

LineWatch::Asking::~Asking()
{
    const std::lock_guard<std::mutex> hold(watch.mutex);
    --watch.asking[kind];
}

void LineWatch::exchanged(const QByteArray &request, LineAnswer answer)
{
    const int kind = kind_of(request);
    const qint64 now = steady_ms();
    const std::lock_guard<std::mutex> hold(mutex);
    if (answer == LineAnswer::Understood) {
        // Cleared before the loop, so that only other kinds' runs get marked. A mark already set
        // keeps its first time.
        kinds[kind] = KindRun();
        for (KindRun &run : kinds)
            if (run.since >= 0 && run.others_since < 0)
                run.others_since = now;
        return;
    }
    KindRun &run = kinds[kind];
    // since stays at the run's first failure while last_failed moves with each one, so their
    // difference is the run's length.
    if (run.since < 0)
        run.since = now;
    run.last_failed = now;
    run.seen |= int(answer);
}

void LineWatch::restart()
{
    const std::lock_guard<std::mutex> hold(mutex);
    kinds.fill(KindRun());
}

qint64 LineWatch::whole_since() const
{
    qint64 since = -1;
    int failing = -1;
    bool several = false;
    for (int k = 0; k < int(kinds.size()); ++k) {
        const KindRun &run = kinds[k];
        // A run during which another kind was answered says nothing against the line as a whole.
        if (run.since < 0 || run.others_since >= 0)
            continue;
        several = several || failing >= 0;
        failing = k;
        if (since < 0 || run.since < since)
            since = run.since;
    }
    // One kind fails, and a request of another waits behind it: the line may still answer that.
    if (since >= 0 && !several)
        for (int k = 0; k < int(asking.size()); ++k)
            if (k != failing && asking[k] > 0)
                return -1;
    return since;
}

qint64 LineWatch::failing_ms() const
{
    qint64 since = -1;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        since = whole_since();
    }
    // At least 1, so that a failure begun within this millisecond is not taken for 0, which means
    // the line is not failing.
    return since < 0 ? 0 : qMax<qint64>(1, steady_ms() - since);
}

QString LineWatch::answers() const
{
    int bits = 0;
    const std::lock_guard<std::mutex> hold(mutex);
    if (whole_since() < 0)
        return QString();
    for (const KindRun &run : kinds)
        if (run.since >= 0 && run.others_since < 0)
            bits |= run.seen;
    return in_words(bits);
}

std::vector<LineWatch::FailingKind> LineWatch::failing_kinds() const
{
    std::vector<FailingKind> failing;
    const std::lock_guard<std::mutex> hold(mutex);
    for (int k = 0; k < request_kind::count; ++k) {
        const KindRun &run = kinds[k];
        // The length is given only when the kind failed again after another was answered. With
        // since 1000 and others_since 1500, a last failure at 1800 gives 800, one at 1400 gives 0.
        if (run.since >= 0)
            failing.push_back({k, run.others_since >= 0 && run.last_failed > run.others_since
                                      ? run.last_failed - run.since : 0,
                               in_words(run.seen), run.others_since >= 0});
    }
    return failing;
}
