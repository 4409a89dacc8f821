/*
 * Sorts request frames into kinds by the command after the '#', using one constant table whose row
 * number is the kind. The lookups of command and wording index the same rows.
 */
#include "plc/request_kind.h"

namespace {
struct Kind
{
    const char *command;
    const char *words;
};
// Row order fixes the kind numbers. No command here begins another, so the first match is the only
// one.
constexpr Kind kinds[request_kind::count] = {
    {"RCCR", "the reads of the relay words (RW...)"},
    {"RCCY", "the reads of the output words (YW...)"},
    {"RCSR", "the reads of the relay bits (RS...)"},
    {"RCSY", "the reads of the output bits (YS...)"},
    {"RDD", "the reads of the data registers (DD...)"},
    {"WCCR", "the writes of the relay words (RW...)"},
    {"WCCY", "the writes of the output words (YW...)"},
    {"WCSR", "the writes of the relay bits (RS...)"},
    {"WCSY", "the writes of the output bits (YS...)"},
    {"WDD", "the writes of the data registers (DD...)"},
};
}

namespace request_kind {

int of(const QByteArray &request)
{
    // For "%01#RDD12000..." the '#' is at 3 and the text after it matches row 4, so the kind is 4.
    const int at = request.indexOf('#');
    if (at < 0)
        return -1;
    for (int k = 0; k < count; ++k)
        if (request.mid(at + 1).startsWith(kinds[k].command))
            return k;
    return -1;
}

QString command(int kind)
{
    // The -1 of an unknown frame may be passed in: it gives an empty string.
    return kind >= 0 && kind < count ? QString::fromLatin1(kinds[kind].command) : QString();
}

QString words(int kind)
{
    return kind >= 0 && kind < count ? QString::fromLatin1(kinds[kind].words) : QString();
}

}
