#pragma once
// The QML surface of QxPlc, expanded inside the class body from the register lists.
// Each relay or output word is followed by its sixteen bits, bit 0 first; data registers
// come first, then the relay words, then the output words. Access specifiers stay in the
// class itself (moc does not accept them from a macro).
#include "plc/registers/register_lists.h"

// Properties.
#define KR71_DD_PROPERTY(n, i) \
    Q_PROPERTY(short DD##n READ get_DD##n WRITE set_DD##n NOTIFY DD##n##_changed)
#define KR71_BIT_PROPERTY(W, P, w, www, i, b, k) \
    Q_PROPERTY(bool P##www##_##b READ get_##P##www##_##b WRITE set_##P##www##_##b NOTIFY P##www##_##b##_changed)
#define KR71_WORD_PROPERTIES(W, P, f, w, www, i) \
    Q_PROPERTY(short W##w READ get_##W##w WRITE set_##W##w NOTIFY W##w##_changed) \
    KR71_WORD_BITS(KR71_BIT_PROPERTY, W, P, w, www, i)
#define KR71_PLC_PROPERTIES \
    KR71_DD_REGISTERS(KR71_DD_PROPERTY) \
    KR71_RW_WORDS(KR71_WORD_PROPERTIES) \
    KR71_YW_WORDS(KR71_WORD_PROPERTIES)

// Change signals.
#define KR71_DD_SIGNAL(n, i) void DD##n##_changed();
#define KR71_BIT_SIGNAL(W, P, w, www, i, b, k) void P##www##_##b##_changed();
#define KR71_WORD_SIGNALS(W, P, f, w, www, i) \
    void W##w##_changed(); \
    KR71_WORD_BITS(KR71_BIT_SIGNAL, W, P, w, www, i)
#define KR71_PLC_CHANGE_SIGNALS \
    KR71_DD_REGISTERS(KR71_DD_SIGNAL) \
    KR71_RW_WORDS(KR71_WORD_SIGNALS) \
    KR71_YW_WORDS(KR71_WORD_SIGNALS)

// Fan-out slots: a word's change re-announces its sixteen bits.
#define KR71_FANOUT_SLOT(W, P, f, w, www, i) void f##w##_ready();
#define KR71_PLC_FANOUT_SLOTS \
    KR71_RW_WORDS(KR71_FANOUT_SLOT) \
    KR71_YW_WORDS(KR71_FANOUT_SLOT)

// Register slots: set_, get_, update_, sync_, build_ of each word; set_, get_, update_ of
// each bit (the bit setter's parameter has no name).
#define KR71_WORD_OPERATIONS(W) \
    bool set_##W(short u16); \
    short get_##W(); \
    bool update_##W(); \
    bool sync_##W(); \
    void build_##W();
#define KR71_DD_SLOTS(n, i) KR71_WORD_OPERATIONS(DD##n)
#define KR71_BIT_SLOTS(W, P, w, www, i, b, k) \
    bool set_##P##www##_##b(bool); \
    bool get_##P##www##_##b(); \
    bool update_##P##www##_##b();
#define KR71_WORD_SLOTS(W, P, f, w, www, i) \
    KR71_WORD_OPERATIONS(W##w) \
    KR71_WORD_BITS(KR71_BIT_SLOTS, W, P, w, www, i)
#define KR71_PLC_REGISTER_SLOTS \
    KR71_DD_REGISTERS(KR71_DD_SLOTS) \
    KR71_RW_WORDS(KR71_WORD_SLOTS) \
    KR71_YW_WORDS(KR71_WORD_SLOTS)
