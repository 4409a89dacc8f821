#pragma once
// Which register writes move the head or start one of the PLC's own sequences: the position
// and axis registers DD00500..DD00507, and the relays of the run, probe, pick, place and home
// requests. Pure: the index of the register cache and the bits the write sets.

// `set`: the whole value of a word or data register write, or the one bit of a bit write
// (0 when the bit is cleared).
bool starts_motion(int index, int set);
