// The reply check on any bytes: whatever it takes as the PLC's positive answer has, in each of
// its frames, a right check code or "**", ends in CR, answers the command sent, and carries
// exactly the data asked for: one word, one bit, or nothing for a write.
#include "fuzz_check.h"
#include "plc/frames.h"
#include "plc/registers/poll_answer.h"
#include "plc/reply_check.h"

#include <cstdint>

namespace {
// The requests as the program forms them: one register, word or bit each.
const QByteArray kRequests[] = {
    request_frame("RCCR", "0010", "0010"),   request_frame("RCCY", "0002", "0002"),
    request_frame("RCSR", "010", "1"),       request_frame("RCSY", "002", "3"),
    request_frame("RDD", "12000", "12000"),  request_frame("WCCR", "0020", "0020", "FA00"),
    request_frame("WCCY", "0002", "0002", "FEFF"), request_frame("WCSR", "012", "A", "1"),
    request_frame("WCSY", "002", "3", "0"),  request_frame("WDD", "00500", "00500", "E803"),
};
constexpr int kTable = int(sizeof kRequests / sizeof kRequests[0]);

void check_positive(const QByteArray &request, const QByteArray &reply, const ReplyCheck &check, bool fromTable)
{
    FUZZ_ASSERT(reply.endsWith('\r'));
    FUZZ_ASSERT(reply.size() >= 9);
    FUZZ_ASSERT(reply.startsWith("%01$"));
    FUZZ_ASSERT(reply.mid(4, 2) == request.mid(4, 2));
    // Each frame whole ("&" before the CR of each but the last); the data, every frame's joined.
    const QList<QByteArray> frames = reply.left(reply.size() - 1).split('\r');
    QByteArray joined;
    for (int k = 0; k < frames.size(); ++k) {
        const QByteArray &frame = frames.at(k);
        const bool last = k + 1 == frames.size();
        FUZZ_ASSERT(frame.endsWith('&') == !last);
        const int end = frame.size() - (last ? 0 : 1);
        FUZZ_ASSERT(end >= 5 && frame.startsWith("%01"));
        const QByteArray body = frame.left(end - 2);
        const QByteArray code = frame.mid(end - 2, 2);
        FUZZ_ASSERT(code == "**" || code == block_check(body));
        joined += body.mid(k == 0 ? 6 : 3);
    }
    const QByteArray data = check.data;
    FUZZ_ASSERT(data == joined);
    FUZZ_ASSERT(frames.size() > 1 || data == reply_data(reply));
    if (request.startsWith("%01#W")) {
        FUZZ_ASSERT(data.isEmpty());
        return;
    }
    if (request.startsWith("%01#RCS")) {
        FUZZ_ASSERT(polled_bit(data).has_value());
        return;
    }
    FUZZ_ASSERT(!data.isEmpty() && data.size() % 4 == 0 && all_hex(data));
    if (fromTable) {
        // One register asked for: exactly one word, and it reads back as sent.
        const auto word = polled_word(data);
        FUZZ_ASSERT(word.has_value());
        FUZZ_ASSERT(u162word(*word).toUpper() == data.toUpper());
    }
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quiet_debug_lines();
    return 0;
}

// The first byte picks a request from the table, or (past the table) takes the request from the
// input up to its first LF; the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = bytes_of(data + 1, size - 1);
    const bool fromTable = data[0] % (kTable + 1) < kTable;
    QByteArray request, reply;
    if (fromTable) {
        request = kRequests[data[0] % (kTable + 1)];
        reply = input;
    } else {
        const int lf = input.indexOf('\n');
        request = input.left(lf < 0 ? input.size() : lf);
        reply = lf < 0 ? QByteArray() : input.mid(lf + 1);
    }

    const ReplyCheck check = check_reply(request, reply);
    FUZZ_ASSERT(!check.what().isEmpty());
    if (check.kind == ReplyKind::ErrorAnswer)
        FUZZ_ASSERT(check.errorCode.size() == 2);
    if (check.ok())
        check_positive(request, reply, check, fromTable);
    return 0;
}
