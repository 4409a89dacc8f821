#pragma once
// The PLC's frame limit. A frame, request or answer, holds at most frame_limit characters, its
// check code and CR included. A longer answer comes in frames: the first "%01$" + code + data +
// check code + "&" + CR, each next one when asked for with next_frame_request(), as "%01" + data
// + check code + CR, with "&" before the CR while more follow. The reply of an exchange is its
// frames one after the other, as they came. Pure functions, safe on any bytes.
#include <QByteArray>

constexpr int frame_limit = 118;

// "%01**&\r": asks the PLC for the next frame of its answer.
QByteArray next_frame_request();

// The most frames a positive answer ("%01$", its two letters, the data) with this many data
// characters comes in: the PLC fills each but the last up to frame_limit. At least one.
int frames_holding(int data);

// Whether the reply's last frame is one of the PLC's frames, whole (its check code holds, or is
// "**"), and says that another follows. Only the last frame is looked at: the ones before it were
// looked at as they came.
bool more_follows(const QByteArray &reply);

// A reply's frames joined into one answer, each frame's check code checked.
struct JoinedAnswer
{
    enum class Fault {
        None,           // every frame whole, the last one the answer's last
        Cut,            // no CR at the end, or the last frame said that more follow
        WrongCheckCode, // a frame's check code does not match it
        Garbled         // a frame that is not one of the PLC's
    };
    Fault fault = Fault::Garbled;
    int frames = 0;   // the reply's frames, when it ends in a CR
    // With no fault: the first frame's "%01$" + code + the data of every frame, or "%01!NN" (an
    // error answer, in whichever frame it came), without check codes, "&" and CRs.
    QByteArray body;
};

JoinedAnswer join_frames(const QByteArray &reply);
