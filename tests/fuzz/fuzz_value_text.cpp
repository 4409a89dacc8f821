// The settings text of a register value, on any text: plain decimal text from -32768 to 32767
// (blanks around it, one sign) is its number, every other text is none, and a saved value reads
// back unchanged.
#include "fuzz_check.h"
#include "plc/registers/value_text.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {
void check_text(const QString &text)
{
    const std::optional<qint16> v = value_from_text(text);
    if (v)
        FUZZ_ASSERT(value_from_text(text_from_value(*v)) == v);

    // Blanks are what Qt trims.
    static const QRegularExpression plain(QStringLiteral("^[+-]?[0-9]+$"));
    const bool decimal = plain.match(text.trimmed()).hasMatch();
    if (!decimal) {
        FUZZ_ASSERT(!v);
        return;
    }
    // Within the range exactly when its digits say so, however many leading zeros.
    QString digits = text.trimmed();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    digits.remove(0, digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')) ? 1 : 0);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.size() > 6) {
        FUZZ_ASSERT(!v);
        return;
    }
    const long n = (negative ? -1 : 1) * std::strtol(digits.toLatin1().constData(), nullptr, 10);
    FUZZ_ASSERT(bool(v) == (n >= -32768 && n <= 32767));
    if (v)
        FUZZ_ASSERT(*v == n);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quiet_debug_lines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray raw = bytes_of(bytes, size);
    check_text(QString::fromUtf8(raw));
    check_text(QString::fromLatin1(raw));
    // Every 16-bit value survives a save and a load.
    if (size >= 2) {
        const qint16 v = qint16(quint16(bytes[0]) | quint16(bytes[1]) << 8);
        FUZZ_ASSERT(value_from_text(text_from_value(v)) == v);
    }
    return 0;
}
