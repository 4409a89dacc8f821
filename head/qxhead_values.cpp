// QxHead's positions, teach points and counters: reads of the register cache and writes
// through QxPlc's setters; a teach reads the head's position from the PLC first.
#include "head/qxhead.h"

#include "app/globals.h"
#include "app/raise_message.h"
#include "head/site_counters.h"
#include "head/user_units.h"
#include "plc/link_failures.h"
#include "plc/qxplc.h"
#include "plc/registers/register_table.h"

#include <QDebug>

namespace {
const double shown = 25.0;  // counts per user unit of every taught coordinate, clamp and nozzle

// Counters run 0 to 65535 on the PLC.
int counter(short raw)
{
    return static_cast<quint16>(raw);
}

// "a1 s1" -> "A1 S1", as the screen's teach panel shows the socket.
QString socket_name(const char *socket)
{
    return QString::fromLatin1(socket).toUpper();
}

// Every site's pass counters (`fail` false) or fail counters, as cached.
int sum(bool fail)
{
    int total = 0;
    for (int site = 0; site < 4; ++site)
        for (int j = fail ? 1 : 0; j < 8; j += 2)
            total += counter((the_plc->*registers::descriptor(site_counters::index(site, j)).op.get)());
    return total;
}
}

short QxHead::pick_at_x() { return the_plc->get_DD12062(); }
short QxHead::pick_at_y() { return the_plc->get_DD12063(); }
short QxHead::place_at_x() { return the_plc->get_DD12064(); }
short QxHead::place_at_y() { return the_plc->get_DD12065(); }
double QxHead::x() { return the_plc->get_DD00500() / scale_x; }
double QxHead::y() { return the_plc->get_DD00502() / scale_y; }
double QxHead::n() { return the_plc->get_DD00506() / shown; }
double QxHead::c() { return the_plc->get_DD00504() / shown; }
bool QxHead::door() { return the_plc->get_RS010_5(); }
bool QxHead::sucked() { return true; }
bool QxHead::action() { return true; }

#define KR71_HEAD_SOCKET_MEMBERS(t, k, xr, yr, pr, fr) \
    double QxHead::get_##t##_##k##_x() { return the_plc->get_DD##xr() / shown; } \
    double QxHead::get_##t##_##k##_y() { return the_plc->get_DD##yr() / shown; } \
    int QxHead::get_##t##_##k##_pass() { return counter(the_plc->get_DD##pr()); } \
    int QxHead::get_##t##_##k##_fail() { return counter(the_plc->get_DD##fr()); } \
    void QxHead::set_##t##_##k##_x() { teach(&QxPlc::set_DD##xr, false, socket_name(#t " " #k)); } \
    void QxHead::set_##t##_##k##_y() { teach(&QxPlc::set_DD##yr, true, socket_name(#t " " #k)); }
KR71_HEAD_SOCKETS(KR71_HEAD_SOCKET_MEMBERS)
#undef KR71_HEAD_SOCKET_MEMBERS

double QxHead::get_ur_x() { return the_plc->get_DD12004() / shown; }
double QxHead::get_ur_y() { return the_plc->get_DD12005() / shown; }
double QxHead::get_ul_x() { return the_plc->get_DD12002() / shown; }
double QxHead::get_ul_y() { return the_plc->get_DD12003() / shown; }
double QxHead::get_lr_x() { return the_plc->get_DD12006() / shown; }
double QxHead::get_lr_y() { return the_plc->get_DD12007() / shown; }
double QxHead::get_ref_x() { return the_plc->get_DD12028() / shown; }
double QxHead::get_ref_y() { return the_plc->get_DD12029() / shown; }
double QxHead::get_off_x() { return the_plc->get_DD12000() / shown; }
double QxHead::get_off_y() { return the_plc->get_DD12001() / shown; }
bool QxHead::get_device_check() { return true; }
bool QxHead::get_enable_alarm() { return true; }
int QxHead::get_tray_row() { return the_plc->get_DD12008(); }
int QxHead::get_tray_col() { return the_plc->get_DD12009(); }
int QxHead::get_qty() { return the_plc->get_DD12059(); }
int QxHead::get_pass() { return sum(false); }
int QxHead::get_fail() { return sum(true); }
int QxHead::get_used() { return 0; }
int QxHead::get_uph() { return 0; }

double QxHead::get_ratio()
{
    const int passed = sum(false);
    const int failed = sum(true);
    const double total = passed + failed;
    return total == 0.0 ? 0.0 : passed / total;
}

