#pragma once
// Whether the PLC's line answers: since when the exchanges on the open port have failed (no
// answer, no quiet to send in, or an answer that is not the PLC's own: garbled, cut short,
// with a wrong check code, another command's), counted from the last one the PLC answered, and
// what the line brought meanwhile. A noisy line shows here as a failing run that goes on; the
// screen says so, with what came, and marks its values as not current.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>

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
    // One exchange on the open port ended.
    void exchanged(LineAnswer answer);
    // The port opened or closed: no failing run.
    void restart();
    // Milliseconds since the failing run began; 0 while the line answers.
    qint64 failing_ms() const;
    // What came during the failing run other than nothing, in words ("garbled answers and
    // answers cut short"); empty when nothing did or while the line answers.
    QString answers() const;

private:
    std::atomic<qint64> failing_since{-1};
    std::atomic<int> seen{0};   // the LineAnswer bits of the failing run
};
