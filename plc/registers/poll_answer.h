#pragma once
// What a poll takes from the data of a good answer: a word is exactly four hexadecimal digits
// (low byte first), a bit exactly "0" or "1". Anything else is no value, never a 0.
#include <QByteArray>
#include <QtGlobal>
#include <optional>

std::optional<qint16> polled_word(const QByteArray &data);
std::optional<bool> polled_bit(const QByteArray &data);
