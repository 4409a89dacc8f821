/*
 * Judges a name by a chain of tests and gives the first failure as a clause without a subject of
 * its own, such as "a profile name must not be empty"; an empty text means the name passed them.
 * The two functions at the end set that clause in a whole sentence and differ only in how they
 * render the name. Call them for a refused name: for one that passes, the sentence ends without a
 * reason.
 */
#include "app/profile_name.h"

#include "app/display_text.h"
#include "app/own_files.h"

#include <QRegularExpression>

namespace {
constexpr int kMaxLength = 100;
// The longest file name Linux keeps, in bytes of its UTF-8 form.
constexpr int kMaxBytes = 255;
// Besides '/', '\\' and ':', which have reasons of their own.
const QString kWindowsForbidden = QStringLiteral("<>\"|?*");

// Windows takes these as devices, whatever the case and whatever follows the first dot.
bool is_reserved_device_name(const QString &name)
{
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[0-9\u00b9\u00b2\u00b3]|LPT[0-9\u00b9\u00b2\u00b3]) *$"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot is matched, and spaces after it are allowed for:
    // "nul.tar.gz" gives "nul" and "aux .txt" gives "aux ", both reserved, while "COM10" and
    // "console" are not.
    return reserved.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch();
}
}

QString profile_name_refusal(const QString &name)
{
    // Comes first because front() and back() further down need at least one character.
    if (name.isEmpty())
        return QStringLiteral("a profile name must not be empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("a profile name must not be \".\" or \"..\"");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("a profile name must not contain \"/\" or \"\\\"");
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("a profile name must not contain \":\"");
    for (const QChar c : name)
        if (is_control_char(c))
            return QStringLiteral("a profile name must not contain control characters");
    for (const QChar c : name)
        if (is_format_char(c))
            return QStringLiteral("a profile name must not contain invisible format characters "
                                  "(such as U+202E or U+200B)");
    // Stands before the length tests, since a lone surrogate has no UTF-8 form whose bytes could
    // be counted.
    if (lone_surrogate_at(name) >= 0)
        return QStringLiteral("a profile name must not contain a lone surrogate");
    for (const QChar c : name)
        if (kWindowsForbidden.contains(c))
            return QStringLiteral("a profile name must not contain any of the characters < > \" | ? *");
    // Counts code points, not QString's UTF-16 units: an emoji held as a surrogate pair counts
    // once.
    if (name.toUcs4().size() > kMaxLength)
        return QStringLiteral("a profile name must not be longer than %1 characters").arg(kMaxLength);
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("a profile name must not begin or end with a space");
    if (name.endsWith(QLatin1Char('.')))
        return QStringLiteral("a profile name must not end with a dot");
    // A name within the character limit can still fail here: 85 characters of 3 bytes take 255 and
    // pass, 86 take 258 and are refused.
    if (name.toUtf8().size() > kMaxBytes)
        return QStringLiteral("a profile name must not take more than %1 bytes in UTF-8, the longest file name "
                              "the disk keeps (an accented letter takes 2 bytes, most other scripts' "
                              "characters 3, an emoji 4)").arg(kMaxBytes);
    // Whatever the case: Windows does not tell names apart by it.
    for (const own_files::OwnFile &own : own_files::all())
        if (name.compare(own.name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("a profile name must not be \"%1\", %2").arg(own.name, own.what);
    if (is_reserved_device_name(name))
        return QStringLiteral("a profile name must not be a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, "
                              "COM0 to COM9, LPT0 to LPT9, COM or LPT with a superscript digit), with or without "
                              "an extension");
    return QString();
}

QString profile_name_refusal_text(const QString &name)
{
    // Both texts go into one arg() call, so a "%2" typed in the name is shown as it is and not
    // replaced by the reason.
    return QStringLiteral("Refused profile name \"%1\": %2.").arg(one_line_text(name), profile_name_refusal(name));
}

QString profile_name_refusal_log(const QString &name)
{
    return QStringLiteral("Refused profile name \"%1\": %2.").arg(escaped_text(name), profile_name_refusal(name));
}
