#pragma once
// Requests by what they are: the command and so the register family it reads or writes. A line
// that garbles one kind of request (say the data registers' reads) while it answers the others
// is said by kind, in the operator's words.
#include <QByteArray>
#include <QString>

namespace request_kind {
// How many kinds there are; a kind is an index below this.
constexpr int count = 10;
// The request frame's kind ("%01#RDD..." the data registers' reads), or -1 for a frame of no
// known command.
int of(const QByteArray &request);
// The kind's command ("RDD").
QString command(int kind);
// The kind in the operator's words ("the reads of the data registers (DD...)").
QString words(int kind);
}
