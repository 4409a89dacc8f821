#pragma once
// Shared by the fuzz targets: quiet debug lines, and invariants that stop the run when broken.
#include <QByteArray>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: libFuzzer keeps the input that led to it.
#define FUZZ_ASSERT(cond)                                                                  \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// The pure functions write debug lines; millions of them would only slow the run.
inline void quiet_debug_lines()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

inline QByteArray bytes_of(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}
