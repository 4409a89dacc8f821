/*
 * Converts values to 16-bit counts, checking the range before the narrowing cast.
 */
#include "head/user_units.h"

#include <cmath>

std::optional<short> to_count(double value, double factor)
{
    const double product = std::trunc(value * factor);
    // The check follows truncation, so 32767.9 still fits, as 32767.
    if (!std::isfinite(product) || product < -32768.0 || product > 32767.0)
        return std::nullopt;
    return static_cast<short>(product);
}

std::optional<short> to_count(long long value)
{
    if (value < -32768 || value > 32767)
        return std::nullopt;
    return static_cast<short>(value);
}
