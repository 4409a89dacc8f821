// Operations on whole groups of registers: load and push the profile (the sites' status words
// from what the program last wrote to them), copy the machine parameters from the global file,
// and poll the whole register map; the partial-profile mark the push keeps.
#include "app/globals.h"
#include "app/profile_hold.h"
#include "app/qxmeat.h"
#include "app/settings_mark.h"
#include "app/settings_number.h"
#include "app/settings_store.h"
#include "plc/qxplc.h"
#include "plc/registers/register_table.h"
#include "plc/registers/saved_value.h"

#include <QDebug>
#include <QMap>
#include <QScopeGuard>
#include <QStringList>

namespace {
// The profile block DD12000 to DD12059.
constexpr int profileFirst = 100;
constexpr int profileLast = 159;

// Site status words RW0021 to RW0024 (A1 to B2).
constexpr int siteStatusFirst = registers::firstRW + 21;
constexpr int siteStatusLast = registers::firstRW + 24;

static_assert(QxPlc::profile_writes == siteStatusLast - siteStatusFirst + 1 + profileLast - profileFirst + 1,
              "the profile's writes: the site status words and the profile block");

struct MachineParameter
{
    const char *name;
    const char *fallback;
};
const MachineParameter machineParameters[] = {
    {"DD12010", "1000"}, {"DD12011", "1000"}, {"DD12012", "6000"}, {"DD12013", "200"}, {"DD12014", "200"},
    {"DD12015", "200"},  {"DD12016", "200"},  {"DD12017", "50"},   {"DD12018", "50"},
};
}

void QxPlc::build()
{
    // Looked at before the load, which writes a default where the file holds nothing.
    quint64 none = 0;
    for (int i = profileFirst; i <= profileLast; ++i)
        if (!saved_text_held(registers::descriptor(i)))
            none |= quint64(1) << (i - profileFirst);
    unowned = none;
    for (int i = profileFirst; i <= profileLast; ++i)
        (this->*registers::descriptor(i).op.build)();
}

void QxPlc::build_g()
{
    const QString group = QStringLiteral("PLC");
    for (const MachineParameter &p : machineParameters) {
        const QString key = QString::fromLatin1(p.name);
        const QString text = db_get_g(group, key, QString::fromLatin1(p.fallback));
        // A text that is no number stays where it is (said): the profile keeps its own value.
        const std::optional<qlonglong> n
            = settings_number(global_settings_path(), group + QLatin1Char('/') + key, text, value_text::lowest,
                              value_text::highest, QStringLiteral("it is not copied into the profile"));
        if (n)
            db_set(group, key, text_from_value(qint16(*n)));
    }
    build();
}

void QxPlc::sync()
{
    const ProfilePush push = push_profile();
    // Said each time: the keys' own refusal is said once a run.
    if (const QString why = push.why_not(); !why.isEmpty())
        emit errorFound(QStringLiteral("The profile was not written to the PLC: %1.").arg(why));
}

QString QxPlc::mark_profile_partial(bool partial)
{
    const std::lock_guard<std::mutex> one(mark_mutex);
    // Set, it is on disk before the push's first write goes out: a crash from there on leaves it.
    // Written whatever this run holds, for a file found not whole counts as set but is no mark
    // on disk. One the disk did not take stays as it was, and the next push writes it again.
    if (!partial && !profile_partial)
        return QString();
    const QString why = save_partial_mark(partial);
    if (why.isEmpty())
        profile_partial = partial;
    return why;
}

void QxPlc::take_saved_state()
{
    // A saved word that is no number (said) is none: the push refuses to send it.
    for (int i = siteStatusFirst; i <= siteStatusLast; ++i)
        if (const std::optional<qint16> saved = saved_word(i))
            own.start_from(i, *saved);
    profile_partial = partial_mark();
}

