// The settings text of a register value, on any text: a saved value reads back unchanged, plain
// decimal text keeps its low 16 bits, and text without a digit is 0.
#include "fuzz_check.h"
#include "plc/registers/value_text.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {
void check_text(const QString &text)
{
    const qint16 v = value_from_text(text);
    FUZZ_ASSERT(value_from_text(text_from_value(v)) == v);

    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (decimal.match(text).hasMatch()) {
        const long n = std::strtol(text.toLatin1().constData(), nullptr, 10);
        FUZZ_ASSERT(v == qint16(quint16(quint32(n) & 0xFFFFu)));
    }
    bool digit = false;
    for (QChar c : text)
        digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    if (!digit)
        FUZZ_ASSERT(v == 0);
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
