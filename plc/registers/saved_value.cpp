/*
 * Carries a register's value between its 16-bit form and the decimal text kept under its key in
 * the settings. Loading and peeking pass the text they find through the same check, so a text that
 * is no register's number gives no value instead of a false 0. A global register uses the global
 * file alone, while the peek for any other tries the profile first and the global file second.
 */
#include "plc/registers/saved_value.h"

#include "app/settings_image.h"
#include "app/settings_number.h"
#include "app/settings_store.h"
#include "plc/registers/register_table.h"

namespace {
const QString group = QStringLiteral("PLC");

std::optional<qint16> checked(const QString &file, const RegisterDescriptor &d, const QString &text)
{
    const std::optional<qlonglong> n
        = settings_number(file, group + QLatin1Char('/') + QLatin1String(d.name), text, value_text::lowest,
                          value_text::highest, QStringLiteral("it is not sent to the PLC"));
    if (!n)
        return std::nullopt;
    return qint16(*n);
}
}

std::optional<qint16> load_saved_value(const RegisterDescriptor &d)
{
    // Named by where it lies before the load copies a global text into the profile.
    const QString file = peek_saved_text(d).file;
    const QString key = QString::fromLatin1(d.name);
    const QString def = QStringLiteral("0");
    const QString text = d.global ? db_get_g(group, key, def) : db_get(group, key, def);
    // The peek names no file when neither holds the key; the register's own file then stands in,
    // so that a message about the text still has a file to name.
    return checked(file.isEmpty() ? (d.global ? global_settings_path() : profile_settings_path()) : file, d, text);
}

std::optional<qint16> peek_saved_value(const RegisterDescriptor &d)
{
    const SavedText saved = peek_saved_text(d);
    // A key in neither file reads as 0 without a check, which differs from a held text that fails
    // the check and gives nothing.
    return saved.file.isEmpty() ? qint16(0) : checked(saved.file, d, saved.text);
}

SavedText peek_saved_text(const RegisterDescriptor &d)
{
    const QString key = settings_image::key_in(group, QString::fromLatin1(d.name));
    // A global register skips the profile, even when the profile holds its key.
    if (!d.global) {
        if (const std::optional<QString> own = settings_image::value(profile_settings_path(), key))
            return {profile_settings_path(), *own};
    }
    if (const std::optional<QString> global = settings_image::value(global_settings_path(), key))
        return {global_settings_path(), *global};
    return {QString(), QStringLiteral("0")};
}

bool saved_text_held(const RegisterDescriptor &d)
{
    const QString key = QString::fromLatin1(d.name);
    // No register's text is empty: an empty default stands for none.
    return !(d.global ? db_peek_g(group, key, QString()) : db_peek(group, key, QString())).isEmpty();
}

void save_value(const RegisterDescriptor &d, qint16 v)
{
    // Goes through save_text(), so a new value and a text put back choose their file by the same
    // rule.
    save_text(d, text_from_value(v));
}

void save_text(const RegisterDescriptor &d, const QString &text)
{
    const QString key = QString::fromLatin1(d.name);
    if (d.global)
        db_set_g(group, key, text);
    else
        db_set(group, key, text);
}
