/*
 * Makes text readable on a single line by walking its UTF-16 units once and replacing those that
 * would break, hide or reorder it. Both public converters share that walk, escaped(), and differ
 * only in its markup flag. The character tests rest on Qt's Unicode categories.
 */
#include "app/display_text.h"

bool is_control_char(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

bool is_format_char(QChar c)
{
    return c.category() == QChar::Other_Format;
}

int lone_surrogate_at(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is stepped over as one, so the units D83D DE00 DE00 give index 2.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    return -1;
}

namespace {
QString escaped(const QString &text, bool markup)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\n': out += QLatin1String("\\n"); continue;
        case '\r': out += QLatin1String("\\r"); continue;
        case '\t': out += QLatin1String("\\t"); continue;
        // Doubled so that a stored backslash followed by n stays distinct from an escaped line
        // feed.
        case '\\': out += QLatin1String("\\\\"); continue;
        }
        if (markup) {
            switch (c.unicode()) {
            case '<': out += QLatin1String("&lt;"); continue;
            case '>': out += QLatin1String("&gt;"); continue;
            case '&': out += QLatin1String("&amp;"); continue;
            }
        }
        // A pair is copied whole here, before the test below would escape its halves as lone
        // surrogates.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (!is_control_char(c) && !is_format_char(c) && !c.isSurrogate()) {
            out += c;
        } else if (c.unicode() <= 0xff) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}
}

QString one_line_text(const QString &text)
{
    return escaped(text, false);
}

QString escaped_text(const QString &text)
{
    return escaped(text, true);
}
