#include "plc/registers/value_text.h"

qint16 value_from_text(const QString &text)
{
    const int n = text.toInt(nullptr, 10);
    return qint16(quint16(quint32(n) & 0xFFFFu));
}

QString text_from_value(qint16 v)
{
    return QString::number(v);
}
