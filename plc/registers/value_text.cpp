/*
 * Converts between a register's signed value and its decimal text, and words the message for texts
 * that no register can take. Parsing and the range told to the user share the same two limits, so
 * they agree.
 */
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

namespace value_text {
QString unheld(const QString &file, const QStringList &keys, const QStringList &texts)
{
    QStringList held;
    for (int k = 0; k < keys.size() && k < texts.size(); ++k)
        held << QStringLiteral("%1 \"%2\"").arg(keys.at(k), texts.at(k));
    // One arg() call fills all three places, so a "%1" inside a file name or a held text stays as
    // it is.
    return QStringLiteral("%1 holds %2 no register can take as its number: %3")
        .arg(file, held.size() == 1 ? QStringLiteral("a value") : QStringLiteral("values"), held.join(QStringLiteral(", ")));
}

QString range_clause()
{
    return QStringLiteral(" (whole numbers from %1 to %2)").arg(lowest).arg(highest);
}
}
