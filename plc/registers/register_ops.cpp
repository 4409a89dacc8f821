// The operations of every word register, data register and bit, written once over the
// register cache and the descriptor table. The named members are forwards (plc/registers/qxplc.cpp)
// that pass their own source position, so each register logs from its own definition line.
// No lock is held here: each cache step is one atomic operation, and the settings, the PLC
// and the signals are reached with nothing held but a read's keep (app/profile_hold.h), which
// only holds off a push's start.
#include "app/profile_hold.h"
#include "app/profile_write.h"
#include "app/raise_message.h"
#include "plc/command_scope.h"
#include "plc/frames.h"
#include "plc/last_word.h"
#include "plc/link_failures.h"
#include "plc/link_priority.h"
#include "plc/registers/poll_answer.h"
#include "plc/registers/register_table.h"
#include "plc/registers/saved_value.h"

#include <QDebug>

namespace {
const char *const digits[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                "8", "9", "A", "B", "C", "D", "E", "F"};

QDebug at(const char *file, int line)
{
    return QMessageLogger(file, line, nullptr).debug();
}

qint16 fold(qint16 v, int b, bool on)
{
    const int w = on ? (v | (1 << b)) : (v & ~(1 << b));
    return qint16(quint16(w & 0xFFFF));
}

QByteArray field(const char *text)
{
    return QByteArray::fromRawData(text, int(qstrlen(text)));
}

// The request that writes the word, or one bit of it.
QByteArray word_frame(int i, qint16 v)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const char *const command = d.family == RegisterFamily::DD   ? "WDD"
                                : d.family == RegisterFamily::RW ? "WCCR"
                                                                 : "WCCY";
    return request_frame(command, field(d.wire), field(d.wire), u162word(v));
}

QByteArray bit_frame(int i, int b, bool on)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    return request_frame(d.family == RegisterFamily::RW ? "WCSR" : "WCSY", field(d.bitWire), field(digits[b]),
                         on ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

// Whether the link refused this thread's write as one a Stop or Reset overtook, since `faults`.
bool overtaken_since(quint64 faults)
{
    return faults_noted() != faults && last_fault() == LinkFault::Overtaken;
}

// Whether nothing of a failed write of register `i` stays: a Stop or Reset overtook it, or the PLC
// answered that it refused it. A site's status word the PLC refused stays (the site's kept result,
// written again once the PLC takes it); a write that never went out keeps the value asked for, the
// program's own, as one in doubt does.
bool undone_since(int i, quint64 faults)
{
    return overtaken_since(faults)
           || (faults_noted() != faults && last_fault() == LinkFault::Refused && !OwnWords::kept(i));
}
}

// A write of a command that a Stop or Reset pressed after it has overtaken leaves no trace: it
// is refused here, before anything is cached or saved, as the link would refuse it. The frame
// is made only then: its encoding logs a line of its own.
bool QxPlc::refuse_overtaken(const std::function<QByteArray()> &frame)
{
    if (!last_word::overtaken())
        return false;
    const QByteArray request = frame();
    note_fault(LinkFault::Overtaken, request);
    say_overtaken(request);
    return true;
}

// A command says it with its own name; a register written on its own (the I/O tab's) here.
void QxPlc::say_overtaken(const QByteArray &frame)
{
    if (FailureMark::inside() || last_word::said())
        return;
    QString text = fault_text(LinkFault::Overtaken, frame) + QLatin1Char('.');
    text[0] = text[0].toUpper();
    emit errorFound(text);
}

bool QxPlc::refuse_profile_write(const QString &why, int i)
{
    const QString name = ProfileAsked::name();
    const QString text = QStringLiteral("%1 not stored: %2.")
                             .arg(name.isEmpty() ? QString::fromLatin1(registers::descriptor(i).name) : name, why);
    qInfo().noquote() << text;
    emit messageRaised(text, severity_name(Severity::Warning), true, QString());
    note_said();
    return false;
}

