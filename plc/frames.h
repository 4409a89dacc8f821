#pragma once
// MEWTOCOL-COM request frames and the word encoding: pure functions (apart from debug lines).
#include <QByteArray>

// "%01#", the command, the fields, "**" in place of the check code and a CR, all upper case.
// Empty (and said in a critical line) when that is longer than the PLC takes (frame_limit,
// plc/answer_frames.h): such a request is never sent.
QByteArray request_frame(const char *command, const QByteArray &first, const QByteArray &last,
                         const QByteArray &data = QByteArray());

// Whether the frame asks the PLC to write (WCCR, WCCY, WCSR, WCSY, WDD).
bool is_write_frame(const QByteArray &frame);

// The data field of a reply: without its six-byte header, its check code and its CR.
QByteArray reply_data(const QByteArray &reply);

// Whether every byte is a hexadecimal digit, in either case (true for no bytes).
bool all_hex(const QByteArray &bytes);

// A 16-bit value as four hexadecimal digits, low byte first ("3412" for 0x1234).
QByteArray u162word(short v);

// Back from four hexadecimal digits, low byte first; anything else gives 0.
short word2u16(const QByteArray &w);
