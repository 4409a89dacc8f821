#include "plc/registers/saved_value.h"

#include "app/settings_store.h"
#include "plc/registers/register_table.h"

namespace {
const QString group = QStringLiteral("PLC");
}

QString load_saved_text(const RegisterDescriptor &d)
{
    const QString key = QString::fromLatin1(d.name);
    const QString def = QStringLiteral("0");
    return d.global ? db_get_g(group, key, def) : db_get(group, key, def);
}

QString peek_saved_text(const RegisterDescriptor &d)
{
    const QString key = QString::fromLatin1(d.name);
    const QString global = db_peek_g(group, key, QStringLiteral("0"));
    return d.global ? global : db_peek(group, key, global);
}

bool saved_text_held(const RegisterDescriptor &d)
{
    const QString key = QString::fromLatin1(d.name);
    // No register's text is empty: an empty default stands for none.
    return !(d.global ? db_peek_g(group, key, QString()) : db_peek(group, key, QString())).isEmpty();
}

void save_value(const RegisterDescriptor &d, qint16 v)
{
    const QString key = QString::fromLatin1(d.name);
    const QString text = text_from_value(v);
    if (d.global)
        db_set_g(group, key, text);
    else
        db_set(group, key, text);
}
