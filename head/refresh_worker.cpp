/*
 * Copies PLC state into the register cache in passes, the counters first and then a fixed list of
 * registers. A separate loop runs the task it was built with about every two seconds and signals
 * after each round, until a stop or quit ends it.
 */
#include "head/refresh_worker.h"

#include "app/pause.h"
#include "app/raise_message.h"
#include "head/caught.h"
#include "head/counter_reads.h"
#include "head/stop_flag.h"
#include "plc/qxplc.h"

#include <QDebug>

namespace {
using Poll = bool (QxPlc::*)();
using Cached = short (QxPlc::*)();

const Cached command_words[4] = {&QxPlc::get_RW0025, &QxPlc::get_RW0026, &QxPlc::get_RW0027,
                                 &QxPlc::get_RW0028};

const Poll after_counters[] = {
    &QxPlc::update_DD12062, &QxPlc::update_DD12063, &QxPlc::update_DD12064, &QxPlc::update_DD12065,
    &QxPlc::update_DD12066, &QxPlc::update_RW0012, &QxPlc::update_RW0011, &QxPlc::update_RW0010,
    &QxPlc::update_RW0020,
};

}

void refresh_registers(QxPlc *plc, const std::function<void(const CounterReads &)> &counted)
{
    if (quitting())
        return;
    // Bit 0 of each site's cached command word, sampled once so the whole pass judges a site
    // alike.
    bool programming[4];
    for (int site = 0; site < 4; ++site)
        programming[site] = (plc->*command_words[site])() & 1;
    // The count, and the counters of the sites not asked to program.
    const CounterReads counters = read_counters(plc, [&programming](int i) {
        // Eight counters per site: offset 13 gives 13 / 8 = 1, the second site. The sign is tested
        // first, since -3 / 8 is 0 and would pass for site 0.
        const int counter = i - site_counters::index(0, 0);
        return i == site_counters::block_first || (counter >= 0 && !programming[counter / 8]);
    });
    if (counted)
        counted(counters);
    // A poll's result is ignored, so one failed read does not keep the later registers from being
    // tried.
    for (Poll poll : after_counters) {
        if (quitting())
            return;
        (plc->*poll)();
    }
}

Fresh::Fresh(std::function<void()> task) : QObject(nullptr), task(std::move(task)) {}

Fresh::~Fresh() = default;

void Fresh::fresh()
{
    gate.begun();
    for (;;) {
        if (stop_flag.load() != 0 || quitting())
            return;
        pause_ms(2000);
        if (quitting())
            return;
        // One bad iteration must not end the refresh for the rest of the run.
        const QString error = caught(task);
        if (!error.isEmpty())
            raise_message(this, error, Severity::Error, Logged::Yes);   // logged where caught
        qDebug() << "freshing ... index";
        // Emitted after a failed task too.
        emit indexChanged();
    }
}
