/*
 * Turns a settings text into a number within a range, or nothing, and says a refused text in the
 * log and, once the_meat exists, in the message list. conf_number fetches the text through
 * db_get_g and hands it to settings_number, which asks first_saying whether the refusal is new.
 * The table behind that is shared under a mutex, released again before anything is said.
 */
#include "app/settings_number.h"

#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/raise_message.h"
#include "app/settings_store.h"
#include "app/whole_number.h"

#include <QDebug>
#include <QHash>
#include <mutex>

namespace {
// Never deleted, so a thread still running while the process destroys its statics can still use
// both.
std::mutex &said_mutex = *new std::mutex;
QHash<QString, QString> &said = *new QHash<QString, QString>;   // file and key -> the text said

// Whether the text is to be said now: not said yet for the file and key, or another text since.
bool first_saying(const QString &where, const std::optional<QString> &text)
{
    const std::lock_guard<std::mutex> lock(said_mutex);
    if (!text) {
        // A good number forgets the refusal: "7x", then "7", then "7x" again is said twice.
        said.remove(where);
        return false;
    }
    const auto it = said.constFind(where);
    if (it != said.constEnd() && *it == *text)
        return false;
    said.insert(where, *text);
    return true;
}
}

std::optional<qlonglong> settings_number(const QString &path, const QString &key, const QString &text,
                                         qlonglong low, qlonglong high, const QString &instead)
{
    const std::optional<qlonglong> n = whole_number(text, low, high);
    const QString where = path + QLatin1Char('\n') + key;
    if (!first_saying(where, n ? std::nullopt : std::optional<QString>(text)))
        return n;
    const QString saying = QStringLiteral("Settings value refused: %1: %2 = \"%3\" is not a whole number from %4 to "
                                          "%5; %6.")
                               .arg(path, key, text, QString::number(low), QString::number(high), instead);
    qWarning().noquote() << saying;
    if (the_meat)
        raise_message(the_meat, saying, Severity::Error, Logged::Yes);
    return n;
}

int conf_number(const QString &key, int def, qlonglong low, qlonglong high)
{
    const QString text = db_get_g(QStringLiteral("CONF"), key, QString::number(def));
    // The bounds must fit an int, as the result is cast to one.
    return int(settings_number(global_settings_path(), QStringLiteral("CONF/") + key, text, low, high,
                               QStringLiteral("%1 is used instead").arg(def))
                   .value_or(def));
}
