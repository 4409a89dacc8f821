#include "plc/registers/motion_writes.h"

#include "plc/registers/register_table.h"

namespace {
// DD00500..DD00507: X, Y, the clamp and the nozzle, each a position and the word after it.
constexpr int kAxisRegisters = 8;

// The request bits of each relay word that set the PLC going; clearing them starts nothing.
int sequence_bits(int word)
{
    switch (word) {
    case 1: return 0x3;    // RS001_0, RS001_1: probe the tray, a socket
    case 2: return 0x3;    // RS002_0, RS002_1: pick from the tray, a socket
    case 3: return 0x3;    // RS003_0, RS003_1: place to the tray, a socket
    case 20: return 0x1;   // RS020_0: the run bit (Start)
    case 50: return 0x1;   // RS050_0: home
    default: return 0;
    }
}
}

bool starts_motion(int index, int set)
{
    if (index < kAxisRegisters)
        return true;
    if (index < registers::firstRW || index >= registers::firstYW)
        return false;
    return (set & sequence_bits(index - registers::firstRW)) != 0;
}
