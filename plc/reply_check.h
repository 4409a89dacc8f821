#pragma once
// Is a reply the PLC's positive answer to the request sent? Pure functions, safe on any bytes.
// A reply may be several frames of one answer (plc/answer_frames.h): each is checked, and the
// answer judged whole.
#include <QByteArray>
#include <QString>

// The block check code: the XOR of every byte, as two upper-case hexadecimal digits.
QByteArray block_check(const QByteArray &bytes);

enum class ReplyKind {
    Positive,       // "%01$" and the command's two letters, right data, right check code or "**"
    ErrorAnswer,    // "%01!NN": the PLC refused the request with error code NN
    WrongCheckCode, // the check code does not match the frame
    OtherCommand,   // a positive answer, but to another command
    Cut,            // no CR at its end: the reply stopped short
    Garbage         // anything else
};

struct ReplyCheck
{
    ReplyKind kind = ReplyKind::Garbage;
    QByteArray errorCode; // the two digits of an error answer
    QByteArray data;      // a positive answer's data, every frame's joined
    // The PLC's frames, whole: each one's check code holds (or is "**"). Noise inside a frame
    // or a frame cut short is not.
    bool wholeFrame = false;

    bool ok() const { return kind == ReplyKind::Positive; }
    QString what() const; // a short English description for a log line
};

// The frames the PLC's answer to the request comes in at most: those its data fills
// (frames_holding), one where the request does not say how much data its answer holds. An
// answer that says more follow at the last of them would never end: it is not understood.
int answer_frames(const QByteArray &request);

ReplyCheck check_reply(const QByteArray &request, const QByteArray &reply);
