#pragma once
// What became of a write of two adjacent data registers in one request (QxPlc::set_pair): the
// PLC takes both or neither, and the cache and the settings follow what it holds.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

struct PairWrite
{
    enum class Outcome {
        Stored,       // the PLC holds both: its answer said so, or they were read back
        NotStored,    // the PLC did not take the write, or, read back, holds other values
        Unconfirmed   // the write may have been carried out, and reading it back failed
    };
    Outcome outcome = Outcome::NotStored;
    // Why the write was not taken at once, in the link's words ("the PLC refused the write of
    // DD12020 to DD12021 (error 61)"); empty when it was.
    QString why;
    // After an answer in doubt: the pair as read back, which the cache and the settings now hold.
    std::optional<std::pair<qint16, qint16>> held;
    // Why reading it back failed (Unconfirmed).
    QString unread;
};
