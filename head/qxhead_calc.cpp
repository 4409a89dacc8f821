// QxHead's calibration job lists: one entry per socket, handed to the calibration worker.
#include "head/qxhead.h"

#include "app/globals.h"
#include "app/profile_write.h"
#include "app/qxmeat.h"
#include "plc/command_names.h"
#include "plc/qxplc.h"
#include "plc/registers/register_table.h"

namespace {
// The socket's Y register is the one after its X register.
FlEntry entry(int x_register, const char *label)
{
    QxPlc *plc = the_plc;
    const int first = registers::dd(x_register);
    // Its position is stored in the profile the run was asked in, or in none.
    const QString profile = the_meat->getMeat();
    const QString name = QStringLiteral("Calibrate %1").arg(QLatin1String(label));
    return FlEntry{[plc, first](QString &why) { return plc->target_word(first, command_name::camera_to, why); },
                   [plc, first](QString &why) { return plc->target_word(first + 1, command_name::camera_to, why); },
                   [plc, first, profile, name](short x, short y) {
                       const ProfileAsked asked(profile, name);
                       return plc->set_pair(first, x, y);
                   },
                   QByteArray(label)};
}

#define KR71_HEAD_ENTRY(t, k, xr, yr, pr, fr) \
    FlEntry entry_##t##k() \
    { \
        static_assert(yr == xr + 1, "a socket's Y register follows its X register"); \
        return entry(xr, QByteArray(#t "/" #k).toUpper().constData()); \
    }
KR71_HEAD_SOCKETS(KR71_HEAD_ENTRY)
#undef KR71_HEAD_ENTRY

using Build = FlEntry (*)();
const Build site_entries[4][4] = {
    {entry_a1s1, entry_a1s2, entry_a1s3, entry_a1s4},
    {entry_a2s1, entry_a2s2, entry_a2s3, entry_a2s4},
    {entry_b1s1, entry_b1s2, entry_b1s3, entry_b1s4},
    {entry_b2s1, entry_b2s2, entry_b2s3, entry_b2s4},
};
}

void QxHead::append_site(FL &list, int site)
{
    list.append(site_entries[site][0]());
    if (the_meat->getMode() == QLatin1String("S4"))
        for (int k = 1; k < 4; ++k)
            list.append(site_entries[site][k]());
}

void QxHead::ask_calibration(const FL &list)
{
    // Counted only where a worker will say when the run has ended.
    if (vision && calibrations++ == 0)
        emit calibratingChanged();
    emit calc_with(list);
}

void QxHead::calc()
{
    FL list;
    for (int site = 0; site < 4; ++site)
        append_site(list, site);
    ask_calibration(list);
}

void QxHead::calc_a1() { FL l; append_site(l, 0); ask_calibration(l); }
void QxHead::calc_a2() { FL l; append_site(l, 1); ask_calibration(l); }
void QxHead::calc_b1() { FL l; append_site(l, 2); ask_calibration(l); }
void QxHead::calc_b2() { FL l; append_site(l, 3); ask_calibration(l); }

#define KR71_HEAD_CALC_MEMBER(t, k, xr, yr, pr, fr) \
    void QxHead::calc_##t##k() { ask_calibration(FL{entry_##t##k()}); }
KR71_HEAD_SOCKETS(KR71_HEAD_CALC_MEMBER)
#undef KR71_HEAD_CALC_MEMBER