std::optional<qint16> QxPlc::saved_word(int i) const
{
    return peek_saved_value(registers::descriptor(i));
}

void QxPlc::announce(int i)
{
    emit(this->*registers::descriptor(i).changed)();
}

void QxPlc::fan_out(int i)
{
    for (PlcSignal bitSignal : *registers::descriptor(i).bitChanged)
        emit(this->*bitSignal)();
}

void QxPlc::connect_fan_out()
{
    for (int i = registers::firstRW; i < registers::count; ++i) {
        const QByteArray name = registers::descriptor(i).name;
        const QByteArray signal = "2" + name + "_changed()";
        const QByteArray slot = "1" + name.toLower() + "_ready()";
        // Unique: a second init must not double every bit signal.
        connect(this, signal.constData(), this, slot.constData(), Qt::UniqueConnection);
    }
}

bool QxPlc::write_register(int i, qint16 v)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const QByteArray wire = field(d.wire);
    const QByteArray data = u162word(v);
    switch (d.family) {
    case RegisterFamily::DD: return wdd(wire, wire, data);
    case RegisterFamily::RW: return wccr(wire, wire, data);
    case RegisterFamily::YW: return wccy(wire, wire, data);
    }
    return false;
}

bool QxPlc::read_register(int i, QByteArray &data)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const QByteArray wire = field(d.wire);
    switch (d.family) {
    case RegisterFamily::DD: return rdd(wire, wire, data);
    case RegisterFamily::RW: return rccr(wire, wire, data);
    case RegisterFamily::YW: return rccy(wire, wire, data);
    }
    return false;
}

// The entry's value; an empty entry is loaded from the settings first, with the given notice.
qint16 QxPlc::value_or_load(int i, LoadNotice notice, const char *file, int line)
{
    if (const std::optional<qint16> v = cache.value(i))
        return *v;
    const RegisterDescriptor &d = registers::descriptor(i);
    qint16 now = 0;
    const std::optional<qint16> saved = load_saved_value(d);
    // A text that is no register's number fills nothing (it was said): the word stays unread.
    if (!saved)
        return 0;
    // A thread that lost the race to fill the entry did not load it and says nothing.
    if (!cache.fill(i, *saved, now))
        return now;
    switch (notice) {
    case LoadNotice::Silent:
        break;
    case LoadNotice::Logged:
        at(file, line) << "loaded: " << d.name;
        break;
    case LoadNotice::AnnouncedThenLogged:
        announce(i);
        at(file, line) << "loaded: " << d.name;
        break;
    case LoadNotice::LoggedThenAnnounced:
        at(file, line) << "loaded: " << d.name;
        announce(i);
        break;
    }
    return now;
}

void QxPlc::reg_build(int i, const char *file, int line)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const std::optional<qint16> v = load_saved_value(d);
    if (!v) {
        // The profile holds no number for it (said): what the cache held is not the profile's,
        // nor a reading, and nothing is made up in its place. A push refuses to send it, and a
        // command refuses to make a target of it.
        stamps.forget(i);
        while (const std::optional<qint16> held = cache.value(i))
            if (cache.put_back(i, *held, std::nullopt))
                break;
        announce(i);
        at(file, line) << "not loaded: " << d.name;
        return;
    }
    // The profile's own value, not the PLC's: what was read before no longer vouches for it.
    if (cache.exchange(i, *v) != *v)
        stamps.forget(i);
    announce(i);
    at(file, line) << "loaded: " << d.name;
}

std::optional<qint16> QxPlc::target_word(int i, const QString &command, QString &refusal)
{
    value_or_load(i, LoadNotice::Logged, __FILE__, __LINE__);
    if (const std::optional<qint16> v = cache.value(i))
        return v;
    const RegisterDescriptor &d = registers::descriptor(i);
    const SavedText saved = peek_saved_text(d);
    refusal = QStringLiteral("%1: %2%3.")
                  .arg(command, value_text::unheld(saved.file, {QLatin1String(d.name)}, {saved.text}),
                       value_text::range_clause());
    return std::nullopt;
}

