#pragma once
// The descriptor table: what every cached register is called, where it lives on the wire
// and in the settings, and which signals announce it. Indexes follow the cache:
// DD00500..DD00599 0-99, DD12000..DD12199 100-299, RW0000..RW0099 300-399, YW0000..YW0009 400-409.
#include <array>

class QxPlc;

enum class RegisterFamily { DD, RW, YW };

using PlcSignal = void (QxPlc::*)();

// The register's named operations, so that group operations log from each register's own line.
struct RegisterOperations
{
    bool (QxPlc::*set)(short);
    short (QxPlc::*get)();
    bool (QxPlc::*update)();
    bool (QxPlc::*sync)();
    void (QxPlc::*build)();
};

struct RegisterDescriptor
{
    const char *name;          // "DD00500", "RW0010": settings key and log text
    const char *wire;          // first = last address: "00500", "0010"
    const char *bitWire;       // word digits of a bit request ("010"); null for data registers
    RegisterFamily family;
    bool global;               // saved in the global settings file
    PlcSignal changed;
    const std::array<PlcSignal, 16> *bitChanged; // null for data registers
    RegisterOperations op;
};

namespace registers {
constexpr int ddCount = 300;
constexpr int firstRW = 300;
constexpr int firstYW = 400;
constexpr int count = 410;

// The cache index of data register DD<n> (n 500 to 599 or 12000 to 12199) and of relay word
// RW<n> (n 0 to 99), the numbers written in decimal: dd(12070), rw(10).
constexpr int dd(int n)
{
    return n < 12000 ? n - 500 : n - 12000 + 100;
}
constexpr int rw(int n)
{
    return firstRW + n;
}

const RegisterDescriptor &descriptor(int i);
// The bit names of a word ("RS010_5"); null for data registers.
const char *bitName(int i, int b);
}
