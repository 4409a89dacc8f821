#include "plc/answer_frames.h"

#include "plc/reply_check.h"

#include <QList>

namespace {
// One frame, CR included: its body, and whether it says that more follow. False when its check
// code does not hold or it has no room for one.
struct Frame
{
    QByteArray body;
    bool more = false;
    bool whole = false;
};

Frame frame_of(const QByteArray &frame)
{
    Frame f;
    f.more = frame.endsWith("&\r");
    const int code_at = frame.size() - (f.more ? 4 : 3);
    if (code_at < 3)
        return f;
    f.body = frame.left(code_at);
    const QByteArray code = frame.mid(code_at, 2);
    f.whole = code == "**" || code == block_check(f.body);
    return f;
}

// The frames of a reply, each up to and with its CR; bytes after the last CR make one more.
QList<QByteArray> frames_of(const QByteArray &reply)
{
    QList<QByteArray> frames;
    for (int at = 0; at < reply.size();) {
        const int cr = reply.indexOf('\r', at);
        const int end = cr < 0 ? reply.size() : cr + 1;
        frames << reply.mid(at, end - at);
        at = end;
    }
    return frames;
}

bool is_error_body(const QByteArray &body)
{
    return body.size() == 6 && body.startsWith("%01!");
}
}

QByteArray next_frame_request()
{
    return QByteArrayLiteral("%01**&\r");
}

int frames_holding(int data)
{
    // The first frame: "%01$" and two letters, the data, the check code and the CR ("&" before
    // the CR while more follow); each next one "%01", the data, the check code and the CR.
    constexpr int alone = frame_limit - 6 - 3;
    constexpr int last = frame_limit - 3 - 3;
    if (data <= alone)
        return 1;
    int left = data - (alone - 1);
    int frames = 1;
    for (; left > last; left -= last - 1)
        ++frames;
    return frames + 1;
}

bool more_follows(const QByteArray &reply)
{
    if (!reply.endsWith("&\r"))
        return false;
    const int at = reply.lastIndexOf('\r', reply.size() - 2) + 1;
    const Frame f = frame_of(reply.mid(at));
    if (!f.whole)
        return false;
    // Only a positive answer's first frame is followed by another; a next one is "%01" and data.
    if (at == 0)
        return reply.size() >= 9 && f.body.startsWith("%01$");
    return f.body.startsWith("%01") && !is_error_body(f.body);
}

JoinedAnswer join_frames(const QByteArray &reply)
{
    JoinedAnswer joined;
    if (!reply.endsWith('\r')) {
        joined.fault = JoinedAnswer::Fault::Cut;
        return joined;
    }
    const QList<QByteArray> frames = frames_of(reply);
    joined.frames = frames.size();
    QByteArray body;
    for (int k = 0; k < frames.size(); ++k) {
        const QByteArray &frame = frames.at(k);
        // The first frame: "%01$" or "%01!", two letters or digits, the check code and the CR
        // at least; each next one "%01", its check code and its CR.
        const bool framed = k == 0 ? frame.size() >= 9 && frame.startsWith("%01")
                                         && (frame.at(3) == '$' || frame.at(3) == '!')
                                   : frame.startsWith("%01");
        if (!framed)
            return joined;
        const Frame f = frame_of(frame);
        if (f.body.isEmpty())
            return joined;
        if (!f.whole) {
            joined.fault = JoinedAnswer::Fault::WrongCheckCode;
            return joined;
        }
        const bool last = k + 1 == frames.size();
        if (k > 0 && is_error_body(f.body)) {
            // The PLC refused to send the rest: its error answer stands for the whole.
            if (!last || f.more)
                return joined;
            joined.fault = JoinedAnswer::Fault::None;
            joined.body = f.body;
            return joined;
        }
        // Only a positive answer's frame is followed by another.
        if (f.more && !f.body.startsWith("%01$") && k == 0)
            return joined;
        if (!last && !f.more)
            return joined;
        body += k == 0 ? f.body : f.body.mid(3);
        if (last && f.more) {
            joined.fault = JoinedAnswer::Fault::Cut;
            joined.body = body;
            return joined;
        }
    }
    joined.fault = JoinedAnswer::Fault::None;
    joined.body = body;
    return joined;
}
