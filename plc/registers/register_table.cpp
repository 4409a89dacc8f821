/*
 * Expands the register lists into one constant table that gives each cache index its names, wire
 * digits, change signal and QxPlc operations. Word entries point into per-word arrays of bit
 * signals, so those arrays are expanded first. The order of the lists, data registers before relay
 * words before output words, is what ties a row to its cache index.
 */
#include "plc/registers/register_table.h"

#include "plc/qxplc.h"

namespace {
// The nozzle-to-camera offset and the reference point are shared by every profile.
constexpr bool globalFile(int i)
{
    // These are cache indexes, not register numbers: 100 is DD12000 and 128 is DD12028, as
    // registers::dd() counts them.
    return i == 100 || i == 101 || i == 128 || i == 129;
}

#define KR71_BIT_SIGNAL_PTR(W, P, w, www, i, b, k) &QxPlc::P##www##_##b##_changed,
#define KR71_BIT_NAME(W, P, w, www, i, b, k) #P #www "_" #b,
#define KR71_WORD_BIT_TABLES(W, P, f, w, www, i) \
    const std::array<PlcSignal, 16> bitSignals_##W##w = {{KR71_WORD_BITS(KR71_BIT_SIGNAL_PTR, W, P, w, www, i)}}; \
    const std::array<const char *, 16> bitNames_##W##w = {{KR71_WORD_BITS(KR71_BIT_NAME, W, P, w, www, i)}};
KR71_RW_WORDS(KR71_WORD_BIT_TABLES)
KR71_YW_WORDS(KR71_WORD_BIT_TABLES)

#define KR71_OPERATIONS(R) \
    {&QxPlc::set_##R, &QxPlc::get_##R, &QxPlc::update_##R, &QxPlc::sync_##R, &QxPlc::build_##R}
#define KR71_DD_ENTRY(n, i) \
    {"DD" #n, #n, nullptr, RegisterFamily::DD, globalFile(i), &QxPlc::DD##n##_changed, nullptr, \
     KR71_OPERATIONS(DD##n)},
#define KR71_WORD_ENTRY(W, P, f, w, www, i) \
    {#W #w, #w, #www, RegisterFamily::W, false, &QxPlc::W##w##_changed, &bitSignals_##W##w, \
     KR71_OPERATIONS(W##w)},
const RegisterDescriptor table[registers::count] = {
    KR71_DD_REGISTERS(KR71_DD_ENTRY)
    KR71_RW_WORDS(KR71_WORD_ENTRY)
    KR71_YW_WORDS(KR71_WORD_ENTRY)
};

#define KR71_WORD_NAMES(W, P, f, w, www, i) &bitNames_##W##w,
const std::array<const char *, 16> *const bitNames[registers::count - registers::ddCount] = {
    KR71_RW_WORDS(KR71_WORD_NAMES)
    KR71_YW_WORDS(KR71_WORD_NAMES)
};
}

namespace registers {
const RegisterDescriptor &descriptor(int i)
{
    // Nothing checks i here: it must lie from 0 to registers::count - 1.
    return table[i];
}

const char *bitName(int i, int b)
{
    if (i < ddCount)
        return nullptr;
    // The bit tables start at the first word, so index 310 (RW0010) is entry 10. b must be 0 to
    // 15.
    return (*bitNames[i - ddCount])[b];
}
}
