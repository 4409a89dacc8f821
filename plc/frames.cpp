/*
 * Builds request text, cuts the data field out of a reply, and turns 16-bit values into swapped
 * hex digits and back; the functions share no state and answer unusable input with an empty array
 * or 0.
 */
#include "plc/frames.h"

#include "plc/answer_frames.h"

#include <QDebug>

#include <cctype>

QByteArray request_frame(const char *command, const QByteArray &first, const QByteArray &last,
                         const QByteArray &data)
{
    QByteArray frame("%01#");
    frame += command;
    frame += first;
    frame += last;
    frame += data;
    frame += "**\r";
    if (frame.size() > frame_limit) {
        qCritical() << "request of" << frame.size() << "characters, more than the PLC takes in a frame ("
                    << frame_limit << "), not sent:" << frame.left(24) << "...";
        return QByteArray();
    }
    return frame.toUpper();
}

bool is_write_frame(const QByteArray &frame)
{
    return frame.startsWith("%01#W");
}

QByteArray reply_data(const QByteArray &reply)
{
    const int n = reply.size();
    if (n <= 6)
        return QByteArray();
    // With 7 or 8 bytes there is no room for a header and a full three-byte tail, so the rest is
    // returned uncut. From 9 on, n - 9 drops both: 13 bytes leave 4 of data.
    if (n <= 8)
        return reply.mid(6);
    return reply.mid(6, n - 9);
}

bool all_hex(const QByteArray &bytes)
{
    for (char c : bytes)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

QByteArray u162word(short v)
{
    // The cast to quint16 keeps negative values at four digits: -2 gives "fffe", swapped to
    // "feff".
    const QByteArray hex = QByteArray::number(quint16(v), 16).rightJustified(4, '0');
    const QByteArray word = hex.mid(2, 2) + hex.left(2);
    qDebug() << "from: " << v << " to word: " << word;
    return word;
}

short word2u16(const QByteArray &w)
{
    if (w.size() != 4)
        return 0;
    qDebug() << "word: " << w;
    const QByteArray digits = w.mid(2, 2) + w.left(2);
    // toUShort alone would also take a sign, blanks or a "0x" prefix.
    bool ok = all_hex(digits);
    const ushort value = ok ? digits.toUShort(&ok, 16) : 0;
    qDebug() << "from: " << digits << " to u16: " << value;
    return ok ? short(value) : short(0);
}