qint16 QxPlc::reg_get(int i, const char *file, int line)
{
    return value_or_load(i, LoadNotice::Logged, file, line);
}

bool QxPlc::reg_set(int i, qint16 v, const char *file, int line)
{
    // Refused while a calibration run holds the head: before anything is cached, saved or sent.
    const CommandScope write(*this, i, v);
    if (!write.granted())
        return false;
    const auto frame = [i, v] { return word_frame(i, v); };
    if (refuse_overtaken(frame))
        return false;
    // A word of the profile's block is held as a value is; one of the profile's own values lands
    // in the profile it was asked in, or in none.
    std::optional<ProfileWrite> held;
    if (profile_word(i)) {
        held.emplace(profile_value(i));
        if (!held->refusal().isEmpty())
            return refuse_profile_write(held->refusal(), i);
    }
    const RegisterDescriptor &d = registers::descriptor(i);
    const std::optional<qint16> seen = cache.value(i);
    at(file, line) << d.name << " = " << v << " -> "
                   << (seen ? QString::number(*seen) : QStringLiteral("nothing"));
    const std::optional<qint16> own_before = own.last(i);
    const bool unowned_before = unowned_word(i);
    const std::optional<qint16> old = cache.exchange(i, v);
    own.wrote(i, v);
    owned(i);
    // What the settings file held, should the value have to come out again: its value, or its
    // text when that is no number (the cache may hold another profile's value then).
    std::optional<qint16> saved_before;
    std::optional<QString> text_before;
    if ((!old || *old != v) && !saved_word(i))
        text_before = peek_saved_text(d).text;
    if (!old) {
        // The first value is saved too, or a point taught before the profile is loaded is lost.
        saved_before = saved_word(i);
        save_register(i, v);
        announce(i);
        at(file, line) << "loaded: " << d.name;
    } else if (*old != v) {
        saved_before = old;
        save_register(i, v);
        announce(i);
        if (d.family != RegisterFamily::YW)
            at(file, line) << "changed: " << d.name;
    }
    const quint64 faults = faults_noted();
    if (write_register(i, v))
        return true;
    const bool undone = undone_since(i, faults);
    bool put_back = false;
    if (undone) {
        own.put_back(i, v, own_before);
        // Another value stored meanwhile (a poll's) stands, and so does its save.
        put_back = !(saved_before || text_before) || cache.put_back(i, v, old);
        if ((saved_before || text_before) && put_back) {
            if (text_before)
                save_text(d, *text_before);
            else
                save_register(i, *saved_before);
            announce(i);
            at(file, line) << "put back: " << d.name;
        }
        if (put_back && unowned_before)
            disowned(i);
    }
    // The PLC may hold another value of the block than the profile's now.
    if (profile_word(i) && !put_back)
        profile_hold().plc_differs();
    if (!undone && (saved_before || text_before)) {
        // Not the PLC's (it may have taken it or not): no reading until the word is read again; the
        // screen looks again at a word it showed as read.
        if (stamps.forget(i))
            announce(i);
    }
    if (overtaken_since(faults))
        say_overtaken(frame());
    return false;
}

bool QxPlc::reg_sync(int i, const char *file, int line)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    value_or_load(i, LoadNotice::AnnouncedThenLogged, file, line);
    // Taken anew after the load: a receiver of the announcement may have stored another value,
    // and the PLC must get what the cache holds. Nothing goes out while the file holds a text
    // that is no number for it (said): the cache holds no value of the file's then.
    const std::optional<qint16> cached = cache.value(i);
    if (!cached || !peek_saved_value(d)) {
        at(file, line) << "not written: " << d.name << ", its saved text is no register's number";
        return false;
    }
    const qint16 v = *cached;
    const CommandScope write(*this, i, v);
    if (!write.granted())
        return false;
    const auto frame = [i, v] { return word_frame(i, v); };
    if (refuse_overtaken(frame))
        return false;
    const std::optional<qint16> own_before = own.last(i);
    own.wrote(i, v);
    const quint64 faults = faults_noted();
    if (write_register(i, v))
        return true;
    if (overtaken_since(faults)) {
        own.put_back(i, v, own_before);
        say_overtaken(frame());
    }
    return false;
}