// Every write is tried, whatever the ones before came to, unless `go_on` ends the push.
QxPlc::ProfilePush QxPlc::push_profile(const std::function<bool(const ProfilePush &)> &go_on)
{
    // One profile's words: no switch of the profile or its mode meanwhile, whoever pushes.
    profile_hold().begin_write();
    const auto held = qScopeGuard([] { profile_hold().end_write(); });
    ProfilePush push;
    // Nothing of the profile goes out while its files hold a text for a word that is no number.
    push.refused = refused_texts();
    if (!push.refused.isEmpty())
        return push;
    const bool partial_before = profile_partial;
    const int words = siteStatusLast - siteStatusFirst + 1;
    // One mode for the whole push, as it stood at its start.
    const qint16 sockets = mode_sockets();
    for (int k = 0; k < profile_writes; ++k) {
        if (go_on && !go_on(push))
            break;
        // On disk before the first write goes out: a crash or a close from here on leaves it.
        // Without it no write goes out.
        if (k == 0) {
            push.held_back = mark_profile_partial(true);
            if (!push.held_back.isEmpty())
                break;
        }
        const WriteFate fate = fate_of([this, k, words, sockets] {
            if (k >= words)
                return (this->*registers::descriptor(profileFirst + k - words).op.sync)();
            // The word the program last wrote, cut by the mode.
            const int i = siteStatusFirst + k;
            return (this->*registers::descriptor(i).op.set)(qint16(own_word(i) & sockets));
        });
        ++push.tried;
        push.failed += fate == WriteFate::Taken ? 0 : 1;
        push.in_doubt += fate == WriteFate::InDoubt ? 1 : 0;
    }
    if (push.tried == profile_writes && push.failed == 0) {
        mark_profile_partial(false);
        profile_hold().pushed_whole();
    }
    else if (push.tried > 0 && push.failed == push.tried && push.in_doubt == 0 && !partial_before)
        mark_profile_partial(false);   // nothing reached the PLC
    return push;
}

QString QxPlc::refused_texts() const
{
    // By file, in the order of the push's writes.
    QStringList files;
    QMap<QString, QStringList> keys;
    QMap<QString, QStringList> texts;
    const auto look = [&](int i) {
        const RegisterDescriptor &d = registers::descriptor(i);
        if (peek_saved_value(d))
            return;
        const SavedText saved = peek_saved_text(d);
        if (!files.contains(saved.file))
            files << saved.file;
        keys[saved.file] << QLatin1String(d.name);
        texts[saved.file] << saved.text;
    };
    for (int i = siteStatusFirst; i <= siteStatusLast; ++i)
        if (!own.last(i))
            look(i);
    for (int i = profileFirst; i <= profileLast; ++i)
        look(i);
    QStringList clauses;
    for (const QString &file : files)
        clauses << value_text::unheld(file, keys[file], texts[file]);
    if (clauses.isEmpty())
        return QString();
    return clauses.join(QStringLiteral("; ")) + value_text::range_clause();
}

bool QxPlc::pushed_word(int i)
{
    return (i >= siteStatusFirst && i <= siteStatusLast) || profile_word(i);
}

bool QxPlc::profile_word(int i)
{
    return i >= profileFirst && i <= profileLast;
}

bool QxPlc::unowned_word(int i) const
{
    return profile_word(i) && (unowned.load() >> (i - profileFirst) & 1);
}

void QxPlc::owned(int i)
{
    if (profile_word(i))
        unowned.fetch_and(~(quint64(1) << (i - profileFirst)));
}

void QxPlc::disowned(int i)
{
    if (profile_word(i))
        unowned.fetch_or(quint64(1) << (i - profileFirst));
}

bool QxPlc::profile_value(int i)
{
    return i >= profileFirst && i <= profileLast && !registers::descriptor(i).global;
}


qint16 QxPlc::mode_sockets()
{
    return the_meat->getMode() == QLatin1String("S1") ? 0x1 : 0xF;
}

qint16 QxPlc::own_word(int i) const
{
    const std::optional<qint16> written = own.last(i);
    // Nothing taken without set-up; there is no link then either, so no poll has saved since.
    // A saved word that is no number (said) counts as none; a push refuses to send it.
    return written ? *written : saved_word(i).value_or(0);
}

qint16 QxPlc::site_status(int site) const
{
    Q_ASSERT(site >= 0 && site < siteStatusLast - siteStatusFirst + 1);
    return own_word(siteStatusFirst + site);
}

void QxPlc::update()
{
    update_all_DD();
    update_all_RW();
    update_all_YW();
}

bool QxPlc::update_range(int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (!(this->*registers::descriptor(i).op.update)())
            return false;
    return true;
}

bool QxPlc::update_all_DD()
{
    return update_range(0, registers::ddCount - 1);
}

bool QxPlc::update_all_RW()
{
    return update_range(registers::firstRW, registers::firstYW - 1);
}

bool QxPlc::update_all_YW()
{
    return update_range(registers::firstYW, registers::count - 1);
}

// Does nothing, on purpose: it stays part of the invokable surface.
void QxPlc::clr()
{
}
