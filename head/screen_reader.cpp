#include "head/screen_reader.h"

#include "app/disk_after.h"
#include "app/globals.h"
#include "app/pause.h"
#include "head/counter_reads.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"
#include "plc/registers/read_stamps.h"
#include "plc/registers/register_table.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

ScreenReader::ScreenReader() : QObject(nullptr) {}

ScreenReader::~ScreenReader() = default;

void ScreenReader::read(QStringList names, int boundMs)
{
    // What the batch saves is written after its reads, in one sync: the screen has its values first.
    const DiskAfterFrame frames;
    QElapsedTimer taken;   // since the first read ended: the wait for the line before it is no part
    QStringList unread;
    QString failed;
    // The batch's registers of the counters' block, read together at the first of them.
    QSet<int> counters;
    for (const QString &name : names) {
        const int i = registers::index_of(name);
        if (i >= site_counters::block_first && i < site_counters::block_first + site_counters::block_size)
            counters.insert(i);
    }
    bool counted = false;
    for (int at = 0; at < names.size() && failed.isEmpty(); ++at) {
        const QString &name = names.at(at);
        const int i = registers::index_of(name);
        if (counters.contains(i) && counted)
            continue;
        if (i < 0)
            qWarning() << "the screen asked for a register that does not exist: " << name;
        if (quitting() || (boundMs > 0 && taken.isValid() && taken.elapsed() >= boundMs)) {
            unread << names.mid(at);
            break;
        }
        if (i < 0 || the_plc->is_busy()) {
            unread << name;
        } else if (counters.contains(i)) {
            counted = true;
            const CounterReads read = read_counters(the_plc, [&counters](int k) { return counters.contains(k); });
            if (the_head)
                the_head->set_tally(read);
            if (read.unread >= 0) {
                failed = QString::fromLatin1(registers::descriptor(read.unread).name);
                unread << names.mid(at);
            }
        } else if (!(the_plc->*registers::descriptor(i).op.update)()) {
            failed = name;
            unread << names.mid(at);
        }
        if (!taken.isValid())
            taken.start();
    }
    emit done(unread, failed);
}
