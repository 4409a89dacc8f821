/*
 * Checks the whole text before converting it, so a short, long or garbled answer gives nullopt.
 */
#include "plc/registers/poll_answer.h"

#include "plc/frames.h"

std::optional<qint16> polled_word(const QByteArray &data)
{
    if (data.size() != 4 || !all_hex(data))
        return std::nullopt;
    return qint16(word2u16(data));
}

std::optional<bool> polled_bit(const QByteArray &data)
{
    if (data == "1")
        return true;
    if (data == "0")
        return false;
    return std::nullopt;
}
