#pragma once
// The hold for a late answer: every rule of it, in one place. The PLC's answers carry no request
// number, so after an exchange that did not end in the PLC's own answer, that answer may still
// come, and would pass for the next request's when the two read alike (alike_answers).
//
// 1. Such an exchange holds the line: no request goes out for kLateAnswerMs from its end (nor
//    before the line has been quiet, Plc::wait_quiet), unless an answer's start is dropped
//    meanwhile: the one awaited has come, and only its rest needs the quiet. An answer later
//    than that cannot be told from the next request's: one between about 1.05 and 1.25 s after
//    its request (the hold ends about 1.1 s after it, and the next request's first-byte wait
//    runs 100 ms more) is taken as the next request's when that asks the same command for as
//    many registers. Later still, the next exchange finds nothing in its first wait and fails.
// 2. The machine's Stop waits for a hold until kPressCapMs after its press at most, until its
//    first frame is out: that frame reaches the PLC within about 1 s of the press. Its answer is
//    in doubt when it reads alike the one the hold waits for. Its repeats (a write, after that
//    first frame) wait for a hold only when the answer held for would read alike their own: any
//    other late answer fails their reply's check, and the read-back behind them judges.
// 3. Every other request waits a running hold out in full, whatever the exchange just before it
//    brought: a Stop's read-back too (its press's first frame is out), and Reset's round, which
//    sends no Stop; so an earlier request's late answer never passes for the run state.
#include <QByteArray>
#include <QDeadlineTimer>

struct ExchangeTerms;

class LateAnswerHold
{
public:
    // How long after a failed exchange its answer may still come.
    static constexpr int kLateAnswerMs = 1000;
    // How long what stops the machine waits for a hold, from its press.
    static constexpr int kPressCapMs = 800;

    // The exchange of `frame` did not end in its answer: it may still come (rule 1).
    void start(const QByteArray &frame);
    // An exchange begins: the answers seen among the bytes it drops are its own to count.
    void exchange_begins() { seen = false; }
    // An answer's start was among the bytes dropped: the one held for has come.
    void answer_came();
    // Whether such an answer came since the exchange began or the hold started.
    bool answer_seen() const { return seen; }

    // Whether a request is held back now, for whatever terms.
    bool running() const { return until.remainingTime() > 0; }
    // What is left of the hold for `request` on these terms (rules 2 and 3).
    qint64 left_for(const QByteArray &request, const ExchangeTerms &terms) const;
    // Whether the answer to `request`, sent now on these terms, may be the late one held for
    // (rule 2).
    bool in_doubt(const QByteArray &request, const ExchangeTerms &terms) const;

    // The cap of a press made now (rule 2).
    static QDeadlineTimer press_cap();

private:
    QDeadlineTimer until{Qt::PreciseTimer};   // expired: nothing held
    QByteArray held_for;                      // the frame whose answer may still come
    bool seen = false;
};

// Whether the answers to two requests could not be told apart: the same answer code ("$WC" for
// every write of relays or words), and for reads the same width too. Any other late answer fails
// the reply's check.
bool alike_answers(const QByteArray &a, const QByteArray &b);
