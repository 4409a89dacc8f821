#pragma once
// The named members of QxPlc as one-line forwards into the generic register operations.
// Each forward hands over the position of its own definition line, so that every register
// (and every bit of a word) logs from one source position of its own.
#include "plc/registers/register_lists.h"

#define KR71_HERE __FILE__, __LINE__

#define KR71_WORD_MEMBERS(R, i) \
    bool QxPlc::set_##R(short u16) { return reg_set(i, u16, KR71_HERE); } \
    short QxPlc::get_##R() { return reg_get(i, KR71_HERE); } \
    bool QxPlc::update_##R() { return read_now(i).has_value(); } \
    bool QxPlc::sync_##R() { return reg_sync(i, KR71_HERE); } \
    void QxPlc::build_##R() { reg_build(i, KR71_HERE); }

// One data register.
#define KR71_DD(n, i) KR71_WORD_MEMBERS(DD##n, i)

// One relay or output word and its fan-out slot.
#define KR71_WORD(W, P, f, w, www, i) \
    KR71_WORD_MEMBERS(W##w, i) \
    void QxPlc::f##w##_ready() { fan_out(i); }

// The sixteen bits of that word, on the line after it.
#define KR71_BIT_MEMBERS(W, P, w, www, i, b, k) \
    bool QxPlc::set_##P##www##_##b(bool on) { return bit_set(i, k, on, KR71_HERE); } \
    bool QxPlc::get_##P##www##_##b() { return bit_get(i, k, KR71_HERE); } \
    bool QxPlc::update_##P##www##_##b() { return bit_update(i, k, KR71_HERE); }
#define KR71_BITS(W, P, f, w, www, i) KR71_WORD_BITS(KR71_BIT_MEMBERS, W, P, w, www, i)
