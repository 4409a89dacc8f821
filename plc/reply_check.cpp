#include "plc/reply_check.h"

#include "plc/answer_frames.h"
#include "plc/frames.h"

#include <cctype>

namespace {
bool all_digits(const QByteArray &bytes)
{
    for (char c : bytes)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !bytes.isEmpty();
}

// How many registers a word or data-register read asks for (0 when its fields are not numbers).
int registers_asked(const QByteArray &request)
{
    const int width = request.startsWith("%01#RDD") ? 5 : 4;
    const int at = request.startsWith("%01#RDD") ? 7 : 8;
    const QByteArray first = request.mid(at, width);
    const QByteArray last = request.mid(at + width, width);
    if (request.size() != at + 2 * width + 3 || !all_digits(first) || !all_digits(last))
        return 0;
    const int n = last.toInt() - first.toInt() + 1;
    return n > 0 ? n : 0;
}

// How many data characters a positive answer to this request holds; -1 where the request does
// not say (its fields are not numbers).
int answer_data(const QByteArray &request)
{
    if (request.startsWith("%01#W"))
        return 0;
    if (request.startsWith("%01#RCS"))
        return 1;
    const int n = registers_asked(request);
    return n > 0 ? 4 * n : -1;
}

// The data a positive answer to this request must carry.
bool data_fits(const QByteArray &request, const QByteArray &data)
{
    if (request.startsWith("%01#W"))
        return data.isEmpty();
    if (request.startsWith("%01#RCS"))
        return data == "0" || data == "1";
    if (data.isEmpty() || data.size() % 4 != 0 || !all_hex(data))
        return false;
    const int size = answer_data(request);
    return size < 0 || data.size() == size;
}

// Frames past those the answer fills, or more said to follow the last of them.
bool past_its_frames(const QByteArray &request, const QByteArray &reply, const JoinedAnswer &joined)
{
    if (joined.fault != JoinedAnswer::Fault::None && joined.fault != JoinedAnswer::Fault::Cut)
        return false;
    const int most = answer_frames(request);
    return joined.frames > most || (joined.frames == most && more_follows(reply));
}
}

int answer_frames(const QByteArray &request)
{
    return frames_holding(answer_data(request));
}

QByteArray block_check(const QByteArray &bytes)
{
    unsigned char x = 0;
    for (char c : bytes)
        x ^= static_cast<unsigned char>(c);
    return QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
}

QString ReplyCheck::what() const
{
    switch (kind) {
    case ReplyKind::Positive: return QStringLiteral("positive answer");
    case ReplyKind::ErrorAnswer:
        return QStringLiteral("error answer %1").arg(QString::fromLatin1(errorCode));
    case ReplyKind::WrongCheckCode: return QStringLiteral("wrong block check code");
    case ReplyKind::OtherCommand: return QStringLiteral("answer to another command");
    case ReplyKind::Cut: return QStringLiteral("reply cut short");
    case ReplyKind::Garbage: return QStringLiteral("garbled reply");
    }
    return QString();
}

ReplyCheck check_reply(const QByteArray &request, const QByteArray &reply)
{
    ReplyCheck check;
    const JoinedAnswer joined = join_frames(reply);
    if (past_its_frames(request, reply, joined))
        return check;
    switch (joined.fault) {
    case JoinedAnswer::Fault::Cut: check.kind = ReplyKind::Cut; return check;
    case JoinedAnswer::Fault::WrongCheckCode: check.kind = ReplyKind::WrongCheckCode; return check;
    case JoinedAnswer::Fault::Garbled: return check;
    case JoinedAnswer::Fault::None: break;
    }
    const QByteArray &body = joined.body;
    check.wholeFrame = true;
    if (body.at(3) == '!') {
        const QByteArray nn = body.mid(4);
        if (nn.size() == 2 && all_digits(nn)) {
            check.kind = ReplyKind::ErrorAnswer;
            check.errorCode = nn;
        }
        return check;
    }
    // Replies name the command by its first two letters: RC, RD, WC or WD.
    if (!request.startsWith("%01#") || body.mid(4, 2) != request.mid(4, 2)) {
        check.kind = ReplyKind::OtherCommand;
        return check;
    }
    if (data_fits(request, body.mid(6))) {
        check.kind = ReplyKind::Positive;
        check.data = body.mid(6);
    }
    return check;
}
