#pragma once
// What the PLC transactions of the calling thread came to, for the command that made them: why
// the last one failed, in the operator's words, and whether a message went out since the command
// began. So a command that did not reach the PLC says so once, and a failure said already (a
// refusal, the wait giving up, the link's report of the port it closed) is not said again.
// Outside a command, the PLC's error answer to a read is said once (see read_refused).
#include "plc/write_fate.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Why a transaction failed.
enum class LinkFault {
    NotOpen,   // the port was closed before the request
    NotSent,   // the line was not quiet: the request never went out
    Lost,      // no answer at all: the link closed the port and says so itself
    Cut,       // the answer stopped short of its end
    Garbled,   // bytes came, but not the PLC's answer to this request
    Refused,   // the PLC's error answer
    Stuck,     // the link thread did not end the exchange within its bound
    NoTurn,    // given up at the bound before its frame went out: it never does
    Overtaken, // a write of a command that a Stop or Reset pressed after it overtook: not sent
    GaveWay,   // ended unsent by a newer Stop or Reset: a Stop's read-back, or a Stop no frame of which went out
    Silent,    // sent by what stops the machine, nothing came back, and the port stays open
    Unsure,    // an answer came that may have been a late answer to an earlier request
    Closing    // the program quits: only what stops the machine is sent, this was not
};

// The registers a request frame is about, as the operator names them: "DD00500",
// "DD00500 to DD00503", "RW0010", "RS002_0", "YS002_3". Empty for a frame it cannot read.
QString frame_subject(const QByteArray &frame);

// Why, in words, for a command's message: "the PLC refused the write of DD00500 (error 61)".
QString fault_text(LinkFault fault, const QByteArray &frame, const QByteArray &errorCode = {});

// What a lost, cut or garbled answer leaves known of a write that went out, for a message that
// goes on to say more: "the PLC's answer was garbled".
QString doubt_text(LinkFault fault);

// A transaction of this thread failed.
void note_fault(LinkFault fault, const QByteArray &frame, const QByteArray &errorCode = {});
// A message for the operator went out on this thread.
void note_said();

// Faults noted on this thread so far, and the kind of the last one.
quint64 faults_noted();
LinkFault last_fault();
// Why the last one failed, in words, as fault_text() says it.
QString last_fault_text();
// The request the last fault was noted for.
QByteArray last_fault_frame();
// What a failed write's fault says of it: refused, or never sent, is not taken; any other may
// have been carried out.
WriteFate fate_of_fault(LinkFault fault);

// Whether the PLC's error answer to a read, met outside any command, is to be said now: the
// first time for its registers and code, and again only after they have been read well.
bool read_refused_first(const QByteArray &frame, const QByteArray &errorCode);
// The frame's registers were read well.
void read_answered(const QByteArray &frame);

// A command's mark in the record of its thread, taken as it begins and held while it runs.
class FailureMark
{
public:
    FailureMark();
    ~FailureMark();
    FailureMark(const FailureMark &) = delete;
    FailureMark &operator=(const FailureMark &) = delete;

    // Whether a message went out on this thread since.
    bool said() const;
    // Why the thread's last failed transaction since failed; empty when none did.
    QString why() const;
    // Whether a command runs on the calling thread (a mark is held).
    static bool inside();

private:
    quint64 faults;
    quint64 messages;
};
