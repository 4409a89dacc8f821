#include "app/settings_text.h"

#include <QRegularExpression>

#include <map>
#include <optional>
#include <utility>

namespace settings_text {
namespace {

// One line of the file as the settings class reads it: a quoted value and an escaped line end
// carry it over the next line break.
struct Line
{
    int begin = 0;
    int end = 0;           // past its line break, if it has one
    bool broken = false;   // ends with a line break
    QByteArray section;    // a "[section]" line's name
    QByteArray key;        // a "key=value" line's key, as written
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool line_break(char c)
{
    return c == '\n' || c == '\r';
}

std::vector<Line> lines_of(const QByteArray &t)
{
    std::vector<Line> out;
    const int n = t.size();
    for (int i = 0; i < n;) {
        Line line;
        line.begin = i;
        int s = i;
        while (s < n && blank(t[s]))
            ++s;
        int j = s;
        int equals = -1;
        if (s < n && t[s] == ';') {
            while (j < n && !line_break(t[j]))
                ++j;
        } else {
            bool quoted = false;
            for (; j < n; ++j) {
                const char c = t[j];
                if (c == '\\') {
                    ++j;   // escapes what follows, a line break too
                    if (j + 1 < n && line_break(t[j]) && line_break(t[j + 1]) && t[j] != t[j + 1])
                        ++j;
                } else if (c == '"') {
                    quoted = !quoted;
                } else if (c == ';' && !quoted) {
                    while (j < n && !line_break(t[j]))   // a comment to the line's end
                        ++j;
                    break;
                } else if (c == '=' && !quoted && equals < 0) {
                    equals = j;
                } else if (line_break(c) && !quoted) {
                    break;
                }
            }
        }
        const int text_end = qMin(j, n);
        if (s < text_end && t[s] == '[') {
            const int close = t.indexOf(']', s);
            if (close > s && close < text_end)
                line.section = t.mid(s + 1, close - s - 1).trimmed();
        } else if (equals > s) {
            line.key = t.mid(s, equals - s).trimmed();
        }
        j = text_end;
        if (j < n && t[j] == '\r')
            ++j;
        if (j < n && t[j] == '\n')
            ++j;
        line.broken = j > text_end;
        line.end = j;
        out.push_back(line);
        i = j;
    }
    return out;
}

}

bool plain(const settings_image::Change &c)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]+/[A-Za-z0-9_]+$"));
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.+-]*$"));
    return name.match(c.key).hasMatch() && (!c.value || word.match(*c.value).hasMatch())
           && c.key.section(QLatin1Char('/'), 0, 0).compare(QLatin1String("General"), Qt::CaseInsensitive) != 0;
}

QByteArray with(const QByteArray &text, const std::vector<settings_image::Change> &changes)
{
    // What each key comes to, in the order first changed.
    using Key = std::pair<QByteArray, QByteArray>;
    struct Wanted
    {
        std::optional<QByteArray> value;   // none: removed
        bool under_removed = false;        // its sub-keys go too
        bool written = false;
    };
    std::map<Key, Wanted> wanted;
    std::vector<Key> order;
    for (const settings_image::Change &c : changes) {
        const Key key{c.key.section(QLatin1Char('/'), 0, 0).toLatin1(), c.key.section(QLatin1Char('/'), 1).toLatin1()};
        if (!wanted.count(key))
            order.push_back(key);
        Wanted &w = wanted[key];
        w.value = c.value ? std::optional<QByteArray>(c.value->toLatin1()) : std::nullopt;
        w.under_removed = w.under_removed || !c.value;
    }
    const QByteArray eol = text.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    const auto key_line = [&](const Key &key) { return key.second + '=' + *wanted[key].value + eol; };

    const std::vector<Line> lines = lines_of(text);
    std::map<QByteArray, std::size_t> group_end;   // where a key of the group goes: after this line
    std::vector<QByteArray> out(lines.size());
    QByteArray group;
    bool in_group = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        out[i] = text.mid(line.begin, line.end - line.begin);
        if (!line.section.isNull()) {
            group = line.section;
            in_group = true;
            group_end[group] = i;
            continue;
        }
        if (!in_group || line.key.isEmpty())
            continue;
        group_end[group] = i;
        // A sub-key's separator is written as '\'.
        const int sub = line.key.indexOf('\\');
        const auto it = wanted.find({group, sub < 0 ? line.key : line.key.left(sub)});
        if (it == wanted.end())
            continue;
        Wanted &w = it->second;
        if (sub >= 0) {
            if (w.under_removed)
                out[i].clear();
            continue;
        }
        // Its first line takes the value, in its place; any other would win over it when read.
        out[i] = w.value && !w.written ? key_line(it->first) : QByteArray();
        w.written = w.written || w.value;
    }

    std::map<std::size_t, QByteArray> after;
    std::vector<QByteArray> new_groups;   // in the order first set
    std::map<QByteArray, QByteArray> new_keys;
    for (const Key &key : order) {
        if (wanted[key].written || !wanted[key].value)
            continue;
        const auto at = group_end.find(key.first);
        if (at != group_end.end()) {
            after[at->second] += key_line(key);
            continue;
        }
        if (!new_keys.count(key.first))
            new_groups.push_back(key.first);
        new_keys[key.first] += key_line(key);
    }
    QByteArray added;
    for (const QByteArray &g : new_groups)
        added += (text.isEmpty() && added.isEmpty() ? QByteArray() : eol) + '[' + g + ']' + eol + new_keys[g];

    QByteArray result;
    result.reserve(text.size() + added.size() + 64);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        result += out[i];
        const auto a = after.find(i);
        if (a == after.end())
            continue;
        if (!lines[i].broken)
            result += eol;
        result += a->second;
    }
    if (!added.isEmpty() && !lines.empty() && !lines.back().broken && after.find(lines.size() - 1) == after.end())
        result += eol;
    result += added;
    return result;
}

}