int QxHead::get_job_qty() { return the_plc->get_DD12066(); }
int QxHead::get_job_cnt() { return the_plc->get_DD12067(); }
int QxHead::get_job_pass() { return 0; }
int QxHead::get_job_fail() { return 0; }
int QxHead::get_job_used() { return 0; }
int QxHead::get_job_uph() { return 0; }
double QxHead::get_job_ratio() { return 0.0; }
ushort QxHead::error() { return static_cast<ushort>(the_plc->get_RW0010()); }
ushort QxHead::error0() { return static_cast<ushort>(the_plc->get_RW0011()); }
ushort QxHead::error1() { return static_cast<ushort>(the_plc->get_RW0012()); }

void QxHead::set_ul_x() { teach(&QxPlc::set_DD12002, false, QStringLiteral("Upper left")); }
void QxHead::set_ul_y() { teach(&QxPlc::set_DD12003, true, QStringLiteral("Upper left")); }
void QxHead::set_ur_x() { teach(&QxPlc::set_DD12004, false, QStringLiteral("Upper right")); }
void QxHead::set_ur_y() { teach(&QxPlc::set_DD12005, true, QStringLiteral("Upper right")); }
void QxHead::set_lr_x() { teach(&QxPlc::set_DD12006, false, QStringLiteral("Lower right")); }
void QxHead::set_lr_y() { teach(&QxPlc::set_DD12007, true, QStringLiteral("Lower right")); }
void QxHead::set_ref_x() { teach(&QxPlc::set_DD12028, false, QStringLiteral("Reference")); }
void QxHead::set_ref_y() { teach(&QxPlc::set_DD12029, true, QStringLiteral("Reference")); }

// Teach points are taken from the head's position as read just now, not from the cache (the
// PLC moves the head by itself too), and not while a calibration or a command moves it. The
// offset is that position less the reference point, the profile's own as taught.
void QxHead::teach(bool (QxPlc::*setter)(short), bool y, const QString &point, int reference)
{
    if (!head_free())
        return;
    // "Teach X (A1 S1)", "Teach Y (Upper left)": the button and the socket or row it teaches.
    const QString name = QStringLiteral("Teach %1 (%2)").arg(QLatin1Char(y ? 'Y' : 'X')).arg(point);
    QString refusal;
    const std::optional<qint16> from = reference < 0 ? qint16(0) : the_plc->target_word(reference, name, refusal);
    if (!from) {
        raise_message(this, refusal, Severity::Error, Logged::No);
        return;
    }
    const FailureMark mark;
    const std::optional<short> position = the_plc->read_position(y ? QxPlc::Axis::Y : QxPlc::Axis::X, mark, name);
    if (!position)
        return;
    const auto value = to_count(static_cast<long long>(*position) - *from);
    if (!value) {
        out_of_range();
        return;
    }
    if (!(the_plc->*setter)(*value))
        the_plc->not_reached(mark, name);
}

void QxHead::set_off_x() { teach(&QxPlc::set_DD12000, false, QStringLiteral("Nozzle offset"), registers::dd(12028)); }
void QxHead::set_off_y() { teach(&QxPlc::set_DD12001, true, QStringLiteral("Nozzle offset"), registers::dd(12029)); }

void QxHead::write_value(bool (QxPlc::*setter)(short), int v, const QString &name)
{
    const auto count = to_count(v);
    if (!count) {
        out_of_range();
        return;
    }
    const FailureMark mark;
    if (!(the_plc->*setter)(*count))
        the_plc->not_reached(mark, name);
}

void QxHead::set_tray_row(int v) { write_value(&QxPlc::set_DD12008, v, QStringLiteral("Set tray rows")); }
void QxHead::set_tray_col(int v) { write_value(&QxPlc::set_DD12009, v, QStringLiteral("Set tray columns")); }
void QxHead::set_qty(int v) { write_value(&QxPlc::set_DD12059, v, QStringLiteral("Set quantity")); }
void QxHead::set_job_cnt(int v) { write_value(&QxPlc::set_DD12067, v, QStringLiteral("Set job count")); }

void QxHead::set_job_qty(int n)
{
    qDebug() << "job -> " << n;
    const auto count = to_count(n);
    // Refused before the job count is reset: a typo must not lose the count.
    if (!count) {
        out_of_range();
        return;
    }
    // The count first; once a write has failed nothing more is sent: a quantity against the old
    // count would end the job early.
    const FailureMark mark;
    if (!(the_plc->set_DD12067(0) && the_plc->set_DD12066(*count)))
        the_plc->not_reached(mark, QStringLiteral("Set job quantity"));
}

void QxHead::set_device_check(bool) {}
void QxHead::set_enable_alarm(bool) {}
void QxHead::set_pass(int) {}
void QxHead::set_fail(int) {}
void QxHead::set_used(int) {}
void QxHead::set_uph(int) {}
void QxHead::set_job_pass(int) {}
void QxHead::set_job_fail(int) {}
void QxHead::set_job_used(int) {}
void QxHead::set_job_uph(int) {}
void QxHead::set_ratio(double) {}
void QxHead::set_job_ratio(double) {}
