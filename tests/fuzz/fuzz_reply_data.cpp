// The reply's data field and its decoding, on any bytes: the cut follows the frame's layout, a
// word is exactly four hexadecimal digits and a bit exactly "0" or "1", and words round-trip.
#include "fuzz_check.h"
#include "plc/frames.h"
#include "plc/registers/poll_answer.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quiet_debug_lines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray reply = bytes_of(bytes, size);
    const int n = reply.size();

    // Without the six-byte header before and the check code and CR after.
    const QByteArray data = reply_data(reply);
    const int expected = n <= 6 ? 0 : n <= 8 ? n - 6 : n - 9;
    FUZZ_ASSERT(data.size() == expected);
    FUZZ_ASSERT(data == reply.mid(6, expected));

    const auto word = polled_word(data);
    FUZZ_ASSERT(word.has_value() == (data.size() == 4 && all_hex(data)));
    if (word) {
        FUZZ_ASSERT(*word == word2u16(data));
        FUZZ_ASSERT(u162word(*word) == data.toLower());
    } else {
        FUZZ_ASSERT(word2u16(data) == 0 || data.size() == 4);
    }

    const auto bit = polled_bit(data);
    FUZZ_ASSERT(bit.has_value() == (data == "0" || data == "1"));
    if (bit)
        FUZZ_ASSERT(*bit == (data == "1"));

    // Any 16-bit value goes out and comes back unchanged, in either case of its digits.
    if (size >= 2) {
        const short v = short(quint16(bytes[0]) | quint16(bytes[1]) << 8);
        const QByteArray w = u162word(v);
        FUZZ_ASSERT(w.size() == 4 && all_hex(w));
        FUZZ_ASSERT(word2u16(w) == v && word2u16(w.toUpper()) == v);
    }
    return 0;
}