std::optional<qint16> QxPlc::read_now(int i)
{
    return read_word(i, false);
}

std::optional<qint16> QxPlc::read_word(int i, bool made)
{
    const ProfileHold::Asked asked = profile_hold().asked();
    QByteArray data;
    if (!read_register(i, data))
        return std::nullopt;
    const std::optional<qint16> polled = polled_word(data);
    if (!polled) {
        qWarning() << "no word in the answer for" << registers::descriptor(i).name << ":" << data;
        return std::nullopt;
    }
    store_read(i, *polled, asked, made);
    // This read's own value: by now another thread may have stored an older read in the cache.
    return *polled;
}

std::optional<std::vector<qint16>> QxPlc::read_block(int first, int count,
                                                    const std::function<bool(int)> &store)
{
    const ProfileHold::Asked asked = profile_hold().asked();
    QByteArray data;
    if (!rdd(field(registers::descriptor(first).wire), field(registers::descriptor(first + count - 1).wire), data))
        return std::nullopt;
    std::vector<qint16> values;
    for (int k = 0; k < count; ++k) {
        const std::optional<qint16> polled = polled_word(data.mid(4 * k, 4));
        if (!polled || data.size() != 4 * count) {
            qWarning() << "no" << count << "words in the answer for" << registers::descriptor(first).name << "on:"
                       << data;
            return std::nullopt;
        }
        values.push_back(*polled);
    }
    for (int k = 0; k < count; ++k)
        if (store(first + k))
            store_read(first + k, values[k], asked);
    return values;
}

void QxPlc::store_read(int i, qint16 v, const ProfileHold::Asked &asked, bool made)
{
    // The caller has the value; the cache and the profile keep what a push writes, and what the
    // PLC holds of another profile never goes into this one.
    const bool profile_owns = profile_word(i) && !unowned_word(i) && !made;
    rw_judged_hook(field(registers::descriptor(i).name));
    const ReadKeep keep(pushed_word(i), profile_word(i), profile_owns, asked, made);
    if (!keep) {
        // Dropped again at every read until the hold changes: the screen need not ask it meanwhile.
        if (profile_owns && asked.held == 0)
            dropped.dropped(i, asked);
        return;
    }
    rw_kept_hook(field(registers::descriptor(i).name));
    owned(i);
    const std::optional<qint16> old = cache.exchange(i, v);
    // After the store: the stamp never vouches for the value it replaces.
    stamps.mark(i);
    if (!old || *old != v) {
        save_register(i, v);
        announce(i);
    }
}

void QxPlc::save_register(int i, qint16 v)
{
    // What the cache holds by now: another thread may have stored a newer value meanwhile.
    save_value(registers::descriptor(i), cache.value(i).value_or(v));
}

bool QxPlc::bit_get(int i, int b, const char *file, int line)
{
    const qint16 v = value_or_load(i, LoadNotice::Silent, file, line);
    const bool on = (v >> b) & 1;
    // The record reads the entry again: a worker's store in between shows there, not in the result.
    at(file, line) << registers::descriptor(i).name << " b" << digits[b] << " = " << on << " with "
                   << cache.value(i).value_or(v);
    return on;
}

// Folds the bit into its word (taken anew, so a receiver's change during the load stays),
// saves the word and announces the bit, every time. Returns the word stored, and the one it
// replaced in `before` when asked.
qint16 QxPlc::bit_store(int i, int b, bool on, const char *file, int line, qint16 *before)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const qint16 now = cache.update(i, [b, on](qint16 v) { return fold(v, b, on); }, before);
    save_register(i, now);
    at(file, line) << "changed: " << d.name << " => " << now;
    emit(this->*(*d.bitChanged)[b])();
    return now;
}

