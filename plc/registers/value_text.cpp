#include "plc/registers/value_text.h"

#include "app/whole_number.h"

std::optional<qint16> value_from_text(const QString &text)
{
    const std::optional<qlonglong> n = whole_number(text, value_text::lowest, value_text::highest);
    if (!n)
        return std::nullopt;
    return qint16(*n);
}

QString text_from_value(qint16 v)
{
    return QString::number(v);
}
