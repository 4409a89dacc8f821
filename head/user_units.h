#pragma once
// User units to PLC counts: the value times the axis factor, truncated toward zero. A result
// that is not a signed 16-bit count (NaN, infinity, beyond -32768..32767) is none.
#include <optional>

std::optional<short> to_count(double value, double factor);
std::optional<short> to_count(long long value);
