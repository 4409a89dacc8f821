#include "plc/registers/poll_answer.h"

#include "plc/frames.h"

#include <cctype>

std::optional<qint16> polled_word(const QByteArray &data)
{
    if (data.size() != 4)
        return std::nullopt;
    for (char c : data)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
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