bool QxPlc::bit_set(int i, int b, bool on, const char *file, int line)
{
    const CommandScope write(*this, i, on ? 1 << b : 0);
    if (!write.granted())
        return false;
    const auto frame = [i, b, on] { return bit_frame(i, b, on); };
    if (refuse_overtaken(frame))
        return false;
    const RegisterDescriptor &d = registers::descriptor(i);
    qint16 before = 0;
    qint16 stored = 0;
    bool kept = false;
    std::optional<qint16> own_before;
    qint16 own_stored = 0;
    const auto record = [&] {
        at(file, line) << d.name << " b" << digits[b] << " = " << on;
        value_or_load(i, LoadNotice::LoggedThenAnnounced, file, line);
        // A word whose saved text is no number (said) has no other bits to fold the bit into:
        // only the bit goes out, and the word stays unread.
        if (!cache.value(i)) {
            at(file, line) << "not stored: " << d.name << ", its saved text is no register's number";
            return;
        }
        kept = true;
        stored = bit_store(i, b, on, file, line, &before);
        if (OwnWords::kept(i)) {
            own_before = own.last(i);
            own_stored = own.wrote_bit(i, b, on, own_word(i));
        }
    };
    const auto send = [&] {
        const QByteArray word = field(d.bitWire);
        const QByteArray bit = field(digits[b]);
        const QByteArray data = on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
        return d.family == RegisterFamily::RW ? wcsr(word, bit, data) : wcsy(word, bit, data);
    };
    // What stops the machine (a LinkPriority held) goes to the PLC first: the settings file it
    // is saved to, and a load from it, may wait for the disk or for another thread's save. Its
    // word keeps what was last read: any answer on this link may be an earlier request's, and
    // the run state read back after it says what the PLC holds.
    if (LinkPriority::here())
        return send();
    record();
    const quint64 faults = faults_noted();
    if (send())
        return true;
    if (!kept) {
        // Nothing was stored to take back, nor to forget.
    } else if (undone_since(i, faults)) {
        if (OwnWords::kept(i))
            own.put_back(i, own_stored, own_before);
        if (cache.put_back(i, stored, before)) {
            save_register(i, before);
            at(file, line) << "put back: " << d.name << " => " << before;
            emit(this->*(*d.bitChanged)[b])();
        }
    } else if (stored != before) {
        // Not the PLC's (it may have taken it or not): no reading until the word is read again; the
        // screen looks again at a word it showed as read.
        if (stamps.forget(i))
            announce(i);
    }
    if (overtaken_since(faults))
        say_overtaken(frame());
    return false;
}

bool QxPlc::bit_update(int i, int b, const char *file, int line)
{
    const RegisterDescriptor &d = registers::descriptor(i);
    const QByteArray word = field(d.bitWire);
    const QByteArray bit = field(digits[b]);
    const ProfileHold::Asked asked = profile_hold().asked();
    QByteArray data;
    const bool ok = d.family == RegisterFamily::RW ? rcsr(word, bit, data) : rcsy(word, bit, data);
    if (!ok)
        return false;
    const std::optional<bool> polled = polled_bit(data);
    if (!polled) {
        qWarning() << "no bit in the answer for" << registers::bitName(i, b) << ":" << data;
        return false;
    }
    const ReadKeep keep(pushed_word(i), false, false, asked);
    if (!keep)
        return true;
    // An empty word is loaded first: relay words 32 to 65 announce that, as their writes do;
    // the rest load silently.
    const int word_no = i - registers::firstRW;
    const bool loud = d.family == RegisterFamily::RW && word_no >= 32 && word_no <= 65;
    value_or_load(i, loud ? LoadNotice::LoggedThenAnnounced : LoadNotice::Silent, file, line);
    // Nor into a word whose saved text is no number (said): the rest of it would be made up.
    if (!cache.value(i))
        return true;
    bit_store(i, b, *polled, file, line);
    // One bit read: the rest of its word is not, and the word does not count as read.
    return true;
}
