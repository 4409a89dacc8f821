/*
 * Times how long the line stays held after an exchange without its answer, and how much of that
 * wait applies to a given request. start() sets the deadline and remembers the frame,
 * answer_came() expires it early, and left_for() and in_doubt() weigh both against the new
 * request.
 */
#include "plc/late_answer_hold.h"

#include "plc/frames.h"
#include "plc/link_priority.h"

#include <QtGlobal>

bool alike_answers(const QByteArray &a, const QByteArray &b)
{
    if (a.mid(4, 2) != b.mid(4, 2))
        return false;
    return a.startsWith("%01#W") || a.size() == b.size();
}

void LateAnswerHold::start(const QByteArray &frame)
{
    held_for = frame;
    seen = false;
    until.setRemainingTime(kLateAnswerMs, Qt::PreciseTimer);
}

void LateAnswerHold::answer_came()
{
    seen = true;
    until = QDeadlineTimer(Qt::PreciseTimer);
}

qint64 LateAnswerHold::left_for(const QByteArray &request, const ExchangeTerms &terms) const
{
    if (terms.kind != ExchangeTerms::Kind::Halt)
        return until.remainingTime();
    // The shorter wait wins: 900 ms of hold with 300 ms left of the cap gives 300.
    if (!terms.hold_cap.isForever())
        return qMin(until.remainingTime(), terms.hold_cap.remainingTime());
    if (is_write_frame(request) && !alike_answers(request, held_for))
        return 0;
    return until.remainingTime();
}

bool LateAnswerHold::in_doubt(const QByteArray &request, const ExchangeTerms &terms) const
{
    return terms.kind == ExchangeTerms::Kind::Halt && running() && alike_answers(request, held_for);
}

QDeadlineTimer LateAnswerHold::press_cap()
{
    return QDeadlineTimer(kPressCapMs, Qt::PreciseTimer);
}
